// The value modifiers written into field names ("NAME@!@10"), applied by
// FormType::Interpret. Each is a row of a table keyed by the character
// after the "@".
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "pluginlib/ascii.h"
#include "pluginlib/form_type.h"
#include "pluginlib/leading_int.h"
#include "pluginlib/text_edit.h"

namespace lark::plugin {
namespace {

constexpr char LowerChar(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr bool IsTrimmed(char c) noexcept { return c == ' ' || c == '\r' || c == '\n'; }

// The value's bytes, editable in place.
char* Bytes(FormField& f) noexcept { return f.value.get(); }

// Callers only shrink a value in place or give it a fresh buffer of length plus one bytes, so the
// NUL at value[length] stays inside the buffer.
void SetLength(FormField& f, int32_t length) noexcept {
  f.valueLength = length;
  f.value[length] = '\0';
}

bool Upper(FormField& f, std::string_view) noexcept {
  std::transform(Bytes(f), Bytes(f) + f.valueLength, Bytes(f), UpperChar);
  return true;
}

bool Lower(FormField& f, std::string_view) noexcept {
  std::transform(Bytes(f), Bytes(f) + f.valueLength, Bytes(f), LowerChar);
  return true;
}

bool Capitalise(FormField& f, std::string_view) noexcept {
  char* v = Bytes(f);
  // Only the first character and one after a blank are upper-cased, every other is lowered: "jOHN
  // smITH" becomes "John Smith"; a tab does not start a word.
  for (int32_t i = 0; i < f.valueLength; ++i) v[i] = (i == 0 || v[i - 1] == ' ') ? UpperChar(v[i]) : LowerChar(v[i]);
  return true;
}

bool TrimEnd(FormField& f, std::string_view) noexcept {
  int32_t n = f.valueLength;
  while (n > 0 && IsTrimmed(Bytes(f)[n - 1])) --n;
  SetLength(f, n);
  return true;
}

bool TrimBoth(FormField& f, std::string_view modifier) noexcept {
  // Trimming the end first leaves an all-blank value at length 0, so the front scan stops at 0;
  // memmove because source and target overlap.
  TrimEnd(f, modifier);
  int32_t start = 0;
  while (start < f.valueLength && IsTrimmed(Bytes(f)[start])) ++start;
  std::memmove(Bytes(f), Bytes(f) + start, static_cast<std::size_t>(f.valueLength - start));
  SetLength(f, f.valueLength - start);
  return true;
}

bool Apostrophes(FormField& f, std::string_view) noexcept {
  std::replace(Bytes(f), Bytes(f) + f.valueLength, '"', '\'');
  return true;
}

// The only modifier that grows a value: a"b (3 bytes, one quote) becomes a""b in a new buffer of 5
// bytes with its NUL. A failed allocation leaves the value as it was and answers false.
bool DoubleQuotes(FormField& f, std::string_view) noexcept {
  const std::string_view v = f.ValueBytes();
  const auto quotes = std::count(v.begin(), v.end(), '"');
  if (quotes == 0) return true;
  const std::size_t length = v.size() + static_cast<std::size_t>(quotes);
  CountedBuffer doubled = MakeCountedBuffer(length + 1, "FormType::Interpret");
  if (!doubled) return false;
  char* out = doubled.get();
  for (char c : v) {
    *out++ = c;
    if (c == '"') *out++ = '"';
  }
  f.value = std::move(doubled);
  SetLength(f, static_cast<int32_t>(length));
  return true;
}

// The decimal text of the leading integer is never longer than the value
// it is read from (at least one character, and no more digits or signs).
bool LeadingInteger(FormField& f, std::string_view) noexcept {
  // Twelve bytes hold the longest result, "-2147483648", and its NUL.
  char text[12];
  IntToText(LeadingInt32(f.ValueBytes()), text);
  const std::size_t n = std::strlen(text);
  std::memcpy(Bytes(f), text, n);
  SetLength(f, static_cast<int32_t>(n));
  return true;
}

// "@10": cut to that many characters when the value is at least that long.
bool CutTo(FormField& f, std::string_view modifier) noexcept {
  // "@10" cuts a value of 10 or more characters to 10 and leaves a shorter one as it is; "@0"
  // empties any value.
  const int32_t n = LeadingInt32(modifier);
  if (f.valueLength >= n) SetLength(f, n);
  return true;
}

using Modifier = bool (*)(FormField&, std::string_view modifier) noexcept;

constexpr std::array<Modifier, 256> MakeModifiers() {
  // Rows left null mean that an "@" followed by any other character, or by nothing, is only cut
  // from the name.
  std::array<Modifier, 256> t{};
  t['!'] = Upper;
  t['#'] = TrimBoth;
  t['$'] = Capitalise;
  t['%'] = Lower;
  t['&'] = Apostrophes;
  for (char d = '0'; d <= '9'; ++d) t[static_cast<uint8_t>(d)] = CutTo;
  t['I'] = t['i'] = LeadingInteger;
  t['Q'] = t['q'] = DoubleQuotes;
  t['^'] = TrimEnd;
  return t;
}
constexpr std::array<Modifier, 256> kModifiers = MakeModifiers();

}  // namespace

void FormType::Interpret() noexcept {
  for (int32_t i = 0; i < fieldCount_; ++i) {
    FormField& f = fields_[i];
    std::size_t length = std::strlen(f.name);
    // The walk runs from the end down to index 1, so an "@" at index 0 is never a modifier. For
    // "NAME@!@10", "10" is applied first, then "!", and the name left is "NAME".
    for (std::size_t at = length; at-- > 1;) {
      if (f.name[at] != '@') continue;
      const std::string_view modifier(f.name + at + 1, length - at - 1);
      const Modifier apply = modifier.empty() ? nullptr : kModifiers[static_cast<uint8_t>(modifier.front())];
      // A modifier runs only on a packed, non-empty value; only DoubleQuotes can answer false,
      // which marks the form overflowed, and the name is cut either way.
      if (apply && f.value && f.valueLength > 0 && !apply(f, modifier)) overflowed_ = true;
      f.name[at] = '\0';
      length = at;
    }
  }
}

}  // namespace lark::plugin
