// The local date and time of day as the libraries read "today" and "now"
// (page-cache expiry, record stamps, the system template functions). The
// real clock is the system time through localtime_r; tests install a clock
// of their own, so that midnight and expiry can be driven.
#pragma once

#include <cstdint>
#include <mutex>

namespace lark::plugin {

struct LocalDateTime {
  int32_t year = 1970;
  int32_t month = 1;  // 1 to 12
  int32_t day = 1;    // 1 to 31
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
};

class LocalClock {
 public:
  virtual ~LocalClock() = default;
  virtual LocalDateTime Now() const noexcept = 0;
};

// A clock that shows what it was last set to.
class ManualLocalClock final : public LocalClock {
 public:
  explicit ManualLocalClock(LocalDateTime now = {}) noexcept : now_(now) {}
  LocalDateTime Now() const noexcept override {
    std::lock_guard guard(lock_);
    return now_;
  }
  void Set(LocalDateTime now) noexcept {
    std::lock_guard guard(lock_);
    now_ = now;
  }

 private:
  mutable std::mutex lock_;
  LocalDateTime now_;
};

// Installs `clock` for every reader below (it must outlive its use); null
// restores the real clock.
void SetLocalClock(const LocalClock* clock) noexcept;

// The local date and time, read once (use it when a date and a time must
// belong together).
LocalDateTime LocalNow() noexcept;
// Today's day number (1 January 2000 is 2451545).
int32_t TodayDayNumber() noexcept;
// Seconds since local midnight, 0 to 86399 (86400 in a leap second).
int32_t SecondsOfDay() noexcept;
int32_t LocalHour() noexcept;
int32_t LocalMinute() noexcept;
int32_t LocalSecond() noexcept;

}  // namespace lark::plugin
