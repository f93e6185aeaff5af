// Field values to texts and back.
#include "pluginlib/field_convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace lark::plugin::convert {
namespace {

// Once the accumulated value reaches 2^40, further digits are still read but no longer added, so
// DecimalValue cannot overflow int64. A saturated result still lies far outside the int32 range
// that TextToDate checks.
constexpr std::int64_t kSaturate = std::int64_t{1} << 40;
constexpr std::int64_t kMsPerDay = 86400000;
constexpr double kWholeLimit = 2147483647.0;

// Only leading spaces and tabs are dropped; trailing characters are left for the parsers, which
// stop at them.
std::string_view TrimLeft(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  return t;
}

// from_chars does not accept a leading '+', so it is stripped first. Text with no number leaves d
// at 0, so "abc" reads as 0.0.
double FloatValue(std::string_view text) {
  text = TrimLeft(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}

}  // namespace

// Reads an optional sign, then digits up to the first non-digit. So "-7x" gives -7, "x7" gives 0
// and empty text gives 0.
std::int64_t DecimalValue(std::string_view text) noexcept {
  text = TrimLeft(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    if (v < kSaturate) v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

dbe::Status TextToDate(std::string_view text, dbe::Date* out) noexcept {
  // Text with no '-' or '/' is a bare day number. It is range-checked for int32, then decoded and
  // encoded again, so the engine validates it.
  if (text.find_first_of("-/") == std::string_view::npos) {
    const std::int64_t day = DecimalValue(text);
    if (day < std::numeric_limits<std::int32_t>::min() || day > std::numeric_limits<std::int32_t>::max()) {
      return dbe::kInvalidValue;
    }
    int m = 0, d = 0, y = 0;
    if (dbe::Status s = dbe::DecodeDate(dbe::Date{static_cast<std::int32_t>(day)}, &m, &d, &y); s != dbe::kOk) {
      return s;
    }
    return dbe::EncodeDate(m, d, y, out);
  }
  // Parts that are missing keep these defaults. "3/15" keeps the year 1996, and "3/15/97" fills
  // {3, 15, 97}.
  std::int64_t parts[3] = {1, 1, 1996};
  std::size_t filled = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size() && filled < 3; ++i) {
    if (text[i] == '-' || text[i] == '/') {
      parts[filled++] = DecimalValue(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // Stores the piece after the last separator. A trailing separator leaves that part at its
  // default.
  if (filled < 3 && start < text.size()) parts[filled] = DecimalValue(text.substr(start));
  std::int64_t year = parts[2];
  // Years below 40 gain 2000 and years 40 to 199 gain 1900. So 5 becomes 2005, 97 becomes 1997,
  // and 200 or more is taken as given.
  if (year < 40) year += 2000;
  if (year < 200) year += 1900;
  // Clamping before the cast keeps a saturated part from wrapping when it is narrowed to int.
  auto fit = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -1, 100000)); };
  return dbe::EncodeDate(fit(parts[0]), fit(parts[1]), fit(year), out);
}

dbe::Status TextToTime(std::string_view text, dbe::Time* out) noexcept {
  std::int64_t parts[3] = {0, 0, 0};
  std::size_t filled = 0;
  std::size_t start = 0;
  // i runs up to text.size() itself, so the last piece is stored without needing a trailing colon.
  // "1:02" gives {1, 2, 0}.
  for (std::size_t i = 0; i <= text.size() && filled < 3; ++i) {
    if (i == text.size() || text[i] == ':') {
      parts[filled++] = DecimalValue(text.substr(start, i - start));
      start = i + 1;
    }
  }
  auto fit = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -1, 100000)); };
  // Seconds are passed as milliseconds. "1:02:03" encodes 1 h, 2 min and 3000 ms, which
  // ValueToText prints back as 3723.
  return dbe::EncodeTime(fit(parts[0]), fit(parts[1]), fit(parts[2]) * 1000, out);
}

dbe::Status TextToValue(const dbe::FieldDesc& field, std::string_view text, dbe::Value* out) {
  using dbe::FieldType;
  const bool empty = text.empty();
  switch (field.type) {
    case FieldType::String:
      // A positive units1 caps the stored length: a 4-unit field keeps "ABCD" of "ABCDEFG". Zero
      // means no cap.
      if (field.units1 > 0 && text.size() > field.units1) text = text.substr(0, field.units1);
      *out = dbe::Value::Text(text);
      return dbe::kOk;
    case FieldType::Date:
    case FieldType::Timestamp: {
      if (empty) {
        *out = dbe::Value();
        return dbe::kOk;
      }
      dbe::Date d;
      if (dbe::Status s = TextToDate(text, &d); s != dbe::kOk) return s;
      if (field.type == FieldType::Date) {
        *out = dbe::Value(d);
      } else {
        *out = dbe::Value(dbe::Timestamp{std::int64_t{d.day} * kMsPerDay});
      }
      return dbe::kOk;
    }
    case FieldType::Logical: {
      // Only the first character decides. T, t, Y, y and 1 mean true; anything else, including
      // empty text, means false.
      const char c = empty ? '\0' : text.front();
      *out = dbe::Value::Logical(c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == '1');
      return dbe::kOk;
    }
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::UInt16:
    case FieldType::UInt32:
      *out = empty ? dbe::Value() : dbe::Value::Integer(DecimalValue(text));
      return dbe::kOk;
    case FieldType::Float:
      *out = empty ? dbe::Value() : dbe::Value::Float(FloatValue(text));
      return dbe::kOk;
    case FieldType::Time: {
      if (empty) {
        *out = dbe::Value();
        return dbe::kOk;
      }
      dbe::Time t;
      if (dbe::Status s = TextToTime(text, &t); s != dbe::kOk) return s;
      *out = dbe::Value(t);
      return dbe::kOk;
    }
    default:
      *out = dbe::Value::Text(text);
      return dbe::kOk;
  }
}

std::string ValueToText(const dbe::FieldDesc& field, const dbe::Value& value) {
  using dbe::FieldType;
  // A blank value gives empty text whatever the field type.
  if (value.blank()) return {};
  switch (field.type) {
    case FieldType::String:
      return std::string(value.text());
    case FieldType::Date:
      // Prints the day count, the same form that TextToDate reads back as a bare number.
      return std::to_string(value.date().day);
    case FieldType::Logical:
      // False prints as empty text, which the Logical case of TextToValue reads back as false.
      return value.logical() ? "1" : "";
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::UInt16:
    case FieldType::UInt32:
      return std::to_string(value.integer());
    case FieldType::Float: {
      const double d = value.number();
      // Other values go through a classic-locale stream with its default six significant digits,
      // so 1234567.891 prints as "1.23457e+06".
      if (d == std::trunc(d) && std::fabs(d) <= kWholeLimit) return std::to_string(static_cast<std::int64_t>(d));
      std::ostringstream out;
      out.imbue(std::locale::classic());
      out << d;
      std::string text = out.str();
      if (text.size() > 40) text.resize(40);
      return text;
    }
    case FieldType::Time:
      // Whole seconds; the milliseconds are dropped.
      return std::to_string(value.time().ms / 1000);
    case FieldType::Timestamp:
      // Only the day count is printed; the time of day is lost.
      return std::to_string(value.timestamp().ms / kMsPerDay);
    default:
      return {};
  }
}

}  // namespace lark::plugin::convert
