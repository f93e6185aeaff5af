// Adding and removing files of an open directory: NewFile and KillFile
// with their long descriptions, and the bounded walk of the date list that
// finds their places before anything is written.
#include <unistd.h>

#include <array>
#include <functional>
#include <unordered_set>

#include "dir_internal.h"
#include "kz/call_scope.h"
#include "kz/io_state.h"
#include "kz/text_chain.h"
#include "lark/file_name_rule.h"

namespace lark::kz {
namespace {

using namespace dir_detail;
using DirRecord = std::array<uint8_t, kDirRecordSize>;

// A place in the date list: between `prev` (0 = the head) and `cur` (0 =
// the end).
struct ListPlace {
  bool ok = false;
  int32_t prev = 0;
  int32_t cur = 0;
};

// Walks the date list from its head until `stop` answers true for a record
// (the place ends at it) or the list ends. Damage (a link outside
// 1..record count, a record met twice, a free record) or a failed read
// answers a place that is not ok. At most record-count steps. With
// `linkAfter`, the record the place ends at must also lead on to the list's
// end or to a record the walk may enter (it is about to be unlinked, so its
// successor is linked to its predecessor).
ListPlace WalkDateList(RecordFile& f, const std::function<bool(int32_t, ConstByteView)>& stop,
                       bool linkAfter = false) {
  ListPlace p;
  TreeHeader t;
  if (!f.ReadTreeHeader(t)) return p;
  const int32_t count = f.RecordCount();
  std::unordered_set<int32_t> seen;
  DirRecord rec;
  auto enter = [&](int32_t n) {
    return n >= 1 && n <= count && seen.insert(n).second && f.Read(n, rec) && rec[kNodeStatus] != kFreeMark;
  };
  int32_t prev = 0, cur = t.listHead;
  while (cur != 0) {
    if (!enter(cur)) return p;
    if (stop(cur, ConstByteView(rec))) {
      const int32_t next = ConstByteView(rec).I32(kNodeNext);
      if (linkAfter && next != 0 && !enter(next)) return p;
      break;
    }
    prev = cur;
    cur = ConstByteView(rec).I32(kNodeNext);
  }
  p.ok = true;
  p.prev = prev;
  p.cur = cur;
  return p;
}

bool HasContent(const KzMsgBuffer& d) {
  return d.count > 0 || (d.address != nullptr && d.address[0] != 0);
}

// An existing file: short description, size, missing flag and, when asked,
// the long description change; nothing else of the caller's record is used.
void UpdateExisting(Handle& h, int32_t record, ByteView stored, ConstByteView given,
                    const KzMsgBuffer* description) {
  DirState& d = h.Dir();
  stored.Fill(dirrec::kShortDesc, dirrec::kShortDescField, 0);
  stored.SetPStr(dirrec::kShortDesc, dirrec::kShortDescField,
                 given.PStr(dirrec::kShortDesc, dirrec::kShortDescField));
  TakeSizeFromDisk(h, stored);
  const int32_t old = stored.I32(dirrec::kDescription);
  int32_t written = 0;
  bool dropOld = false;
  if (description && d.edf.IsOpen()) {
    if (HasContent(*description)) {
      // The new chain first: a failed write keeps the old description.
      written = WriteTextChain(d.edf, *description, true);
      if (written != 0) {
        stored.SetI32(dirrec::kDescription, written);
        dropOld = old != 0;
      }
    } else {
      stored.SetI32(dirrec::kDescription, 0);
      dropOld = old != 0;
    }
  }
  if (!d.kz2.Write(record, stored.mutable_bytes())) {
    if (written != 0) FreeTextChain(d.edf, written);
    return;
  }
  if (dropOld) FreeTextChain(d.edf, old);
}

// A new file: its places in the tree (searched by the caller) and in the
// date list are known before a record is allocated.
void AddNew(Handle& h, ByteView rec, const KzMsgBuffer* description, int32_t ioStart) {
  DirState& d = h.Dir();
  rec.SetU8(kNodeStatus, 0);
  for (std::size_t link : {kNodeLeft, kNodeRight, kNodePrev, kNodeNext}) rec.SetI32(link, 0);
  rec.SetI32(dirrec::kDescription, 0);
  TakeSizeFromDisk(h, rec);
  ListPlace place = WalkDateList(d.kz2, [&](int32_t, ConstByteView cur) {
    return DateCompare()(rec, cur) != kKeyLess;
  });
  if (!place.ok || IoErrorCount() != ioStart) {
    ReportDamage(ioStart);
    return;
  }
  const int32_t r = TreeInsert(d.kz2, rec.mutable_bytes(), NameCompare());
  if (r == 0) {
    ReportDamage(ioStart);
    return;
  }
  // Into the date list before the first record of an equal or older date.
  rec.SetI32(kNodePrev, place.prev);
  rec.SetI32(kNodeNext, place.cur);
  if (!d.kz2.Write(r, rec.mutable_bytes())) return;
  if (place.prev == 0) {
    TreeHeader t;
    if (!d.kz2.ReadTreeHeader(t)) return;
    t.listHead = r;
    if (!d.kz2.WriteTreeHeader(t)) return;
  } else if (!d.kz2.WriteField32(place.prev, kNodeNext, r)) {
    return;
  }
  if (place.cur != 0 && !d.kz2.WriteField32(place.cur, kNodePrev, r)) return;
  ReloadDirHeader(h);
  if (description && d.edf.IsOpen() && HasContent(*description)) {
    const int32_t head = WriteTextChain(d.edf, *description, true);
    DirRecord back;
    if (head != 0 && d.kz2.Read(r, back)) {
      ByteView(back).SetI32(dirrec::kDescription, head);
      d.kz2.Write(r, back);
    }
  }
}

}  // namespace

void NewFile(Handle& h, ConstDirRecSpan given, const KzMsgBuffer* description) {
  CallScope scope(h);
  DirState& d = h.Dir();
  if (!d.kz2.IsOpen()) return;
  const std::string name(ConstByteView(given).PStr(dirrec::kName, dirrec::kNameField));
  if (!IsPlainFileName(name)) {
    LogLine("File name \"" + name + "\" is not a plain file name; the file is not added");
    return;
  }
  LockGuard lock(d.kz2, kDirLockHint);
  if (!lock) return;
  const int32_t io = IoErrorCount();
  DirRecord rec;
  std::copy(given.begin(), given.end(), rec.begin());
  DirRecord stored = rec;
  TreeSearchResult s = TreeSearch(d.kz2, stored, NameCompare());
  if (!s.complete || IoErrorCount() != io) {
    ReportDamage(io);
    return;
  }
  if (s.code != kKeyEqual) {
    AddNew(h, ByteView(rec), description, io);
    return;
  }
  if (stored[kNodeStatus] == kFreeMark) {
    ReportDamage(io);
    return;
  }
  UpdateExisting(h, s.record, ByteView(stored), ConstByteView(rec), description);
}

void KillFile(Handle& h, std::string_view name, bool deleteFile) {
  CallScope scope(h);
  DirState& d = h.Dir();
  if (!d.kz2.IsOpen()) return;
  DirRecord stored{};
  {
    LockGuard lock(d.kz2, kDirLockHint);
    if (!lock) return;
    const int32_t io = IoErrorCount();
    ByteView(stored).SetPStr(dirrec::kName, dirrec::kNameField, name.substr(0, dirrec::kNameMax));
    TreeSearchResult s = TreeSearch(d.kz2, stored, NameCompare());
    if (!s.complete || IoErrorCount() != io) {
      ReportDamage(io);
      return;
    }
    if (s.code != kKeyEqual) return;
    const int32_t r = s.record;
    if (stored[kNodeStatus] == kFreeMark) {
      ReportDamage(io);
      return;
    }
    // The record found in the tree is the one unlinked from the list (a
    // second record of the same name keeps its place).
    ListPlace place = WalkDateList(d.kz2, [r](int32_t n, ConstByteView) { return n == r; }, true);
    if (!place.ok || IoErrorCount() != io) {
      ReportDamage(io);
      return;
    }
    if (!TreeDelete(d.kz2, stored, NameCompare())) {
      ReportDamage(io);
      return;
    }
    if (place.cur == r) {
      const int32_t next = ConstByteView(stored).I32(kNodeNext);
      if (place.prev == 0) {
        TreeHeader t;
        if (d.kz2.ReadTreeHeader(t)) {
          t.listHead = next;
          d.kz2.WriteTreeHeader(t);
        }
      } else {
        d.kz2.WriteField32(place.prev, kNodeNext, next);
      }
      if (next != 0) d.kz2.WriteField32(next, kNodePrev, place.prev);
    }
    d.kz2.Free(r);
    const int32_t desc = ConstByteView(stored).I32(dirrec::kDescription);
    if (desc != 0 && d.edf.IsOpen()) FreeTextChain(d.edf, desc);
    ReloadDirHeader(h);
  }
  if (!deleteFile) return;
  const std::string stem(ConstByteView(stored).PStr(dirrec::kName, dirrec::kNameField));
  if (!IsPlainFileName(stem)) {
    LogLine("File name \"" + stem + "\" is not a plain file name; the file is not deleted");
    return;
  }
  // On Linux this succeeds while a download still reads the file; the
  // reader keeps its copy until it closes it.
  if (auto host = ExistingFileHost(FileFolder(h, ConstByteView(stored)), stem)) ::unlink(host->c_str());
}

}  // namespace lark::kz
