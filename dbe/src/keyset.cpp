// Keyset predicates: the bands of rows after or before a position, and the
// index order.
#include "keyset.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace dbe::detail {
namespace {

void AddEq(const KeyElem& e, const Bound& v, Predicate* p) {
  if (!p->sql.empty()) p->sql += " AND ";
  if (v.null()) {
    p->sql += e.expr + " IS NULL";
  } else {
    p->sql += e.expr + " = ?";
    p->binds.push_back(v);
  }
}

enum class Part : std::uint8_t { Greater, Less, GreaterOrEqual, LessOrEqual, IsNull, NotNull };

// The parts of "strictly after v" (Forward) or "strictly before v"
// (Backward) for one element, nearest first.
std::vector<Part> StrictParts(const KeyElem& e, const Bound& v, Dir dir) {
  // Moving forward over an ascending column, or backward over a descending
  // one, goes towards greater values; NULL is the smallest.
  const bool up = (dir == Dir::Forward) != e.desc;
  std::vector<Part> parts;
  if (up) {
    parts.push_back(v.null() ? Part::NotNull : Part::Greater);
  } else if (!v.null()) {
    parts.push_back(Part::Less);
    if (e.nullable) parts.push_back(Part::IsNull);
  }
  return parts;
}

// The SQL of each part after the element, in the order of Part; the
// comparisons take the value as their parameter.
constexpr std::array<std::string_view, 6> kPartSql = {" > ?", " < ?", " >= ?", " <= ?", " IS NULL", " IS NOT NULL"};

void AddPart(const KeyElem& e, Part part, const Bound& v, Predicate* p) {
  if (!p->sql.empty()) p->sql += " AND ";
  p->sql += e.expr;
  p->sql += kPartSql[static_cast<std::size_t>(part)];
  if (part != Part::IsNull && part != Part::NotNull) p->binds.push_back(v);
}

// One row-value comparison serves when it orders exactly as the index.
bool RowValueServes(std::span<const KeyElem> elems, std::span<const Bound> vals, Dir dir) {
  for (std::size_t i = 0; i < vals.size(); ++i) {
    const KeyElem& e = elems[i];
    if (e.desc || !e.plainOk || vals[i].null()) return false;
    // Before a value, NULLs lie below it but a comparison with NULL fails.
    if (dir == Dir::Backward && e.nullable) return false;
  }
  return vals.size() > 1;
}

}  // namespace

std::vector<Predicate> Bands(std::span<const KeyElem> elems, std::span<const Bound> vals, Dir dir, bool inclusive,
                             bool skipLast) {
  std::vector<Predicate> bands;
  const std::size_t m = vals.size();
  if (m == 0) {
    if (inclusive) bands.emplace_back();  // everything
    return bands;
  }
  if (RowValueServes(elems, vals, dir)) {
    Predicate p;
    p.sql = "(";
    for (std::size_t i = 0; i < m; ++i) p.sql += (i ? ", " : "") + elems[i].plain;
    p.sql += dir == Dir::Forward ? (inclusive ? ") >= (" : ") > (") : (inclusive ? ") <= (" : ") < (");
    for (std::size_t i = 0; i < m; ++i) p.sql += i ? ", ?" : "?";
    p.sql += ")";
    p.binds.assign(vals.begin(), vals.end());
    bands.push_back(std::move(p));
    return bands;
  }
  // With `inclusive`, the rows equal to the tuple and the nearest band
  // beyond its last element make one comparison ("<=" or ">=") when that
  // band is a plain comparison: one band without OR, which an index search
  // bounds on both sides.
  bool merged = false;
  if (inclusive) {
    const std::vector<Part> last = StrictParts(elems[m - 1], vals[m - 1], dir);
    if (!skipLast && !last.empty() && (last.front() == Part::Greater || last.front() == Part::Less)) {
      merged = true;
    } else {
      bands.push_back(Equal(elems, vals));
    }
  }
  for (std::size_t k = m; k-- > 0;) {
    if (skipLast && k == m - 1) continue;
    for (Part part : StrictParts(elems[k], vals[k], dir)) {
      Predicate p;
      for (std::size_t i = 0; i < k; ++i) AddEq(elems[i], vals[i], &p);
      if (merged) {
        part = part == Part::Greater ? Part::GreaterOrEqual : Part::LessOrEqual;
        merged = false;
      }
      AddPart(elems[k], part, vals[k], &p);
      bands.push_back(std::move(p));
    }
  }
  return bands;
}

bool LeadExcludesBlanks(std::span<const KeyElem> elems, std::span<const Bound> vals, Dir dir) {
  if (vals.empty() || vals.front().null()) return false;
  return (dir == Dir::Forward) != elems.front().desc;
}

Predicate LeadBound(std::span<const KeyElem> elems, std::span<const Bound> vals, Dir dir, bool blanksOut) {
  Predicate p;
  if (vals.empty()) return p;
  const KeyElem& e = elems.front();
  const Bound& v = vals.front();
  const bool up = (dir == Dir::Forward) != e.desc;
  if (v.null()) {
    if (!up) AddPart(e, Part::IsNull, v, &p);  // nothing lies below a blank
  } else if (up) {
    AddPart(e, Part::GreaterOrEqual, v, &p);
  } else if (!e.nullable || blanksOut) {
    AddPart(e, Part::LessOrEqual, v, &p);
  }
  return p;
}

Predicate Equal(std::span<const KeyElem> elems, std::span<const Bound> vals) {
  Predicate p;
  for (std::size_t i = 0; i < vals.size(); ++i) AddEq(elems[i], vals[i], &p);
  return p;
}

Predicate Union(const std::vector<Predicate>& bands) {
  Predicate u;
  if (bands.empty()) {
    u.sql = "0";
    return u;
  }
  if (bands.size() == 1) return bands.front();
  for (const Predicate& b : bands) {
    if (b.empty()) {
      u.sql.clear();  // one band takes everything
      u.binds.clear();
      u.hasOr = false;
      return u;
    }
    if (!u.sql.empty()) u.sql += " OR ";
    u.sql += "(" + b.sql + ")";
    u.binds.insert(u.binds.end(), b.binds.begin(), b.binds.end());
  }
  u.hasOr = true;
  return u;
}

std::string OrderBy(std::span<const KeyElem> elems, Dir dir) {
  std::string s;
  for (const KeyElem& e : elems) {
    if (!s.empty()) s += ", ";
    s += e.expr;
    if (e.desc != (dir == Dir::Backward)) s += " DESC";
  }
  return s;
}

}  // namespace dbe::detail
