// Opening and closing a message area on a handle, the area header copy and
// the area hold.
#include <array>
#include <new>
#include <string>

#include "kz/call_scope.h"
#include "kz/dos_path.h"
#include "kz/io_state.h"
#include "kz/maintenance.h"
#include "kz/record_open.h"
#include "kz/repair_marker.h"
#include "kz/message_area.h"
#include "kz/shared_state.h"
#include "lark/file_name_rule.h"
#include "support/counting_alloc.h"

namespace lark::kz {
namespace {

// Names longer than this are refused by IsUsableAreaName before any file path is built from them.
constexpr std::size_t kAreaNameMax = 8;

// The flag is derived, not stored: it becomes 1 when any of the three words is nonzero and 0
// otherwise. ReadSubtype calls this after each read, so the flag follows the words just read
// rather than the byte the file holds.
void RecomputeFlag80(ByteView s) {
  bool any = s.U16(subtype::kWord99) != 0 || s.U16(subtype::kWord101) != 0 ||
             s.U16(subtype::kWord103) != 0;
  s.SetU8(subtype::kFlag80, any ? 1 : 0);
}

// Runs only while the caches are released, so an area that already has its pair keeps it. Each
// cache is built in memory from mem::GetMem, and a failed allocation leaves that slot nullptr.
void AllocateCaches(AreaState& a) {
  if (!a.CachesReleased()) return;
  for (HashIndexCache*& c : a.caches) {
    void* mem = mem::GetMem(sizeof(HashIndexCache), "HashIndexCache");
    c = mem ? new (mem) HashIndexCache() : nullptr;
  }
  if (a.caches[0] == nullptr || a.caches[1] == nullptr) {
    // Both or neither: a half pair would read as allocated.
    for (HashIndexCache*& c : a.caches) {
      if (c) mem::FreeMem(c);
      c = nullptr;
    }
  }
}

// Each freed pointer is set to nullptr, so a second call finds nothing to free.
void ReleaseCaches(AreaState& a) {
  for (HashIndexCache*& c : a.caches) {
    if (c) mem::FreeMem(c);
    c = nullptr;
  }
}

// The tables are discarded without being written, so dirty tables must be written first;
// ReleaseArea does that before calling this.
void DropIndexTables(AreaState& a) {
  if (a.indexTables) mem::FreeMem(a.indexTables);
  a.indexTables = nullptr;
  a.indexDirty = false;
}

// Writes the handle's whole subtype copy at kSubtypeOffset in the header file's user header; the
// result is the write's success.
bool WriteSubtypeNow(Handle& h) {
  return h.Area().hdr.WriteUserHeader(kSubtypeOffset, std::span<const uint8_t>(h.SubtypeBytes(), kSubtypeSize));
}

// Each entry is stored little-endian at four bytes per index, so entry 2 fills raw bytes 8 to 11.
// The whole block is written at kIndexOffset[0].
bool WriteIndexTables(AreaState& a) {
  std::array<uint8_t, sizeof(IndexTables)> raw;
  for (int32_t i = 0; i < kIndexEntries; ++i)
    StoreLe32(raw.data() + 4 * i, static_cast<uint32_t>(a.indexTables->entries[static_cast<std::size_t>(i)]));
  return a.hdr.WriteUserHeader(kIndexOffset[0], raw);
}

}  // namespace

// Refuses an empty name, one over 8 characters, "." and "..", and any character the file-name rule
// forbids. For example, "GENERAL" (7 characters) passes and "GENERALS1" (9) fails.
bool IsUsableAreaName(std::string_view name) noexcept {
  if (name.empty() || name.size() > kAreaNameMax || name == "." || name == "..") return false;
  for (char c : name)
    if (IsForbiddenFileNameChar(c)) return false;
  return true;
}

uint8_t* SubtypePtr(Handle& h) {
  CallScope scope(h);
  return h.SubtypeBytes();
}

// Reads into a local buffer first, so a failed read leaves the handle's copy as it was.
bool ReadSubtype(Handle& h) {
  RequireEngineLock("ReadSubtype");
  std::array<uint8_t, kSubtypeSize> raw;
  if (!h.Area().hdr.ReadUserHeader(kSubtypeOffset, raw)) return false;
  std::copy(raw.begin(), raw.end(), h.SubtypeBytes());
  RecomputeFlag80(h.Subtype());
  return true;
}

// While the header file is locked, the write is only flagged. The outermost ReleaseArea, or
// CloseSub, writes it later.
void SubtypeChanged(Handle& h) {
  RequireEngineLock("SubtypeChanged");
  AreaState& a = h.Area();
  if (a.hdr.LockDepth() > 0) {
    a.subtypeDirty = true;
    return;
  }
  WriteSubtypeNow(h);
}

// Holds nest. Only the outermost hold (depth 1) rereads the subtype from the file, and a failed
// read gives back the hold just taken, so the depth returns to where it was.
bool HoldArea(Handle& h) {
  RequireEngineLock("HoldArea");
  AreaState& a = h.Area();
  if (!a.hdr.Hold(kAreaHoldHint)) return false;
  if (a.hdr.HoldDepth() == 1) {
    if (!ReadSubtype(h)) {
      a.hdr.Release();
      return false;
    }
    // The copy was just read from the file, so no earlier change is still pending.
    a.subtypeDirty = false;
  }
  return true;
}

// Without a hold it does nothing. The outermost release writes the dirty index tables and subtype
// while the hold still covers them; nested releases only lower the depth.
void ReleaseArea(Handle& h) {
  RequireEngineLock("ReleaseArea");
  AreaState& a = h.Area();
  if (a.hdr.HoldDepth() <= 0) return;
  if (a.hdr.HoldDepth() == 1) {
    // Records reach the file before the index tables and counters naming them.
    if (a.hdr.LockDepth() == 1) a.hdr.FlushCache();
    if (a.indexTables) {
      if (a.indexDirty) WriteIndexTables(a);
      DropIndexTables(a);
    }
    if (a.subtypeDirty) {
      WriteSubtypeNow(h);
      a.subtypeDirty = false;
    }
  }
  a.hdr.Release();
}

// Needs a hold. The tables are read and decoded once and reused until the outermost release drops
// them. It returns false when the read or the allocation fails.
bool UseIndexTables(Handle& h) {
  RequireEngineLock("UseIndexTables");
  AreaState& a = h.Area();
  if (a.hdr.HoldDepth() <= 0) return false;
  if (a.indexTables) return true;
  std::array<uint8_t, sizeof(IndexTables)> raw;
  if (!a.hdr.ReadUserHeader(kIndexOffset[0], raw)) return false;
  void* mem = mem::GetMem(sizeof(IndexTables), "HashIndex tables");
  if (!mem) return false;
  a.indexTables = new (mem) IndexTables();
  for (int32_t i = 0; i < kIndexEntries; ++i)
    a.indexTables->entries[static_cast<std::size_t>(i)] = static_cast<int32_t>(LoadLe32(raw.data() + 4 * i));
  a.indexDirty = false;
  return true;
}

namespace {

// Whether an open repairs an area whose repair was cut short.
enum class CutShort { kRepairOnce, kRefuse };

// The repair marker's answer for an open of `area`: true when its files
// may be opened. Refusals count as an I/O failure of the call.
bool RepairMarkAllowsOpen(Handle& h, const std::string& area, const std::string& hdrHost, CutShort cutShort,
                          bool& repaired) {
  // Set first so that every return leaves it defined.
  repaired = false;
  std::string reason;
  // Only kNone, or kLeftOver followed by a successful repair, lets the open go on. Every other
  // case ends at the I/O failure below.
  switch (FindRepairMark(hdrHost, &reason)) {
    case RepairMark::kNone:
      return true;
    case RepairMark::kRunning:
      LogLine("Area " + area + " is being repaired; it is not opened until the repair ends");
      break;
    case RepairMark::kUnreadable:
      // The line is logged only when NoteMarkerFault answers true for this marker path.
      if (const std::string path = RepairMarkerPath(hdrHost); NoteMarkerFault(path))
        LogLine("The repair marker " + path + " of area " + area + " exists but cannot be read (" + reason +
                "); the area is refused until it can be");
      break;
    // A faulty mark is refused without a log line of its own.
    case RepairMark::kFaulty:
      break;
    case RepairMark::kLeftOver:
      if (cutShort == CutShort::kRefuse) {
        LogLine("The repair of area " + area + " did not finish; it is not opened until it is repaired");
        break;
      }
      // Its indexes and links may be half rebuilt: it would read as empty.
      LogLine("The repair of area " + area + " did not finish; it is repaired before it is opened");
      // On success the caller reopens the area with kRefuse, so a second cut-short mark is refused
      // and not repaired again.
      if (RepairCutShortArea(h)) {
        LogLine("Area " + area + " was repaired");
        repaired = true;
        return true;
      }
      CloseSub(h);
      // CloseSub cleared the name, so the handle is given back the name of the area it was asked
      // for.
      h.SetAreaName(area);
      break;
  }
  RecordIoFailure(kErrSharingViolation);
  return false;
}

// The area's list record supplies its name and data path. The three flags choose the files, opened
// in the order header, texts, members, and the first failure stops the later ones. When headers is
// false, texts and members are opened on whatever area state the handle already has.
bool OpenArea(Handle& h, std::string_view name, bool headers, bool texts, bool members, CutShort cutShort) {
  CallScope scope(h);
  SharedState& st = Shared();
  ListRecord rec;
  if (!st.Loaded() || st.Lists().FindListRecord(ListKind::kAreas, name, rec) == 0) return false;
  ConstByteView v(rec);
  const std::string area(v.PStr(listrec::kName, listrec::kNameField));
  const std::string dataPath(v.PStr(listrec::kDataPath, listrec::kDataPathField));
  if (!IsUsableAreaName(area)) {
    LogLine("Area name \"" + area + "\" cannot name a file; the area is not opened");
    return false;
  }
  // MAIL keeps its members in .MBR; every other area uses .WMB.
  const bool mail = area == "MAIL";
  // For example, data path "D:\MSG\" and area "GENERAL" give "D:\MSG\GENERAL.HDR", mapped to a
  // host path.
  auto hdrHost = st.Config().DataToHost(dataPath + area + ".HDR");
  auto msgHost = st.Config().DataToHost(dataPath + area + ".MSG");
  auto mbrHost = st.Config().DataToHost(dataPath + area + (mail ? ".MBR" : ".WMB"));
  if (!hdrHost || !msgHost || !mbrHost) {
    LogLine("Data path \"" + dataPath + "\" of area " + area + " cannot be used");
    return false;
  }
  AreaState& a = h.Area();
  bool ok = true;
  if (headers) {
    // Whatever area the handle had open is closed first, with its holds released and pending
    // writes done.
    CloseSub(h);
    h.SetAreaName(area);
    bool repaired = false;
    if (!RepairMarkAllowsOpen(h, area, *hdrHost, cutShort, repaired)) return false;
    // Once repaired, opened as the repair's own reopen: never repaired twice.
    if (repaired) return OpenArea(h, area, headers, texts, members, CutShort::kRefuse);
    OpenOptions o;
    o.recordSize = kHdrRecordSize;
    o.dataStart = kHdrDataStart;
    // The subtype is read only when the open succeeded, because the && stops at the first failure.
    ok = OpenExistingRecordFile(a.hdr, *hdrHost, o) && ReadSubtype(h);
    if (ok) {
      ConstByteView s = h.Subtype();
      // The RAM list entry is refreshed from the header bytes just read from the file.
      st.Lists().RefreshEntry(ListKind::kAreas, area, static_cast<uint8_t>(s.U16(subtype::kWord0)),
                              s.I32(subtype::kValue2));
      AllocateCaches(a);
    }
  }
  if (ok && texts) {
    OpenOptions o;
    o.recordSize = kTextRecordSize;
    o.dataStart = kTextDataStart;
    ok = OpenExistingRecordFile(a.msg, *msgHost, o);
  }
  // Unlike the header and text files, the member file is created when it is absent.
  if (ok && members) ok = OpenOrCreateRecordFile(a.mbr, *mbrHost, kMemberRecordSize, kMemberUserHeader);
  return ok;
}

}  // namespace

// A repair that was cut short is repaired once before the open.
bool OpenSub(Handle& h, std::string_view name, bool headers, bool texts, bool members) {
  return OpenArea(h, name, headers, texts, members, CutShort::kRepairOnce);
}

// A repair that was cut short makes the open fail instead.
bool OpenSubWithoutRepair(Handle& h, std::string_view name, bool headers, bool texts, bool members) {
  return OpenArea(h, name, headers, texts, members, CutShort::kRefuse);
}

// Releases every hold (writing pending tables and subtype), writes a subtype still flagged, drops
// the tables, closes the three files, frees the caches and clears the name. OpenArea and
// RepairMarkAllowsOpen also use it to reset the handle.
void CloseSub(Handle& h) {
  CallScope scope(h);
  AreaState& a = h.Area();
  while (a.hdr.HoldDepth() > 0) ReleaseArea(h);
  if (a.subtypeDirty && a.hdr.IsOpen()) WriteSubtypeNow(h);
  a.subtypeDirty = false;
  DropIndexTables(a);
  a.hdr.Close();
  a.msg.Close();
  a.mbr.Close();
  ReleaseCaches(a);
  h.SetAreaName("");
}

}  // namespace lark::kz
