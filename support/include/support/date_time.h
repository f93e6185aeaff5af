// Date-times as days since 30 December 1899 with the time of day as the
// fraction, in local time (the form STATS.DAT and the realm store keep).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

namespace lark {

using DateTime = double;

DateTime DateTimeNow();
// The local time of `t`, broken down. Each thread keeps its last answer, so
// the many callers of one second (a busy server's log lines) convert once.
std::tm LocalTimeOf(std::time_t t);
DateTime ToDateTime(std::chrono::system_clock::time_point t);
std::chrono::system_clock::time_point FromDateTime(DateTime d);
DateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        int millisecond = 0);

struct DateTimeParts {
  int year, month, day, hour, minute, second, millisecond;
};
DateTimeParts DecodeDateTime(DateTime d);

// A date-time as its day number and the milliseconds of that day (the
// fraction rounded to whole milliseconds, 0 to 86 399 999; a fraction that
// rounds up to a whole day moves to the next day). Meaningful for finite
// values whose day number fits 64 bits.
struct DayAndMs {
  int64_t day;
  int64_t ms;
};
DayAndMs SplitDateTime(DateTime d);
// The date-time day + ms / 86 400 000, ms counted from that day's start.
DateTime JoinDateTime(int64_t day, int64_t ms);
// The date-time `ms` milliseconds after d (before it when negative), added
// to the split form with the carries between milliseconds and days, so
// that repeated additions never drift by rounding.
DateTime AddMilliseconds(DateTime d, int64_t ms);

// Seconds between the times of day of two date-times: later's seconds of
// the day minus earlier's, plus 86,400 when negative. Wrong across more than
// a day by design; nothing measures elapsed time with it.
int32_t TimeOfDayDiff(DateTime earlier, DateTime later);

}  // namespace lark
