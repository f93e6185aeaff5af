// ChangeDir: the handle's directory header written back to NAME.KZ2 and
// copied into the directory's list record and RAM entry.
#include <array>

#include "kz/call_scope.h"
#include "kz/directory.h"
#include "kz/shared_state.h"

namespace lark::kz {

void ChangeDir(Handle& h) {
  CallScope scope(h);
  RecordFile& f = h.Dir().kz2;
  if (!f.IsOpen()) return;
  uint8_t* copy = h.Block() + handle_layout::kDirHeader;
  {
    // The tree header is the file's (another handle or node may have added
    // or removed files since the copy was read); the rest is the caller's.
    LockGuard lock(f);
    if (!lock) return;
    std::array<uint8_t, kTreeHeaderBytes> tree;
    if (!f.ReadUserHeader(kDirHeaderOffset, tree)) return;
    std::copy(tree.begin(), tree.end(), copy);
    if (!f.WriteUserHeader(kDirHeaderOffset + static_cast<int64_t>(kTreeHeaderBytes),
                           std::span<const uint8_t>(copy + kTreeHeaderBytes,
                                                    kDirHeaderBytes - kTreeHeaderBytes)))
      return;
  }

  SharedState& st = Shared();
  AreaList& list = st.Lists().List(ListKind::kDirectories);
  if (!list.IsLoaded()) return;
  const std::string name = DirName(h);
  LockGuard lock(list.File());
  if (!lock) return;
  ConstByteView d(copy, kDirHeaderBytes);
  if (int32_t index = list.FindIndex(name)) {
    ListRecord rec;
    // Written only when the record is in use and carries this directory's
    // name (the look-up corrects a stale record number from the tree).
    if (list.ReadRecord(index, rec)) {
      CopyDirHeaderToListRecord(d, ByteView(rec));
      list.File().Write(list.Entry(index)->record, rec);
    }
  }
  st.Lists().RefreshEntry(ListKind::kDirectories, name, d.U8(dirhdr::kByte12),
                          d.I32(dirhdr::kValue13));
  st.Lists().InvalidateCache();
}

}  // namespace lark::kz
