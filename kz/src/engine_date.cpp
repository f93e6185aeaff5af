// 3-byte dates: validation, day numbers from 1987, today.
#include "kz/engine_date.h"

#include <ctime>

namespace lark::kz {
namespace {
constexpr int32_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
}

EngineDate ValidateDate(EngineDate d) noexcept {
  // An empty date is returned unchanged. A month or day out of range becomes 1, but the day is not
  // checked against the month, so 31 February stays as it is.
  if (d.IsEmpty()) return d;
  if (d.month < 1 || d.month > 12) d.month = 1;
  if (d.day < 1 || d.day > 31) d.day = 1;
  return d;
}

int32_t DayNumber(EngineDate d) noexcept {
  d = ValidateDate(d);
  // The year counts from 1900 and days are counted from 1987; any earlier year gives 0.
  if (d.year < 87) return 0;
  int32_t y = d.year - 87;
  // The first term counts leap days, reached from March of each leap year. For example, 1 Jan 1987
  // gives (0+1+33)/48 + 0 + 0 + 1 = 1, 29 Feb 1988 gives 0 + 365 + 31 + 29 = 425, and 1 Mar 1988
  // gives 1 + 365 + 59 + 1 = 426.
  return (12 * y + d.month + 33) / 48 + 365 * y + kDaysBefore[d.month - 1] + d.day;
}

int32_t DateDifference(EngineDate a, EngineDate b) noexcept { return DayNumber(a) - DayNumber(b); }

EngineDate Today() noexcept {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  EngineDate d;
  d.year = static_cast<uint8_t>(tm.tm_year);  // years since 1900, modulo 256
  d.month = static_cast<uint8_t>(tm.tm_mon + 1);
  d.day = static_cast<uint8_t>(tm.tm_mday);
  return ValidateDate(d);
}

}  // namespace lark::kz
