// Date and time patterns: a pattern is text in which the tokens of the
// table below are replaced and every other character is copied, as in
// "Month Dth, YYYY" or "HH12:MM AM".
//
// Tokens, codes 1 to 22 in this order: M, MM, Mon, Month, D, DD, Dth, Y,
// YY, YYYY, DOW, DAY (date tokens), H24, HH24, H, H12, HH, HH12, S, SS, AM,
// PM (time tokens). M and MM are the month in a date pattern and the minute
// in a time pattern; any other token of the wrong kind writes nothing.
//
// Output goes to a caller's buffer of `size` bytes (its terminator
// included); it is emptied first, and a longer result is cut, never written
// past the buffer. Numbers are written under the library's global lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dbe/value.h"

namespace lark::plugin {

inline constexpr int kDateTokenCount = 22;

// The code of the token at the start of `at` (compared without case; the
// longest token the text starts with), or 0.
int MatchDateToken(std::string_view at) noexcept;
// The token of a code 1 to 22 as the table writes it; "" for any other.
std::string_view DateTokenName(int code) noexcept;

// "January" to "December" for 1 to 12, "Monday" to "Sunday" for weekdays
// 0 to 6; "" outside.
std::string_view MonthName(int32_t month) noexcept;
std::string_view WeekdayName(int32_t weekday) noexcept;

// month 1 to 12, day 1 to 31, year in full. Answers out.
char* FormatDate(int32_t month, int32_t day, int32_t year, std::string_view pattern, char* out,
                 std::size_t size) noexcept;
// hour 0 to 23, minute, milliseconds within the minute. Answers out.
char* FormatTime(int32_t hour, int32_t minute, int32_t ms, std::string_view pattern, char* out,
                 std::size_t size) noexcept;
// The engine's values, decoded first; a value the engine refuses to decode
// (a date outside the years 1 to 9999, a time outside the day) writes
// nothing.
char* FormatBdeDate(dbe::Date date, std::string_view pattern, char* out, std::size_t size) noexcept;
char* FormatBdeTime(dbe::Time time, std::string_view pattern, char* out, std::size_t size) noexcept;

}  // namespace lark::plugin
