// Key texts: the text form of a record's key that a page prints ($KEY) and
// takes back ($FINDEQ, $FINDGT, $FINDGE): the value of each key field of the
// cursor's current index as text, hex-encoded with "~", joined by ".".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pluginlib/cursor.h"

namespace lark::larkdb {

// The limit of the page's key texts, and of $KEY's.
inline constexpr std::size_t kKeyTextLimit = 300;
inline constexpr std::size_t kKeyTokenLimit = 298;

// The key text of the cursor's current record. A part is added only while
// the text with it and 3 more characters stays below `limit`; the first
// part that does not fit ends the text, so it is always a valid prefix of
// the key (later values never move into the wrong key fields).
std::string CreateKey(plugin::Cursor& cursor, std::size_t limit);

// The values of a key search, one per key field in order.
enum class KeySeparator {
  kComma,  // "a, b": values separated by ",", blanks after a "," skipped
  kDot,    // a key text: values separated by ".", each "~"-decoded
};
std::vector<std::string> SplitKeyValues(std::string_view text, KeySeparator separator);

// Blanks the record buffer, puts the values into the current index's key
// fields in order (an empty value leaves its field blank but uses up its
// position), positions with `condition` (plugin::KeyCondition) on the
// fields up to the last non-empty value and reads the record there.
// Answers the first failing status, else the read's.
dbe::Status FindByKeyValues(plugin::Cursor& cursor, const std::vector<std::string>& values, int condition);

}  // namespace lark::larkdb
