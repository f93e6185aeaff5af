// Day numbers (Julian day numbers of Gregorian dates), times of day and
// timestamps.
#include "dbe/dates.h"

#include "values.h"

namespace dbe {
namespace detail {

// The year is counted from March, so February and its leap day come last. Example, 2000-01-01:
// y=1999, m=13, terms 1+306+36159+693960+1721119 = 2451545.
std::int32_t DayNumber(int year, int month, int day) {
  std::int64_t y = year, m = month;
  if (m <= 2) {
    y -= 1;
    m += 12;
  }
  return static_cast<std::int32_t>(day + (153 * m - 457) / 5 + (1461 * (y % 100)) / 4 + (146097 * (y / 100)) / 4 +
                                   1721119);
}

void FromDayNumber(std::int32_t n, int* year, int* month, int* day) {
  // This is the inverse of DayNumber. For 2451545: a=2921703, b=145863, c=1532, y=1999, m=10,
  // which turns into year 2000, month 1, and day (2+5)/5 = 1.
  const std::int64_t a = 4 * static_cast<std::int64_t>(n) - 6884477;
  const std::int64_t b = (a % 146097) | 3;
  const std::int64_t c = 5 * ((b % 1461) / 4 + 1) - 3;
  std::int64_t y = 100 * (a / 146097) + b / 1461;
  std::int64_t m = c / 153;
  if (m > 9) {
    y += 1;
    m -= 9;
  } else {
    m += 3;
  }
  *year = static_cast<int>(y);
  *month = static_cast<int>(m);
  *day = static_cast<int>((c % 153 + 5) / 5);
}

// Both decoders check this before FromDayNumber runs.
bool ValidDayNumber(std::int64_t n) { return n >= kFirstDay && n <= kLastDay; }

}  // namespace detail

namespace {

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month must be 1..12. EncodeDate checks that before it calls this.
  return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

}  // namespace

Status EncodeDate(int month, int day, int year, Date* out) noexcept {
  // A null out returns the status without recording a last error.
  if (!out) return kInvalidHandle;
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return detail::SetError(kInvalidValue, {}, {}, "invalid date");
  }
  out->day = detail::DayNumber(year, month, day);
  return kOk;
}

Status DecodeDate(Date date, int* month, int* day, int* year) noexcept {
  if (!detail::ValidDayNumber(date.day)) return detail::SetError(kInvalidValue, {}, {}, "invalid day number");
  int y = 0, m = 0, d = 0;
  detail::FromDayNumber(date.day, &y, &m, &d);
  if (month) *month = m;
  if (day) *day = d;
  if (year) *year = y;
  return kOk;
}

Status EncodeTime(int hour, int minute, int ms, Time* out) noexcept {
  if (!out) return kInvalidHandle;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || ms < 0 || ms > 59999) {
    return detail::SetError(kInvalidValue, {}, {}, "invalid time");
  }
  // ms counts milliseconds within the minute, seconds included. Example, 13:05:30.250: 46800000 +
  // 300000 + 30250 = 47130250.
  out->ms = hour * 3600000 + minute * 60000 + ms;
  return kOk;
}

Status DecodeTime(Time time, int* hour, int* minute, int* ms) noexcept {
  if (time.ms < 0 || time.ms >= detail::kMsPerDay) return detail::SetError(kInvalidValue, {}, {}, "invalid time");
  if (hour) *hour = time.ms / 3600000;
  // Example: 47130250 gives hour 13, minute 785 % 60 = 5 and ms 30250.
  if (minute) *minute = time.ms / 60000 % 60;
  if (ms) *ms = time.ms % 60000;
  return kOk;
}

Status EncodeTimestamp(Date date, Time time, Timestamp* out) noexcept {
  if (!out) return kInvalidHandle;
  if (!detail::ValidDayNumber(date.day) || time.ms < 0 || time.ms >= detail::kMsPerDay) {
    return detail::SetError(kInvalidValue, {}, {}, "invalid timestamp");
  }
  // The day is widened to 64 bits before the multiplication.
  out->ms = static_cast<std::int64_t>(date.day) * detail::kMsPerDay + time.ms;
  return kOk;
}

Status DecodeTimestamp(Timestamp ts, Date* date, Time* time) noexcept {
  // The sign is tested first because division truncates toward zero. Otherwise a small negative
  // value would pass as day 0 with a negative time of day.
  if (ts.ms < 0 || !detail::ValidDayNumber(ts.ms / detail::kMsPerDay)) {
    return detail::SetError(kInvalidValue, {}, {}, "invalid timestamp");
  }
  if (date) date->day = static_cast<std::int32_t>(ts.ms / detail::kMsPerDay);
  if (time) time->ms = static_cast<std::int32_t>(ts.ms % detail::kMsPerDay);
  return kOk;
}

}  // namespace dbe
