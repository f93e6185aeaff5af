// The engine's dates and times: EngineDate is the three bytes every stored
// date has (year minus 1900 modulo 256, month, day; all 0 for no date) and
// EngineTime the two of a time of day. The engine's day count (1 January
// 1987 = 1) drives file ages and weekdays; it is not the day number that
// pages show ($DATE, 1 January 2000 = 2451545).
#pragma once

#include <cstdint>
#include <string_view>

namespace lark::kzbind {

struct EngineDate {
  uint8_t year = 0;  // year - 1900, modulo 256
  uint8_t month = 0;
  uint8_t day = 0;
};

struct EngineTime {
  uint8_t hour = 0;
  uint8_t minute = 0;
};

// A date that is not all 0 gets month 1 when its month is 0 or above 12,
// and day 1 when its day is 0 or above 31.
void NormalizeEngineDate(EngineDate& date) noexcept;
// Today and the time of day from pluginlib's local clock (which tests
// replace), today normalised.
EngineDate EngineToday() noexcept;
EngineTime EngineNowTime() noexcept;
// Days from 1 January 1987 = 1 (a leap day every fourth year from 1988,
// no century rule), of the normalised date; 0 before 1987.
int32_t EngineDayCount(EngineDate date) noexcept;
// EngineDayCount(a) - EngineDayCount(b).
int32_t EngineDateDiff(EngineDate a, EngineDate b) noexcept;
// "Thursday" for 1 January 1987 and on through the week; "Error" before 1987.
std::string_view EngineWeekdayName(EngineDate date) noexcept;

}  // namespace lark::kzbind
