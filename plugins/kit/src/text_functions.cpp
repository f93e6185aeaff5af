// Words, parameters and conversions of the argument text.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "functions.h"
#include "pluginlib/day_number.h"
#include "pluginlib/hex_escape.h"
#include "pluginlib/leading_int.h"
#include "pluginlib/text_search.h"

namespace lark::kit {
namespace {

// xstring works in a buffer of this size: at most 2047 characters in and out.
constexpr std::size_t kXStringWork = 2048;

// jdate's parts, in the order they are cut, and their defaults.
enum JDatePart : std::size_t { kMonth, kDay, kYear, kJDateParts };
constexpr std::array<int32_t, kJDateParts> kJDateDefaults = {1, 1, 1996};
constexpr std::string_view kJDateSeparators = "/-";

}  // namespace

void InString(Call& c) {
  const std::size_t bar = c.args.find('|');
  if (bar == std::string_view::npos || bar + 1 == c.args.size()) return;
  const std::string_view needle = c.args.substr(0, bar);
  c.value.PutFlag(needle.empty() || plugin::ContainsText(needle, c.args.substr(bar + 1)));
}

// n is the first word's integer value. Walking the whole text with a
// counter of n + 1, every blank lowers the counter and ends the walk at 0;
// the characters met while it is 1 are the value. So word 1 is the first
// word after n, and two blanks in a row enclose an empty word.
void Word(Call& c) {
  int64_t counter = int64_t{plugin::LeadingInt32(c.args)} + 1;
  std::size_t start = 0, length = 0;
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    if (c.args[i] == ' ') {
      if (--counter == 0) break;
      continue;
    }
    if (counter == 1) {
      if (length == 0) start = i;
      ++length;
    }
  }
  c.value.Put(c.args.substr(start, length));
}

void Length(Call& c) { c.value.PutInt(static_cast<int64_t>(c.args.size())); }

// month, day and year cut at "/" or "-" (at most three parts, an empty one
// keeps its default); no separator at all gives "".
void JDate(Call& c) {
  if (c.args.find_first_of(kJDateSeparators) == std::string_view::npos) return;
  std::array<int32_t, kJDateParts> parts = kJDateDefaults;
  std::string_view rest = c.args;
  for (std::size_t part = kMonth; part < kJDateParts; ++part) {
    const std::size_t cut = rest.find_first_of(kJDateSeparators);
    const std::string_view text = rest.substr(0, cut);
    if (!text.empty()) parts[part] = plugin::LeadingInt32(text);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  int32_t year = parts[kYear];
  if (year < 40) year += 2000;
  if (year < 200) year += 1900;
  c.value.PutInt(plugin::DayNumber(year, parts[kMonth], parts[kDay]));
}

void XString(Call& c) {
  char work[kXStringWork];
  const std::size_t n = std::min(c.args.size(), kXStringWork - 1);
  std::memcpy(work, c.args.data(), n);
  work[n] = '\0';
  plugin::HexEncode(work, sizeof work, plugin::kHexEscape);
  c.value.Put(work);
}

void Int(Call& c) {
  if (c.args.empty()) {
    c.value.Put("NULL");
    return;
  }
  c.value.PutInt(plugin::LeadingInt32(c.args));
}

}  // namespace lark::kit
