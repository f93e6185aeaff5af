// Day numbers: the Julian day number of a Gregorian date (1 January 2000
// is 2451545), as the database engine stores dates. Computed in 64 bits
// with floor division, so that any input is defined (years before 1 and
// after 9999 follow the proleptic calendar).
#pragma once

#include <cstdint>

namespace lark::plugin {

int64_t DayNumber(int32_t year, int32_t month, int32_t day) noexcept;
void DayNumberToDate(int32_t dayNumber, int32_t* year, int32_t* month, int32_t* day) noexcept;
// 0 Monday to 6 Sunday.
int32_t WeekdayOf(int64_t dayNumber) noexcept;

}  // namespace lark::plugin
