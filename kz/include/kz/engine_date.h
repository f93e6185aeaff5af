// The engine's 3-byte dates (year - 1900, month, day; all zero = no date)
// and their day numbers counted from the start of 1987.
#pragma once

#include <cstdint>

namespace lark::kz {

struct EngineDate {
  uint8_t year = 0;  // year - 1900
  uint8_t month = 0;
  uint8_t day = 0;
  bool IsEmpty() const noexcept { return year == 0 && month == 0 && day == 0; }
  friend bool operator==(const EngineDate&, const EngineDate&) = default;
};

// Unless all three bytes are 0: a month outside 1..12 becomes 1, a day
// outside 1..31 becomes 1.
EngineDate ValidateDate(EngineDate d) noexcept;
// Day number of a validated copy: 0 before 1987; 1 January 1987 is 1.
int32_t DayNumber(EngineDate d) noexcept;
// DayNumber(a) - DayNumber(b).
int32_t DateDifference(EngineDate a, EngineDate b) noexcept;
// The local system date, validated; the year byte wraps modulo 256.
EngineDate Today() noexcept;

}  // namespace lark::kz
