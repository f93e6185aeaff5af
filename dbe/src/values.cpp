// Value checks, binding and reading by field type.
#include "values.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace dbe {

// Only the five codes listed map to a type. Any other gives kNotSupported, and a null out gives
// kInvalidHandle without recording an error.
Status FieldTypeFromDatasetType(int datasetType, FieldType* out) noexcept {
  if (!out) return kInvalidHandle;
  switch (datasetType) {
    case 1:
      *out = FieldType::String;
      return kOk;
    case 3:
      *out = FieldType::Int32;
      return kOk;
    case 5:
      *out = FieldType::Logical;
      return kOk;
    case 9:
      *out = FieldType::Date;
      return kOk;
    case 10:
      *out = FieldType::Time;
      return kOk;
    default:
      return detail::SetError(kNotSupported, {}, {}, "unknown dataset field type");
  }
}

namespace detail {
namespace {

// Reports kInvalidValue, with the field's name in the field slot.
Status Bad(const FieldDesc& f, std::string_view why) { return SetError(kInvalidValue, {}, f.name, why); }

// The integer a value stands for, when it is one.
bool AsInteger(const Value& v, std::int64_t* out) {
  // A float counts only when it is finite, whole and at most 9.2e18 in size, which keeps the cast
  // inside the int64 range: 3.0 gives 3, while 3.5 is refused.
  switch (v.kind()) {
    case Value::Kind::Integer:
      *out = v.integer();
      return true;
    case Value::Kind::Logical:
      *out = v.logical() ? 1 : 0;
      return true;
    case Value::Kind::Float: {
      double d = v.number();
      if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.2e18) return false;
      *out = static_cast<std::int64_t>(d);
      return true;
    }
    default:
      return false;
  }
}

// Field types without a limit here pass every value; UInt32 allows 0 to 4294967295.
bool InRange(FieldType t, std::int64_t v) {
  switch (t) {
    case FieldType::Int16:
      return v >= -32768 && v <= 32767;
    case FieldType::UInt16:
      return v >= 0 && v <= 65535;
    case FieldType::Int32:
      return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
    case FieldType::UInt32:
      return v >= 0 && v <= std::numeric_limits<std::uint32_t>::max();
    default:
      return true;
  }
}

}  // namespace

// A blank input yields a blank for every field type, Blob included. When forKey is true, the
// length checks on String and Bytes are skipped, and empty text or bytes also become blank.
Status Normalize(const FieldDesc& f, const Value& in, bool forKey, Value* out) {
  if (in.blank()) {
    *out = Value();
    return kOk;
  }
  using K = Value::Kind;
  switch (f.type) {
    case FieldType::String:
      if (in.kind() != K::Text) return Bad(f, "a string field takes text");
      if (!forKey && f.units1 > 0 && in.text().size() > f.units1) return Bad(f, "text longer than the field");
      *out = in.text().empty() ? Value() : in;
      return kOk;
    case FieldType::Date: {
      std::int64_t day = 0;
      if (in.kind() == K::Date) {
        day = in.date().day;
      } else if (in.kind() != K::Integer || !AsInteger(in, &day)) {
        return Bad(f, "a date field takes a date");
      }
      if (!ValidDayNumber(day)) return Bad(f, "invalid day number");
      *out = Value(Date{static_cast<std::int32_t>(day)});
      return kOk;
    }
    case FieldType::Logical:
      if (in.kind() == K::Logical) {
        *out = in;
      } else if (in.kind() == K::Integer) {
        *out = Value::Logical(in.integer() != 0);
      } else {
        return Bad(f, "a logical field takes true or false");
      }
      return kOk;
    case FieldType::Int16:
    case FieldType::UInt16:
    case FieldType::Int32:
    case FieldType::UInt32: {
      std::int64_t v = 0;
      if (!AsInteger(in, &v)) return Bad(f, "an integer field takes a whole number");
      if (!InRange(f.type, v)) return Bad(f, "number out of the field's range");
      *out = Value::Integer(v);
      return kOk;
    }
    case FieldType::Float:
    case FieldType::Bcd: {
      if (in.kind() != K::Float && in.kind() != K::Integer) return Bad(f, "a number field takes a number");
      double d = in.number();
      if (std::isnan(d)) return Bad(f, "not a number");
      if (f.type == FieldType::Bcd) {
        // Bcd allows magnitudes below 10^(units1 - units2) and rounds to units2 decimals. With
        // units1 5 and units2 2, the limit is 1000: 123.456 becomes 123.46, and 1000 is refused.
        if (!std::isfinite(d) || std::fabs(d) >= std::pow(10.0, f.units1 - f.units2)) {
          return Bad(f, "number out of the field's range");
        }
        double scale = std::pow(10.0, f.units2);
        d = std::round(d * scale) / scale;
      }
      *out = Value::Float(d);
      return kOk;
    }
    case FieldType::Bytes: {
      std::vector<std::uint8_t> b;
      if (in.kind() == K::Bytes) {
        b = in.bytes();
      } else if (in.kind() == K::Text) {
        b.assign(in.text().begin(), in.text().end());
      } else {
        return Bad(f, "a bytes field takes bytes");
      }
      if (!forKey && b.size() > f.units1) return Bad(f, "more bytes than the field holds");
      *out = b.empty() ? Value() : Value::Bytes(std::move(b));
      return kOk;
    }
    case FieldType::Time: {
      std::int64_t ms = 0;
      if (in.kind() == K::Time) {
        ms = in.time().ms;
      } else if (in.kind() != K::Integer || !AsInteger(in, &ms)) {
        return Bad(f, "a time field takes a time");
      }
      // Valid times run from 0 to one below kMsPerDay.
      if (ms < 0 || ms >= kMsPerDay) return Bad(f, "invalid time");
      *out = Value(Time{static_cast<std::int32_t>(ms)});
      return kOk;
    }
    case FieldType::Timestamp: {
      std::int64_t ms = 0;
      if (in.kind() == K::Timestamp) {
        ms = in.timestamp().ms;
      } else if (in.kind() != K::Integer || !AsInteger(in, &ms)) {
        return Bad(f, "a timestamp field takes a timestamp");
      }
      // The timestamp must be non-negative, and its whole day count must be a valid day number.
      if (ms < 0 || !ValidDayNumber(ms / kMsPerDay)) return Bad(f, "invalid timestamp");
      *out = Value(Timestamp{ms});
      return kOk;
    }
    case FieldType::Blob:
      return Bad(f, "BLOB fields are written through the BLOB calls");
    case FieldType::Unknown:
      break;
  }
  return Bad(f, "unknown field type");
}

