// Progress of the maintenance steps: a step counter against a total,
// reported as a percentage through the caller's callback whenever it changes
// within a step (the first report of a step always happens). Totals and
// counters are 64-bit, so counts read from a damaged file cannot overflow
// them; the percentage is always within 0 to 100.
//
// While the callback runs, the calling thread is marked as inside a
// progress callback (InProgressCallback): engine calls made from there are
// refused at once, since the engine's recursive mutex would otherwise let
// them run in the middle of the maintenance call.
#pragma once

#include <cstdint>

namespace lark::kz {

using ProgressProc = void (*)(const char* text, int32_t percent);

class Progress {
 public:
  Progress(ProgressProc proc, int64_t total) noexcept : proc_(proc), total_(total) {}
  // Starts a step with its text (NUL-terminated, kept by the caller).
  void BeginStep(const char* text) noexcept;
  // Adds 1 to the counter and reports the percentage when it changed.
  void Advance() noexcept;
  // Reports the current percentage once for the step (a step with no units).
  void Report() noexcept;
  // Sets the step counter (a maintenance step that starts at a fixed count).
  void SetCounter(int64_t counter) noexcept { counter_ = counter; }
  int64_t counter() const noexcept { return counter_; }
  int64_t total() const noexcept { return total_; }
  // counter x 100 div total, clamped to 0..100; 100 when the total is below 1.
  int32_t Percent() const noexcept;

 private:
  ProgressProc proc_;
  int64_t total_;
  int64_t counter_ = 0;
  const char* text_ = "";
  int32_t last_ = -1;
};

// True while the calling thread runs a progress callback.
bool InProgressCallback() noexcept;

}  // namespace lark::kz
