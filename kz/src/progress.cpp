// Step counting and percentage reports for the maintenance steps.
#include "kz/progress.h"

namespace lark::kz {

void Progress::BeginStep(const char* text) noexcept {
  text_ = text ? text : "";
  last_ = -1;
}

int32_t Progress::Percent() const noexcept {
  if (total_ < 1) return 100;
  return static_cast<int32_t>(static_cast<int64_t>(counter_) * 100 / total_);
}

void Progress::Report() noexcept {
  int32_t pct = Percent();
  if (pct == last_) return;
  last_ = pct;
  if (proc_) proc_(text_, pct);
}

void Progress::Advance() noexcept {
  ++counter_;
  Report();
}

}  // namespace lark::kz
