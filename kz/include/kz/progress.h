// Progress of the maintenance steps: a step counter against a total,
// reported as a percentage through the caller's callback whenever it changes
// within a step (the first report of a step always happens).
#pragma once

#include <cstdint>

namespace lark::kz {

using ProgressProc = void (*)(const char* text, int32_t percent);

class Progress {
 public:
  Progress(ProgressProc proc, int32_t total) noexcept : proc_(proc), total_(total) {}
  // Starts a step with its text (NUL-terminated, kept by the caller).
  void BeginStep(const char* text) noexcept;
  // Adds 1 to the counter and reports the percentage when it changed.
  void Advance() noexcept;
  // Reports the current percentage once for the step (a step with no units).
  void Report() noexcept;
  int32_t counter() const noexcept { return counter_; }
  int32_t total() const noexcept { return total_; }
  // counter x 100 div total; 100 when the total is below 1.
  int32_t Percent() const noexcept;

 private:
  ProgressProc proc_;
  int32_t total_;
  int32_t counter_ = 0;
  const char* text_ = "";
  int32_t last_ = -1;
};

}  // namespace lark::kz
