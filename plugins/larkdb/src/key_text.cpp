// CreateKey and the key searches of $FINDREC, $FINDEQ, $FINDGT and $FINDGE.
#include "larkdb/key_text.h"

#include <algorithm>

#include "pluginlib/hex_escape.h"

namespace lark::larkdb {
namespace {

// Every byte of a text may become three.
std::string HexEncoded(std::string_view text) {
  // HexEncode works in place in a buffer of the given size, so it gets room for three bytes per
  // input byte and a terminator. The result is cut at the first NUL.
  std::string buf(text.size() * 3 + 1, '\0');
  std::copy(text.begin(), text.end(), buf.begin());
  plugin::HexEncode(buf.data(), buf.size());
  buf.resize(buf.find('\0'));
  return buf;
}

// A NUL-terminated copy is decoded in place, and the result ends at the first NUL left in the
// buffer.
std::string HexDecoded(std::string_view text) {
  std::string buf(text);
  buf.push_back('\0');
  plugin::HexDecode(buf.data());
  buf.resize(buf.find('\0'));
  return buf;
}

// False when the cursor has no handle or its current index cannot be read.
bool KeyFields(plugin::Cursor& cursor, dbe::IndexDesc& index) {
  return cursor.Handle() && dbe::GetCurrentIndex(cursor.Handle(), &index) == dbe::kOk;
}

}  // namespace

// Joins the hex-encoded text of each current-index field with "." and stops before the first part
// that would make the length plus 3 reach limit. With limit 20 and a text of 2 bytes, a 12-byte
// part fits (2+1+12+3=18), giving 15 bytes. A following 2-byte part does not (15+1+2+3=21). With
// no index the result is empty.
std::string CreateKey(plugin::Cursor& cursor, std::size_t limit) {
  std::string text;
  dbe::IndexDesc index;
  if (!KeyFields(cursor, index)) return text;
  bool first = true;
  for (std::uint16_t field : index.fields) {
    const std::string part = HexEncoded(cursor.GetFieldText(field));
    const std::size_t separator = first ? 0 : 1;
    if (text.size() + separator + part.size() + 3 >= limit) break;
    if (!first) text.push_back('.');
    text += part;
    first = false;
  }
  return text;
}

// With commas the values stay raw and blanks after each comma are skipped, so "a, b" gives
// {"a","b"}. With dots each value is hex-decoded, reversing CreateKey. An empty text gives one
// empty value, and "a,,b" keeps the empty middle one.
std::vector<std::string> SplitKeyValues(std::string_view text, KeySeparator separator) {
  std::vector<std::string> values;
  const char sep = separator == KeySeparator::kComma ? ',' : '.';
  std::size_t pos = 0;
  while (true) {
    const std::size_t end = text.find(sep, pos);
    const std::string_view value = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    values.push_back(separator == KeySeparator::kDot ? HexDecoded(value) : std::string(value));
    if (end == std::string_view::npos) break;
    pos = end + 1;
    if (separator == KeySeparator::kComma) {
      while (pos < text.size() && text[pos] == ' ') ++pos;
    }
  }
  return values;
}

// Clears the record and puts each non-empty value into its index field. Values beyond the index's
// fields are ignored. used is one past the last non-empty value: {"x","","z"} keys on 3 fields,
// {"x",""} on 1. Returns the first failure, otherwise the status of Next.
dbe::Status FindByKeyValues(plugin::Cursor& cursor, const std::vector<std::string>& values, int condition) {
  dbe::Status first = cursor.InitRecord();
  dbe::IndexDesc index;
  if (first == dbe::kOk && !KeyFields(cursor, index)) first = plugin::kLibFailure;
  if (first != dbe::kOk) return first;
  std::size_t used = 0;
  const std::size_t n = std::min(values.size(), index.fields.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (values[i].empty()) continue;
    const dbe::Status s = cursor.PutField(index.fields[i], values[i]);
    if (s != dbe::kOk && first == dbe::kOk) first = s;
    used = i + 1;
  }
  dbe::Status s = cursor.SetToKey(condition, static_cast<std::uint16_t>(used));
  if (s != dbe::kOk && first == dbe::kOk) first = s;
  s = cursor.Next();
  return first != dbe::kOk ? first : s;
}

}  // namespace lark::larkdb
