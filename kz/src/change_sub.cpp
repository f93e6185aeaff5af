// ChangeSub: the handle's area header written back to NAME.HDR and copied
// into the area's list record and RAM entry.
#include <algorithm>
#include <array>

#include "kz/call_scope.h"
#include "kz/message_area.h"
#include "kz/shared_state.h"

namespace lark::kz {
namespace {

// Bytes of the area header that posting and killing keep current in the
// file: count, highest, first and last numbers (83..98) and the last
// header record (114..117).
bool IsCounterByte(std::size_t i) {
  return (i >= subtype::kCount && i < subtype::kLast + 4) ||
         (i >= subtype::kLastRecord && i < subtype::kLastRecord + 4);
}

}  // namespace

void ChangeSub(Handle& h) {
  CallScope scope(h);
  AreaState& a = h.Area();
  if (!a.hdr.IsOpen()) return;
  if (a.hdr.HoldDepth() > 0) {
    // Inside a hold the copy is current; the outermost release writes it.
    SubtypeChanged(h);
  } else {
    // Outside a hold the copy may be older than the file (another node
    // posted since it was read): keep the file's counters, take the rest
    // from the copy as the caller left it.
    std::array<uint8_t, kSubtypeSize> mine;
    std::copy_n(h.SubtypeBytes(), kSubtypeSize, mine.begin());
    AreaHold hold(h);
    if (!hold) return;
    uint8_t* s = h.SubtypeBytes();
    for (std::size_t i = 0; i < kSubtypeSize; ++i)
      if (!IsCounterByte(i)) s[i] = mine[i];
    SubtypeChanged(h);
  }

  SharedState& st = Shared();
  AreaList& list = st.Lists().List(ListKind::kAreas);
  if (!list.IsLoaded()) return;
  const std::string name(h.AreaName());
  LockGuard lock(list.File());
  if (!lock) return;
  ConstByteView s = h.Subtype();
  if (int32_t index = list.FindIndex(name)) {
    ListRecord rec;
    // Written only when the record is in use and carries this area's name
    // (the look-up corrects a stale record number from the tree).
    if (list.ReadRecord(index, rec)) {
      CopySubtypeToListRecord(s, ByteView(rec));
      list.File().Write(list.Entry(index)->record, rec);
    }
  }
  st.Lists().RefreshEntry(ListKind::kAreas, name, static_cast<uint8_t>(s.U16(subtype::kWord0)),
                          s.I32(subtype::kValue2));
  st.Lists().InvalidateCache();
}

}  // namespace lark::kz
