// The text forms of custom user field values.
#include "userdb/field_values.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <limits>

#include "dbe/dates.h"
#include "support/text.h"

namespace lark::userdb {
namespace {

using dbe::FieldType;

bool IsIntegerType(FieldType t) {
  // The four integer field types all read and write as a signed 32-bit number.
  return t == FieldType::Int16 || t == FieldType::Int32 || t == FieldType::UInt16 || t == FieldType::UInt32;
}

// Up to N numbers separated by `sep`, number i of minDigits[i] to
// maxDigits[i] digits; at least `min` of them. nullopt for anything else.
template <std::size_t N>
std::optional<std::array<int, N>> Numbers(std::string_view text, char sep, std::size_t min,
                                          const std::array<std::size_t, N>& minDigits,
                                          const std::array<std::size_t, N>& maxDigits, std::size_t* count) {
  std::array<int, N> out{};
  std::size_t n = 0;
  std::size_t pos = 0;
  while (true) {
    // A part beyond N refuses the text, so "1/2/2024/5" fails rather than being cut short.
    if (n == N) return std::nullopt;
    // With no further separator, end is the text's size and the last part runs to the end.
    const std::size_t end = std::min(text.find(sep, pos), text.size());
    const std::string_view part = text.substr(pos, end - pos);
    if (part.size() < minDigits[n] || part.size() > maxDigits[n]) return std::nullopt;
    int v = 0;
    const auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    // from_chars would take a leading minus and stops early at non-digits; both cases refuse, as
    // does a value too large for int.
    if (ec != std::errc() || p != part.data() + part.size() || part.front() == '-') return std::nullopt;
    out[n++] = v;
    if (end == text.size()) break;
    pos = end + 1;
  }
  // Too few parts refuse: a date needs all three, a time at least hours and minutes.
  if (n < min) return std::nullopt;
  *count = n;
  return out;
}

std::optional<dbe::Value> ParseInteger(std::string_view text) {
  std::string_view digits = text;
  const bool plus = !digits.empty() && digits.front() == '+';
  if (plus) digits.remove_prefix(1);
  // A single plus is allowed, but a plus followed by a minus, or a sign with no digits, is
  // refused; "-7" passes to from_chars as a negative number.
  if (digits.empty() || (plus && digits.front() == '-')) return std::nullopt;
  std::int32_t v = 0;
  const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // Trailing characters or a value outside int32 refuse the text, e.g. "12a" or "3000000000".
  if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  return dbe::Value::Integer(v);
}

std::optional<dbe::Value> ParseLogical(std::string_view text) {
  static constexpr std::string_view kTrue[] = {"TRUE", "T", "YES", "Y", "1"};
  static constexpr std::string_view kFalse[] = {"FALSE", "F", "NO", "N", "0"};
  for (std::string_view t : kTrue) {
    // Case is ignored, so "yes", "Y" and "true" all read as true.
    if (EqualNoCase(text, t)) return dbe::Value::Logical(true);
  }
  for (std::string_view f : kFalse) {
    if (EqualNoCase(text, f)) return dbe::Value::Logical(false);
  }
  return std::nullopt;
}

std::optional<dbe::Value> ParseDate(std::string_view text) {
  std::size_t n = 0;
  // Month and day take 1 or 2 digits, the year 2 to 4, so "3/7/24" and "03/07/2024" both pass this
  // step.
  const auto mdy = Numbers<3>(text, '/', 3, {1, 1, 2}, {2, 2, 4}, &n);
  if (!mdy) return std::nullopt;
  // yy or yyyy: a year of two digits is 1940 to 2039, one of four is taken
  // as written; any other length is refused.
  const std::size_t yearDigits = text.size() - text.rfind('/') - 1;
  if (yearDigits != 2 && yearDigits != 4) return std::nullopt;
  int year = (*mdy)[2];
  // "3/7/39" gives 2039 and "3/7/40" gives 1940.
  if (yearDigits == 2) year += year < 40 ? 2000 : 1900;
  dbe::Date d;
  // Month and day ranges are left to EncodeDate; e.g. 2/30 fails there.
  if (dbe::EncodeDate((*mdy)[0], (*mdy)[1], year, &d) != dbe::kOk) return std::nullopt;
  return dbe::Value(d);
}

std::optional<dbe::Value> ParseTime(std::string_view text) {
  std::size_t n = 0;
  // Hours take 1 or 2 digits, minutes and seconds exactly 2: "9:05" passes, "9:5" is refused.
  const auto hms = Numbers<3>(text, ':', 2, {1, 2, 2}, {2, 2, 2}, &n);
  if (!hms) return std::nullopt;
  // A missing seconds part counts as zero.
  const int seconds = n == 3 ? (*hms)[2] : 0;
  // Seconds are checked here; hours and minutes are left to EncodeTime.
  if (seconds > 59) return std::nullopt;
  dbe::Time t;
  if (dbe::EncodeTime((*hms)[0], (*hms)[1], seconds * 1000, &t) != dbe::kOk) return std::nullopt;
  return dbe::Value(t);
}

}  // namespace

std::string FieldValueText(const dbe::FieldDesc& field, const dbe::Value& value) {
  // A blank value reads as "" for every type, matching FieldValueFromText, which reads "" back as
  // blank.
  if (value.blank()) return {};
  char buf[32];
  switch (field.type) {
    case FieldType::String:
      return std::string(value.text());
    case FieldType::Logical:
      return value.logical() ? "True" : "False";
    case FieldType::Date: {
      int m = 0, d = 0, y = 0;
      if (dbe::DecodeDate(value.date(), &m, &d, &y) != dbe::kOk) return {};
      // Month and day without padding and a four-digit year, e.g. "3/7/2024", a form ParseDate
      // reads back as written.
      std::snprintf(buf, sizeof buf, "%d/%d/%04d", m, d, y);
      return buf;
    }
    case FieldType::Time: {
      int h = 0, m = 0, ms = 0;
      if (dbe::DecodeTime(value.time(), &h, &m, &ms) != dbe::kOk) return {};
      // Milliseconds are cut to whole seconds, e.g. "9:05:00".
      std::snprintf(buf, sizeof buf, "%d:%02d:%02d", h, m, ms / 1000);
      return buf;
    }
    default:
      if (IsIntegerType(field.type)) return std::to_string(value.integer());
      // A type with no text form reads as "".
      return {};
  }
}

std::optional<dbe::Value> FieldValueFromText(const dbe::FieldDesc& field, std::string_view text) {
  // Empty text clears the field for every type.
  if (text.empty()) return dbe::Value::Blank();
  switch (field.type) {
    case FieldType::String:
      // The limit is the field's units1, counted in bytes of the text.
      if (text.size() > field.units1) return std::nullopt;
      return dbe::Value::Text(text);
    case FieldType::Logical:
      return ParseLogical(text);
    case FieldType::Date:
      return ParseDate(text);
    case FieldType::Time:
      return ParseTime(text);
    default:
      if (IsIntegerType(field.type)) return ParseInteger(text);
      // A type with no text form accepts only empty text.
      return std::nullopt;
  }
}

}  // namespace lark::userdb
