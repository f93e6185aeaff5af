// The replaceable local clock and its readers.
#include "pluginlib/local_clock.h"

#include <atomic>
#include <ctime>

#include "pluginlib/day_number.h"

namespace lark::plugin {
namespace {

class SystemLocalClock final : public LocalClock {
 public:
  LocalDateTime Now() const noexcept override {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // If localtime_r fails, the reading is the default: 1 January 1970 at midnight.
    if (!localtime_r(&now, &tm)) return {};
    // tm counts years from 1900 and months from 0.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  }
};

const SystemLocalClock kSystemClock;
// The pointer is atomic, so installing a clock and reading the time do not race; the holder does
// not own the clock.
std::atomic<const LocalClock*> g_clock{&kSystemClock};

}  // namespace

// Null maps back to the system clock, so g_clock is never null.
void SetLocalClock(const LocalClock* clock) noexcept { g_clock.store(clock ? clock : &kSystemClock); }

// Each reader below makes its own reading, so two readers called one after the other may straddle
// midnight or a second.
LocalDateTime LocalNow() noexcept { return g_clock.load()->Now(); }

int32_t TodayDayNumber() noexcept {
  const LocalDateTime now = LocalNow();
  return static_cast<int32_t>(DayNumber(now.year, now.month, now.day));
}

int32_t SecondsOfDay() noexcept {
  const LocalDateTime now = LocalNow();
  // 23:59:58 gives 86398.
  return now.hour * 3600 + now.minute * 60 + now.second;
}

int32_t LocalHour() noexcept { return LocalNow().hour; }
int32_t LocalMinute() noexcept { return LocalNow().minute; }
int32_t LocalSecond() noexcept { return LocalNow().second; }

}  // namespace lark::plugin
