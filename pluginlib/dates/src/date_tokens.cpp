// The pattern token table, the names and the token matcher.
#include <array>

#include "date_tokens.h"
#include "pluginlib/date_format.h"
#include "support/text.h"

namespace lark::plugin {
namespace {

// Months are looked up as month - 1; weekdays are indexed directly, 0 being Monday.
constexpr std::array<std::string_view, 12> kMonths = {"January", "February", "March",     "April",
                                                      "May",     "June",     "July",      "August",
                                                      "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};

// The longest candidate the matcher grows.
constexpr std::size_t kMaxCandidate = 6;

}  // namespace

using enum TokenSource;
using enum TokenStyle;

// A token's code is its index plus 1. Y and YY write the same value, and AM and PM write the same
// thing: the half of day comes from the hour, not from the token.
const std::array<DateToken, kDateTokenCount> kDateTokens = {{
    {"M", {kMonth, kPlain}, {kMinute, kPlain}},
    {"MM", {kMonth, kTwoDigits}, {kMinute, kTwoDigits}},
    {"Mon", {kMonth, kShortName}, {}},
    {"Month", {kMonth, kFullName}, {}},
    {"D", {kDay, kPlain}, {}},
    {"DD", {kDay, kTwoDigits}, {}},
    {"Dth", {kDay, kOrdinal}, {}},
    {"Y", {kYearOfCentury, kPlain}, {}},
    {"YY", {kYearOfCentury, kPlain}, {}},
    {"YYYY", {kYear, kPlain}, {}},
    {"DOW", {kWeekday, kShortName}, {}},
    {"DAY", {kWeekday, kFullName}, {}},
    {"H24", {}, {kHour24, kPlain}},
    {"HH24", {}, {kHour24, kTwoDigits}},
    {"H", {}, {kHour12, kPlain}},
    {"H12", {}, {kHour12, kPlain}},
    {"HH", {}, {kHour12, kTwoDigits}},
    {"HH12", {}, {kHour12, kTwoDigits}},
    {"S", {}, {kSecond, kPlain}},
    {"SS", {}, {kSecond, kTwoDigits}},
    {"AM", {}, {kHalfOfDay, kAmPm}},
    {"PM", {}, {kHalfOfDay, kAmPm}},
}};

// Grows a candidate one character at a time and keeps the last exact match. It stops when no name
// starts with the candidate. For "Mo/": "M" matches code 1, "Mo" is only a prefix of Mon and
// Month, and "Mo/" is a prefix of nothing, so the result is 1.
int MatchDateToken(std::string_view at) noexcept {
  int result = 0;
  for (std::size_t n = 1; n <= at.size() && n <= kMaxCandidate; ++n) {
    const std::string_view candidate = at.substr(0, n);
    bool prefix = false;
    for (std::size_t i = 0; i < kDateTokens.size(); ++i) {
      const std::string_view name = kDateTokens[i].name;
      if (name.size() < n || !EqualNoCase(name.substr(0, n), candidate)) continue;
      prefix = true;
      if (name.size() == n) result = static_cast<int>(i) + 1;
    }
    if (!prefix) break;
  }
  return result;
}

std::string_view DateTokenName(int code) noexcept {
  // Codes outside 1 to kDateTokenCount give an empty name rather than reading past the table.
  return code >= 1 && code <= kDateTokenCount ? kDateTokens[code - 1].name : std::string_view();
}

std::string_view MonthName(int32_t month) noexcept {
  return month >= 1 && month <= 12 ? kMonths[month - 1] : std::string_view();
}

std::string_view WeekdayName(int32_t weekday) noexcept {
  return weekday >= 0 && weekday <= 6 ? kWeekdays[weekday] : std::string_view();
}

}  // namespace lark::plugin
