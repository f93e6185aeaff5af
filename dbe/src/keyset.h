// The keyset predicates of cursor moves: which rows lie after or before a
// position in an index's order, written as bands that each are one range
// of the index, so that every move is a short index search. A blank (NULL)
// key value sorts first; a descending column reverses its order.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "bound.h"

namespace dbe::detail {

struct KeyElem {
  std::string expr;   // as the index orders it (with COLLATE for text)
  std::string plain;  // for row-value comparisons
  bool plainOk = true;
  bool desc = false;
  bool nullable = true;
};

enum class Dir : std::uint8_t { Forward, Backward };

// The rows strictly after (Forward) or strictly before (Backward) the tuple
// `vals` of the first vals.size() elements, with `inclusive` also those
// equal on all of them; as disjoint conditions in order of proximity.
// skipLast leaves out the band that differs from the tuple only in its last
// element (nothing can be there: a unique key before the record identity).
std::vector<Predicate> Bands(std::span<const KeyElem> elems, std::span<const Bound> vals, Dir dir, bool inclusive,
                             bool skipLast = false);
// True when every row of the bands in `dir` from `vals` has a non-blank
// first element (they go towards greater values from a non-blank one).
bool LeadExcludesBlanks(std::span<const KeyElem> elems, std::span<const Bound> vals, Dir dir);
// A condition on the first element alone that every row of the bands in
// `dir` from `vals` meets, when one comparison an index search can bound
// by says it (else empty): ">=" or "<=" the first value, or "IS NULL".
// blanksOut: the caller excludes rows with a blank first element already
// (a blank-holding column then takes "<=" as well).
Predicate LeadBound(std::span<const KeyElem> elems, std::span<const Bound> vals, Dir dir, bool blanksOut);
// Rows equal to `vals` on the first vals.size() elements.
Predicate Equal(std::span<const KeyElem> elems, std::span<const Bound> vals);
// All bands joined by OR.
Predicate Union(const std::vector<Predicate>& bands);
// "ORDER BY" list in index order (Forward) or reversed.
std::string OrderBy(std::span<const KeyElem> elems, Dir dir);

}  // namespace dbe::detail
