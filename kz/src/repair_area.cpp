// RepairSubboard: the area's three files reopened exclusively, their
// formats set, then the member tree, the indexes, the links, the text
// reference counts and the free chains rebuilt; the area reopened shared.
#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <vector>

#include "kz/call_scope.h"
#include "kz/maintenance.h"
#include "kz/io_state.h"
#include "kz/message_area.h"
#include "kz/repair_marker.h"
#include "kz/shared_state.h"
#include "kz/tree.h"
#include "maint_internal.h"
#include "repair_internal.h"

namespace lark::kz {
namespace repair_detail {
namespace {

using HeaderBytes = std::array<uint8_t, kMsgHeaderSize>;
using MemberBytes = std::array<uint8_t, kMemberRecordSize>;

constexpr int32_t kRepairCacheHint = 50;
constexpr std::size_t kThreadLinks[] = {msghdr::kPrevThread, msghdr::kNextThread, msghdr::kRoot,
                                        msghdr::kLastReply, msghdr::kParent};

// |v| without overflow: INT32_MIN stays as it is.
int32_t Absolute(int32_t v) noexcept { return v < 0 && v != INT32_MIN ? -v : v; }

// A dropped header: marked free (the free chain is rebuilt afterwards).
void Drop(RecordFile& f, int32_t record) { f.WriteLink(record, LinkPrefix{kFreeMark, 0, 0}); }

}  // namespace

bool RebuildIndexes(Handle& h, Progress& progress, KeptHeaders& kept) {
  AreaState& a = h.Area();
  progress.BeginStep("Rebuilding Indexes");
  // The tables are zeroed in the file first (which also gives a file cut
  // short within them its full user header), then held in RAM.
  std::vector<uint8_t> zeros(sizeof(IndexTables), 0);
  if (!a.hdr.WriteUserHeader(kIndexOffset[0], zeros) || !UseIndexTables(h)) return false;
  a.indexTables->entries.fill(0);
  a.indexDirty = true;
  for (HashIndexCache* c : a.caches)
    if (c) c->slots.fill(CacheSlot{});

  ByteView s = h.Subtype();
  for (std::size_t at : {subtype::kCount, subtype::kHighest, subtype::kFirst, subtype::kLast,
                         subtype::kLastRecord})
    s.SetI32(at, 0);
  SubtypeChanged(h);

  // Every member loses its first and last mail and the record of the
  // last; the relinking gives them back.
  {
    LockGuard lock(a.mbr);
    if (!lock) return false;
    MemberBytes m;
    for (int32_t r = 1; r <= a.mbr.RecordCount(); ++r) {
      if (!a.mbr.Read(r, m)) return false;
      if (m[0] == kFreeMark) continue;
      ByteView v(m);
      if (v.I32(member::kFirstMail) == 0 && v.I32(member::kLastMail) == 0 && v.I32(member::kLastMailRecord) == 0)
        continue;
      v.SetI32(member::kFirstMail, 0);
      v.SetI32(member::kLastMail, 0);
      v.SetI32(member::kLastMailRecord, 0);
      if (!a.mbr.Write(r, m)) return false;
    }
  }

  const int32_t texts = std::min(a.msg.RecordCount(), kTextScanLimit);
  const int32_t headers = a.hdr.RecordCount();
  HeaderBytes rec;
  for (int32_t j = 1; j <= headers; ++j) {
    // A header that cannot be read would stay in use in no index.
    if (!a.hdr.Read(j, rec)) return false;
    if (rec[msghdr::kStatus] != kFreeMark) {
      ByteView v(rec);
      v.SetI32(msghdr::kId, Absolute(v.I32(msghdr::kId)));
      for (std::size_t at : kThreadLinks) v.SetI32(at, Absolute(v.I32(at)));
      const int32_t text = v.I32(msghdr::kText);
      if (kept.count(v.I32(msghdr::kNumber)) != 0 || text < 1 || text > texts) {
        Drop(a.hdr, j);
      } else if (InsertHeader(h, rec, j) == 0) {
        Drop(a.hdr, j);
      } else {
        kept.emplace(v.I32(msghdr::kNumber), j);
      }
    }
    progress.Advance();
  }
  return true;
}

}  // namespace repair_detail

namespace {

using namespace repair_detail;

// Step 1: the three files opened exclusively; all or none.
bool OpenAreaExclusive(Handle& h, const maint_detail::AreaPaths& paths, std::string_view area,
                       maint_detail::OwnHandles ownHandles) {
  AreaState& a = h.Area();
  // Only what keeps the record layer safe is checked here: the formats of
  // each kind are set right after.
  const OpenOptions any;
  const maint_detail::CreateSpec members{kMemberRecordSize, kMemberUserHeader, 0};
  if (maint_detail::OpenExclusive(a.hdr, paths.hdr, any, std::nullopt, ownHandles) &&
      maint_detail::OpenExclusive(a.msg, paths.msg, any, std::nullopt, ownHandles) &&
      maint_detail::OpenExclusive(a.mbr, paths.Members(area), any, members, ownHandles))
    return true;
  a.hdr.Close();
  a.msg.Close();
  a.mbr.Close();
  return false;
}

// Steps 2 to 6; true when every step ran whole.
bool RepairOpenArea(Handle& h, ProgressProc proc) {
  AreaState& a = h.Area();
  // Step 2: the formats first, so that every count below is of the real
  // records.
  if (!a.mbr.SetFormat(kMemberRecordSize, kMemberDataStart) ||
      !a.hdr.SetFormat(kHdrRecordSize, kHdrDataStart) ||
      !a.msg.SetFormat(kTextRecordSize, kTextDataStart))
    return false;
  const int64_t headers = a.hdr.RecordCount();
  const int64_t texts = a.msg.RecordCount();
  const int64_t members = a.mbr.RecordCount();
  // The stored message count may be anything: it weighs at most h.
  int64_t count = ReadSubtype(h) ? h.Subtype().I32(subtype::kCount) : 0;
  count = std::clamp<int64_t>(count, 0, headers);
  Progress progress(proc, 3 * headers + count + 3 * members + 2 * texts);
  // From here on every read must succeed (the area header above may lie
  // beyond a file cut short: step 4 writes it whole).
  const int32_t readFailures = ReadFailureCount();

  // Step 3: the member tree, then its free chain; skipped for a file the
  // rebuild refuses for its size.
  static const NodeCompare memberName = StringKeyCompare(member::kName, member::kNameField);
  if (TreeRebuildFits(a.mbr)) {
    if (!RebuildTree(a.mbr, &memberName, nullptr, nullptr, &progress)) return false;
    progress.SetCounter(2 * members);
    if (!a.mbr.RebuildFreeChain(&progress)) return false;
  }

  // Steps 4 and 5: indexes, then links, under one hold of the area.
  progress.SetCounter(3 * members);
  {
    LockGuard cache(a.hdr, kRepairCacheHint);  // the outer level sizes the cache
    AreaHold hold(h);
    LockGuard textLock(a.msg, kRepairCacheHint);
    KeptHeaders kept;
    if (!cache || !hold || !textLock || !RebuildIndexes(h, progress, kept) || !RelinkMessages(h, progress, kept))
      return false;
    SubtypeChanged(h);
    if (!a.hdr.RebuildFreeChain(&progress)) return false;
  }

  // Step 6: text reference counts.
  progress.SetCounter(3 * members + 2 * headers + count);
  return RecountTexts(h, progress) && ReadFailureCount() == readFailures;
}

// After the repair: the area opened again shared, or (for the repair
// OpenSub runs) left closed.
enum class AfterRepair { kReopen, kLeaveClosed };

bool RepairArea(Handle& h, ProgressProc proc, maint_detail::OwnHandles ownHandles, AfterRepair after) {
  if (InProgressCallback()) return false;
  CallScope scope(h);
  SharedState& st = Shared();
  // The handle's area name, which OpenSub sets before it opens the files:
  // an area whose files a normal open refused is repaired too.
  const std::string name(h.AreaName());
  CloseSub(h);
  if (name.empty() || !st.Loaded()) return false;
  ListRecord rec;
  std::string area = name;
  bool started = false;
  bool finished = false;
  // Held until this repair has ended (and reopened the area): an open
  // meanwhile finds a repair running, never one to repair.
  RepairMarker marker;
  if (st.Lists().FindListRecord(ListKind::kAreas, name, rec) != 0) {
    ConstByteView v(rec);
    area = std::string(v.PStr(listrec::kName, listrec::kNameField));
    auto paths = maint_detail::AreaFilePaths(area, v.PStr(listrec::kDataPath, listrec::kDataPathField));
    if (paths) {
      h.SetAreaName(area);
      const MarkerTake taken = marker.Take(paths->hdr, area);
      if (taken != MarkerTake::kTaken) {
        RecordIoFailure(kErrSharingViolation);
        if (taken == MarkerTake::kRefused)
          LogLine("Area " + area + " is being repaired by another process or handle; it is not repaired again");
      } else if (!OpenAreaExclusive(h, *paths, area, ownHandles)) {
        marker.Abandon();
      } else {
        started = true;
        const int32_t writeFailures = WriteFailureCount();
        finished = RepairOpenArea(h, proc);
        // Every write in the files (and on disk, while syncing is on)
        // before the marker goes.
        CloseSub(h);
        finished = finished && WriteFailureCount() == writeFailures;
        if (!finished)
          LogLine("The repair of area " + area + " did not finish; the area is repaired again when it is next opened");
        else if (!marker.Finish())
          finished = false;
      }
    }
  }
  // Step 7: closed, and opened again shared, unless the repair started
  // and did not finish (its marker refuses the area).
  CloseSub(h);
  h.SetAreaName(area);
  if (after == AfterRepair::kReopen && (finished || !started)) OpenSubWithoutRepair(h, area, true, true, true);
  return finished;
}

}  // namespace

bool RepairSubboard(Handle& h, ProgressProc proc) {
  return RepairArea(h, proc, maint_detail::OwnHandles::kRefused, AfterRepair::kReopen);
}

bool RepairSubboardBesideOwnHandles(Handle& h, ProgressProc proc) {
  return RepairArea(h, proc, maint_detail::OwnHandles::kAllowed, AfterRepair::kReopen);
}

bool RepairCutShortArea(Handle& h) {
  return RepairArea(h, nullptr, maint_detail::OwnHandles::kAllowed, AfterRepair::kLeaveClosed);
}

}  // namespace lark::kz
