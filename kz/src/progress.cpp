// Step counting and percentage reports for the maintenance steps, and the
// thread's mark while a progress callback runs.
#include "kz/progress.h"

#include <algorithm>

namespace lark::kz {
namespace {

thread_local bool t_inCallback = false;

// Marks the thread for the life of the object (nested marks keep it).
class CallbackMark {
 public:
  CallbackMark() noexcept : outer_(t_inCallback) { t_inCallback = true; }
  ~CallbackMark() { t_inCallback = outer_; }
  CallbackMark(const CallbackMark&) = delete;
  CallbackMark& operator=(const CallbackMark&) = delete;

 private:
  bool outer_;
};

}  // namespace

bool InProgressCallback() noexcept { return t_inCallback; }

void Progress::BeginStep(const char* text) noexcept {
  text_ = text ? text : "";
  last_ = -1;
}

int32_t Progress::Percent() const noexcept {
  if (total_ < 1) return 100;
  // The counter is clamped so that the product cannot overflow.
  int64_t pct = std::clamp<int64_t>(counter_, 0, INT64_MAX / 128) * 100 / total_;
  return static_cast<int32_t>(std::clamp<int64_t>(pct, 0, 100));
}

void Progress::Report() noexcept {
  int32_t pct = Percent();
  if (pct == last_) return;
  last_ = pct;
  if (!proc_) return;
  CallbackMark mark;
  proc_(text_, pct);
}

void Progress::Advance() noexcept {
  ++counter_;
  Report();
}

}  // namespace lark::kz
