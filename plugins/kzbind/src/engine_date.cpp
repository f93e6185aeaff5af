// The engine's dates.
#include "kzbind/engine_date.h"

#include <array>

#include "pluginlib/local_clock.h"

namespace lark::kzbind {
namespace {

// The value is the year byte's count from 1900, so year bytes 0 to 86 come before day one, and
// EngineDayCount and EngineWeekdayName turn them away.
constexpr uint8_t kFirstYear = 87;  // 1987
// These are the days before each month in a year without 29 February. The leap day is added
// separately in EngineDayCount.
constexpr std::array<int32_t, 12> kDaysBefore = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
// The order starts at Thursday because kDayOne gives index 0 in EngineWeekdayName.
constexpr std::array<std::string_view, 7> kWeekdays = {"Thursday", "Friday",  "Saturday", "Sunday",
                                                       "Monday",   "Tuesday", "Wednesday"};
constexpr EngineDate kDayOne{kFirstYear, 1, 1};

}  // namespace

// An all-zero date is left as it is. A month or day out of range becomes 1. A day is not checked
// against its month's length, so 31 February stays 31.
void NormalizeEngineDate(EngineDate& d) noexcept {
  if (d.year == 0 && d.month == 0 && d.day == 0) return;
  if (d.month == 0 || d.month > 12) d.month = 1;
  if (d.day == 0 || d.day > 31) d.day = 1;
}

EngineDate EngineToday() noexcept {
  const plugin::LocalDateTime now = plugin::LocalNow();
  // The year byte wraps: 2156 is 0 again.
  EngineDate d{static_cast<uint8_t>(((now.year - 1900) % 256 + 256) % 256), static_cast<uint8_t>(now.month),
               static_cast<uint8_t>(now.day)};
  NormalizeEngineDate(d);
  return d;
}

EngineTime EngineNowTime() noexcept {
  const plugin::LocalDateTime now = plugin::LocalNow();
  return {static_cast<uint8_t>(now.hour), static_cast<uint8_t>(now.minute)};
}

int32_t EngineDayCount(EngineDate d) noexcept {
  NormalizeEngineDate(d);
  // An all-zero date passes through normalisation unchanged, and this check returns before
  // kDaysBefore would be indexed with month 0.
  if (d.year < kFirstYear) return 0;
  const int32_t y = d.year - kFirstYear;
  const int32_t m = d.month;
  // Day one counts as 1. The first term adds one day from March of every fourth year after 1987.
  // For 1 March 1988, y=1 and m=3, so (3+12+33)/48=1, giving 1+365+59+1=426.
  return (m + 12 * y + 33) / 48 + 365 * y + kDaysBefore[static_cast<std::size_t>(m - 1)] + d.day;
}

// A date before day one counts as 0, so it measures from just before 1987.
int32_t EngineDateDiff(EngineDate a, EngineDate b) noexcept { return EngineDayCount(a) - EngineDayCount(b); }

std::string_view EngineWeekdayName(EngineDate d) noexcept {
  if (d.year < kFirstYear) return "Error";
  // Since the year is checked first, the day count here is at least 1, so the remainder is never
  // negative.
  return kWeekdays[static_cast<std::size_t>(EngineDateDiff(d, kDayOne) % 7)];
}

}  // namespace lark::kzbind
