// Monotonic time for timers and time-outs, injectable so tests can drive it.
#pragma once

#include <atomic>
#include <cstdint>

namespace lark::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a monotonic scale.
  virtual int64_t NowMs() const = 0;
  // True when NowMs follows the kernel's monotonic clock, so a loop can
  // arm a kernel timer for a deadline.
  virtual bool IsSystem() const { return false; }
};

// CLOCK_MONOTONIC.
class SteadyClock final : public Clock {
 public:
  int64_t NowMs() const override;
  bool IsSystem() const override { return true; }
  static SteadyClock& Instance();
};

// A clock that moves only when told to.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t startMs = 0) : now_(startMs) {}
  int64_t NowMs() const override { return now_.load(); }
  void Advance(int64_t ms) { now_.fetch_add(ms); }
  void Set(int64_t ms) { now_.store(ms); }

 private:
  std::atomic<int64_t> now_;
};

}  // namespace lark::platform
