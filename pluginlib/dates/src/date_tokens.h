// What each pattern token writes, as data: the value it shows and how, once
// for a date pattern and once for a time pattern.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "pluginlib/date_format.h"

namespace lark::plugin {

enum class TokenSource : uint8_t {
  kNothing,
  kMonth,
  kDay,
  kYearOfCentury,
  kYear,
  kWeekday,
  kMinute,
  kHour24,
  kHour12,
  kSecond,
  kHalfOfDay
};

enum class TokenStyle : uint8_t {
  kPlain,      // decimal, no leading zero
  kTwoDigits,  // decimal, a leading zero below 10
  kShortName,  // the first three letters of the name
  kFullName,
  kOrdinal,  // decimal and "st", "nd", "rd" or "th"
  kAmPm      // "am" or "pm"
};

struct TokenWrite {
  TokenSource source = TokenSource::kNothing;
  TokenStyle style = TokenStyle::kPlain;
};

struct DateToken {
  std::string_view name;
  TokenWrite inDate;
  TokenWrite inTime;
};

extern const std::array<DateToken, kDateTokenCount> kDateTokens;

}  // namespace lark::plugin
