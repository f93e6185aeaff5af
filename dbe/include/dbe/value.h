// Field types and values of the database engine: the engine's type
// numbering, dates as day numbers, times as milliseconds, and `Value`, a
// blank or one typed value as it crosses the engine's calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dbe/export.h"
#include "dbe/status.h"

namespace dbe {

// The engine's field types, numbered as every caller knows them.
enum class FieldType : std::uint16_t {
  Unknown = 0,
  String = 1,
  Date = 2,
  Blob = 3,
  Logical = 4,
  Int16 = 5,
  Int32 = 6,
  Float = 7,
  Bcd = 8,
  Bytes = 9,
  Time = 10,
  Timestamp = 11,
  UInt16 = 12,
  UInt32 = 13,
};

// The kind of a BLOB field (type 3); None for every other type.
enum class BlobKind : std::uint8_t { None, Memo, Binary, FmtMemo, Graphic, Ole };

// The Julian day number of a date (1 January 2000 is 2451545).
struct Date {
  std::int32_t day = 0;
  friend bool operator==(Date, Date) = default;
};
// Milliseconds after midnight, 0 to 86399999.
struct Time {
  std::int32_t ms = 0;
  friend bool operator==(Time, Time) = default;
};
// Day number × 86400000 + milliseconds after midnight.
struct Timestamp {
  std::int64_t ms = 0;
  friend bool operator==(Timestamp, Timestamp) = default;
};

// A blank, or one value of a kind. Which kinds a field takes: string ←
// Text; date ← Date (or Integer as a day number); logical ← Logical (or
// Integer); the integer types ← Integer (or a whole Float, or Logical);
// float and BCD ← Float or Integer; time ← Time; timestamp ← Timestamp;
// bytes ← Bytes. A value read from a field comes back in the first kind
// named for its type; a blank string field reads as Blank, never as "".
class Value {
 public:
  enum class Kind : std::uint8_t { Blank, Text, Logical, Integer, Float, Date, Time, Timestamp, Bytes };

  Value() noexcept = default;
  Value(::dbe::Date d) noexcept : v_(d) {}             // NOLINT(google-explicit-constructor)
  Value(::dbe::Time t) noexcept : v_(t) {}             // NOLINT(google-explicit-constructor)
  Value(::dbe::Timestamp t) noexcept : v_(t) {}        // NOLINT(google-explicit-constructor)

  static Value Blank() noexcept { return Value(); }
  static Value Text(std::string_view s) { return Value(Holder(std::in_place_type<std::string>, s)); }
  static Value Logical(bool b) noexcept { return Value(Holder(std::in_place_type<bool>, b)); }
  static Value Integer(std::int64_t i) noexcept {
    return Value(Holder(std::in_place_type<std::int64_t>, i));
  }
  static Value Float(double d) noexcept { return Value(Holder(std::in_place_type<double>, d)); }
  static Value Bytes(std::vector<std::uint8_t> b) {
    return Value(Holder(std::in_place_type<std::vector<std::uint8_t>>, std::move(b)));
  }

  Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  bool blank() const noexcept { return v_.index() == 0; }

  // Each accessor answers the value when the kind matches, else the
  // type's zero ("", false, 0, empty).
  std::string_view text() const noexcept {
    const auto* s = std::get_if<std::string>(&v_);
    return s ? std::string_view(*s) : std::string_view();
  }
  bool logical() const noexcept { return Get<bool>(false); }
  std::int64_t integer() const noexcept { return Get<std::int64_t>(0); }
  double number() const noexcept {  // Float, or Integer widened
    if (const auto* d = std::get_if<double>(&v_)) return *d;
    return static_cast<double>(integer());
  }
  ::dbe::Date date() const noexcept { return Get<::dbe::Date>({}); }
  ::dbe::Time time() const noexcept { return Get<::dbe::Time>({}); }
  ::dbe::Timestamp timestamp() const noexcept { return Get<::dbe::Timestamp>({}); }
  const std::vector<std::uint8_t>& bytes() const noexcept {
    static const std::vector<std::uint8_t> kNone;
    const auto* b = std::get_if<std::vector<std::uint8_t>>(&v_);
    return b ? *b : kNone;
  }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  // Order matches Kind.
  using Holder = std::variant<std::monostate, std::string, bool, std::int64_t, double, ::dbe::Date,
                              ::dbe::Time, ::dbe::Timestamp, std::vector<std::uint8_t>>;
  explicit Value(Holder h) noexcept : v_(std::move(h)) {}
  template <class T>
  T Get(T def) const noexcept {
    const auto* p = std::get_if<T>(&v_);
    return p ? *p : def;
  }
  Holder v_;
};

// The engine type for a type number of the dataset layer that the user
// database's rebuild uses: 1 string, 3 integer (Int32), 5 boolean
// (Logical), 9 date, 10 time. Other numbers answer kNotSupported.
DBE_API Status FieldTypeFromDatasetType(int datasetType, FieldType* out) noexcept;

}  // namespace dbe
