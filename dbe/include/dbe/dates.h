// Dates, times and timestamps of the engine: day numbers (the Julian day
// number of a Gregorian date), milliseconds after midnight, and their
// combination.
#pragma once

#include "dbe/export.h"
#include "dbe/status.h"
#include "dbe/value.h"

namespace dbe {

// kInvalidValue for a month outside 1..12, a day outside the month, or a
// year outside 1..9999.
DBE_API Status EncodeDate(int month, int day, int year, Date* out) noexcept;
DBE_API Status DecodeDate(Date date, int* month, int* day, int* year) noexcept;
// kInvalidValue for an hour outside 0..23, a minute outside 0..59 or
// milliseconds outside 0..59999 (milliseconds within the minute).
DBE_API Status EncodeTime(int hour, int minute, int ms, Time* out) noexcept;
DBE_API Status DecodeTime(Time time, int* hour, int* minute, int* ms) noexcept;
DBE_API Status EncodeTimestamp(Date date, Time time, Timestamp* out) noexcept;
DBE_API Status DecodeTimestamp(Timestamp ts, Date* date, Time* time) noexcept;

}  // namespace dbe
