// Date-times in the days-since-1899-12-30 form, local time.
#include "support/date_time.h"

#include <cmath>
#include <ctime>

namespace lark {
namespace {

constexpr double kMsPerDay = 86400000.0;

// Days from 1899-12-30 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  // Years are counted from March so the leap day ends the year, and an era is a 400-year cycle of
  // 146097 days. For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, so 584388 + 135080 -
  // 719468 + 25569 = 25569.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468 + 25569;  // 1970-01-01 is day 25569
}

// This inverts DaysFromCivil with the same March-based years. The era division rounds down for
// negative counts, and January and February move back into the following civil year.
void CivilFromDays(int64_t days, int& y, int& m, int& d) {
  int64_t z = days - 25569 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

}  // namespace

DateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  // A part beyond its range carries into the day through JoinDateTime: hour 25 gives the next day
  // plus one hour.
  const int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  return JoinDateTime(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)), ms);
}

DayAndMs SplitDateTime(DateTime d) {
  const double whole = std::floor(d);
  // The fraction is taken above the floor, so a negative date-time still gets a non-negative time
  // of day: -0.25 splits into day -1 and 64 800 000 ms.
  DayAndMs out{static_cast<int64_t>(whole), static_cast<int64_t>(std::llround((d - whole) * kMsPerDay))};
  // Rounding can reach a whole day: 1.9999999999 gives 86 400 000 ms, which becomes day 2 at 0 ms.
  if (out.ms >= 86400000) {
    out.ms -= 86400000;
    ++out.day;
  }
  return out;
}

DateTime JoinDateTime(int64_t day, int64_t ms) {
  return static_cast<double>(day) + static_cast<double>(ms) / kMsPerDay;
}

DateTime AddMilliseconds(DateTime d, int64_t ms) {
  const DayAndMs t = SplitDateTime(d);
  const int64_t total = t.ms + ms;
  int64_t days = total / 86400000;
  // This rounds the division down: day 10 at 1000 ms plus -2000 gives total -1000 and days -1, so
  // the result is day 9 at 86 399 000 ms.
  if (total % 86400000 < 0) --days;
  return JoinDateTime(t.day + days, total - days * 86400000);
}

DateTimeParts DecodeDateTime(DateTime d) {
  DateTimeParts p{};
  const auto [days, ms] = SplitDateTime(d);
  CivilFromDays(days, p.year, p.month, p.day);
  // After SplitDateTime, ms is below 86 400 000, so hour stays within 0 to 23.
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.millisecond = static_cast<int>(ms % 1000);
  return p;
}

std::tm LocalTimeOf(std::time_t t) {
  struct Last {
    bool set = false;
    std::time_t t = 0;
    std::tm tm{};
  };
  thread_local Last last;
  // Only the latest t per thread is kept, and a different second converts again and replaces it.
  if (!last.set || t != last.t) {
    std::tm tm{};
    ::localtime_r(&t, &tm);
    last = {true, t, tm};
  }
  return last.tm;
}

DateTime ToDateTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  time_t secs = static_cast<time_t>(ms / 1000);
  // Before 1970 this takes the earlier second: -1500 ms gives secs -2 and millis 500, never a
  // negative millisecond.
  if (ms % 1000 < 0) --secs;
  const std::tm local = LocalTimeOf(secs);
  int millis = static_cast<int>(ms - static_cast<int64_t>(secs) * 1000);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec, millis);
}

std::chrono::system_clock::time_point FromDateTime(DateTime d) {
  DateTimeParts p = DecodeDateTime(d);
  std::tm local{};
  local.tm_year = p.year - 1900;
  local.tm_mon = p.month - 1;
  local.tm_mday = p.day;
  local.tm_hour = p.hour;
  local.tm_min = p.minute;
  local.tm_sec = p.second;
  // With -1, mktime decides whether daylight saving applies to that local time.
  local.tm_isdst = -1;
  time_t secs = std::mktime(&local);
  return std::chrono::system_clock::from_time_t(secs) + std::chrono::milliseconds(p.millisecond);
}

DateTime DateTimeNow() { return ToDateTime(std::chrono::system_clock::now()); }

int32_t TimeOfDayDiff(DateTime earlier, DateTime later) {
  auto secondsOfDay = [](DateTime d) {
    DateTimeParts p = DecodeDateTime(d);
    return p.hour * 3600 + p.minute * 60 + p.second;
  };
  int32_t diff = secondsOfDay(later) - secondsOfDay(earlier);
  // The difference wraps across midnight: 23:59:50 to 00:00:10 is 10 - 86390 + 86400 = 20 seconds.
  if (diff < 0) diff += 86400;
  return diff;
}

}  // namespace lark
