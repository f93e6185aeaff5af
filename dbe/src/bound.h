// Values as they are bound to SQL parameters, and SQL fragments that carry
// their bound values along.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dbe::detail {

struct Bound {
  enum class Type : std::uint8_t { Null, Int, Real, Text, Blob };
  Type type = Type::Null;
  std::int64_t i = 0;
  double d = 0;
  std::string s;  // Text and Blob bytes

  static Bound Null() { return {}; }
  static Bound Int(std::int64_t v) {
    Bound b;
    b.type = Type::Int;
    b.i = v;
    return b;
  }
  static Bound Real(double v) {
    Bound b;
    b.type = Type::Real;
    b.d = v;
    return b;
  }
  static Bound Text(std::string_view v) {
    Bound b;
    b.type = Type::Text;
    b.s.assign(v);
    return b;
  }
  static Bound Blob(std::string_view v) {
    Bound b;
    b.type = Type::Blob;
    b.s.assign(v);
    return b;
  }
  bool null() const noexcept { return type == Type::Null; }
};

// An SQL condition with "?" placeholders and the values for them, in order.
// hasOr marks a condition with OR at some level: it is wrapped so that the
// planner keeps to the cursor's index order.
struct Predicate {
  std::string sql;
  std::vector<Bound> binds;
  bool hasOr = false;

  bool empty() const noexcept { return sql.empty(); }
  // Appends `other` joined by AND (an empty side is TRUE).
  void And(const Predicate& other) {
    if (other.empty()) return;
    if (!sql.empty()) sql += " AND ";
    if (other.hasOr) {
      sql += "+(" + other.sql + ")";
    } else {
      sql += "(" + other.sql + ")";
    }
    binds.insert(binds.end(), other.binds.begin(), other.binds.end());
  }
};

}  // namespace dbe::detail