// A blank binds as empty text for a String field and as NULL for every other type. Text bound to a
// Bytes field goes in as a blob.
Bound ToBound(const FieldDesc& f, const Value& v) {
  using K = Value::Kind;
  switch (v.kind()) {
    case K::Blank:
      return f.type == FieldType::String ? Bound::Text("") : Bound::Null();
    case K::Text:
      return f.type == FieldType::Bytes ? Bound::Blob(v.text()) : Bound::Text(v.text());
    case K::Logical:
      return Bound::Int(v.logical() ? 1 : 0);
    case K::Integer:
      return Bound::Int(v.integer());
    case K::Float:
      // Bcd is bound as text with exactly units2 decimals, so units2 2 and 3.14159 bind "3.14".
      if (f.type == FieldType::Bcd) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(f.units2), v.number());
        return Bound::Text(buf);
      }
      return Bound::Real(v.number());
    case K::Date:
      return Bound::Int(v.date().day);
    case K::Time:
      return Bound::Int(v.time().ms);
    case K::Timestamp:
      return Bound::Int(v.timestamp().ms);
    case K::Bytes: {
      const auto& b = v.bytes();
      return Bound::Blob(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    }
  }
  return Bound::Null();
}

// NULL reads back as blank, and so do empty strings and empty bytes. Dates and times are narrowed
// to 32 bits. Blob and any other type fall to the default and read as blank.
Value FromColumn(const FieldDesc& f, sqlite3_stmt* s, int col) {
  if (sqlite3_column_type(s, col) == SQLITE_NULL) return Value();
  switch (f.type) {
    case FieldType::String: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
      int n = sqlite3_column_bytes(s, col);
      if (!p || n == 0) return Value();
      return Value::Text(std::string_view(p, static_cast<std::size_t>(n)));
    }
    case FieldType::Date:
      return Value(Date{static_cast<std::int32_t>(sqlite3_column_int64(s, col))});
    case FieldType::Logical:
      return Value::Logical(sqlite3_column_int64(s, col) != 0);
    case FieldType::Int16:
    case FieldType::UInt16:
    case FieldType::Int32:
    case FieldType::UInt32:
      return Value::Integer(sqlite3_column_int64(s, col));
    case FieldType::Float:
    case FieldType::Bcd:
      return Value::Float(sqlite3_column_double(s, col));
    case FieldType::Bytes: {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, col));
      int n = sqlite3_column_bytes(s, col);
      if (!p || n == 0) return Value();
      return Value::Bytes(std::vector<std::uint8_t>(p, p + n));
    }
    case FieldType::Time:
      return Value(Time{static_cast<std::int32_t>(sqlite3_column_int64(s, col))});
    case FieldType::Timestamp:
      return Value(Timestamp{sqlite3_column_int64(s, col)});
    default:
      return Value();
  }
}

}  // namespace detail
}  // namespace dbe
