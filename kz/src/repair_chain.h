// Private to the area and directory repairs: the walk that follows one
// text or description chain and cuts it where it is damaged.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "kz/area_format.h"
#include "kz/le_view.h"
#include "kz/record_file.h"

namespace lark::kz::repair_detail {

// Walks the chain of record file `f` (records of kTextRecordSize bytes)
// from `first`, within 1..`last`, for the record `owner` that names it.
// Each record reached is marked as visited by the owner and handed to
// `onVisit` before it is read; a free record reached is in use again
// (count 0); the chain is cut (its link set to 0) at a link below 0,
// beyond `last`, back into this owner's chain, or once `visitLimit`
// records were visited. A read failure ends the walk.
template <class OnVisit>
void WalkAndCutChain(RecordFile& f, int32_t first, int32_t last, int32_t owner, std::vector<int32_t>& visitedBy,
                     OnVisit&& onVisit, int32_t visitLimit = std::numeric_limits<int32_t>::max()) {
  std::array<uint8_t, kTextRecordSize> tb;
  int32_t r = first;
  for (int32_t visited = 1; r != 0; ++visited) {
    visitedBy[static_cast<std::size_t>(r)] = owner;
    onVisit(r);
    if (!f.Read(r, tb)) break;
    ByteView t(tb);
    bool changed = false;
    if (tb[textblock::kRefCount] == kFreeMark) {
      tb[textblock::kRefCount] = 0;
      changed = true;
    }
    int32_t next = t.I32(textblock::kNext);
    if (next != 0 && (next < 0 || next > last || visitedBy[static_cast<std::size_t>(next)] == owner ||
                      visited >= visitLimit)) {
      t.SetI32(textblock::kNext, 0);
      next = 0;
      changed = true;
    }
    if (changed) f.Write(r, tb);
    r = next;
  }
}

}  // namespace lark::kz::repair_detail
