// AddSubboard and AddDirectory: a new list entry with its files, created
// only where they do not exist, never over an existing file.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "kz/call_scope.h"
#include "kz/directory.h"
#include "kz/dos_path.h"
#include "kz/io_state.h"
#include "kz/maintenance.h"
#include "kz/message_area.h"
#include "kz/record_open.h"
#include "kz/shared_state.h"
#include "kz/tree.h"
#include "maint_internal.h"

namespace lark::kz {
namespace {

constexpr int32_t kNewAreaRecords = 16;
constexpr int32_t kNewDirRecords = 32;

// One file of a new entry: opened when it exists (its format checked),
// otherwise created once every existing file has passed.
struct FileSpec {
  RecordFile* file;
  std::string host;
  uint16_t recordSize;
  int32_t dataStart;
  int32_t records;
  bool existed = false;
};

// Opens the files that exist; then creates the others. False, with every
// existing file as it was (and nothing created when an existing one
// failed), when a file fails.
bool OpenOrCreate(std::vector<FileSpec>& specs) {
  for (FileSpec& s : specs) {
    auto path = ResolveExisting(s.host);
    if (!path) continue;
    OpenOptions o;
    o.recordSize = s.recordSize;
    o.dataStart = s.dataStart;
    s.existed = true;
    if (!s.file->Open(*path, o)) return false;
  }
  for (FileSpec& s : specs) {
    if (s.existed) continue;
    OpenOptions o;
    o.recordSize = s.recordSize;
    o.dataStart = s.dataStart;
    if (!CreateNewRecordFile(*s.file, s.host, s.recordSize, s.dataStart - static_cast<int32_t>(kFileHeaderSize),
                             s.records, o))
      return false;
  }
  return true;
}

void CloseAll(std::vector<FileSpec>& specs) {
  for (FileSpec& s : specs) s.file->Close();
}

// A name the lists and the file system can both take.
bool NameFits(std::string_view name) { return name.size() <= kListNameMax && IsUsableAreaName(name); }

// Inserts the list record into the list's tree and its RAM entry.
bool ListEntry(ListKind k, std::string_view name, ListRecord& rec) {
  SharedState& st = Shared();
  AreaList& list = st.Lists().List(k);
  const int32_t r = TreeInsert(list.File(), rec, StringKeyCompare(listrec::kName, listrec::kNameField));
  if (r == 0) return false;
  // A RAM entry holds a 16-bit record number; a larger one reads as taken out.
  st.Lists().AddEntry(k, name, static_cast<uint16_t>(r <= 65535 ? r : 0));
  return true;
}

}  // namespace

bool AddSubboard(Handle& h, std::string_view name, ConstSubtypeSpan subtype, std::string_view dataPath) {
  if (InProgressCallback()) return false;
  CallScope scope(h);
  SharedState& st = Shared();
  if (!st.Loaded()) return false;
  CloseSub(h);
  std::copy(subtype.begin(), subtype.end(), h.SubtypeBytes());
  const std::string path = NormaliseDirName(dataPath);
  if (!NameFits(name) || path.size() > kListDataPathMax) return false;
  auto paths = maint_detail::AreaFilePaths(name, path);
  if (!paths) return false;
  AreaList& list = st.Lists().List(ListKind::kAreas);
  if (!list.IsLoaded()) return false;
  LockGuard listLock(list.File());
  if (!listLock) return false;
  ListRecord rec;
  if (maint_detail::FindListed(list, name, rec) != 0) return false;

  AreaState& a = h.Area();
  std::vector<FileSpec> files = {
      {&a.hdr, paths->hdr, kHdrRecordSize, kHdrDataStart, kNewAreaRecords},
      {&a.msg, paths->msg, kTextRecordSize, kTextDataStart, kNewAreaRecords},
      // NAME.MBR for every area, as the board's own add does.
      {&a.mbr, paths->mbr, kMemberRecordSize, kMemberDataStart, kNewAreaRecords},
  };
  if (!OpenOrCreate(files)) {
    CloseAll(files);
    return false;
  }
  if (!files[0].existed) {
    // A new area starts with no messages, whatever the caller's header says.
    ByteView s = h.Subtype();
    for (std::size_t at : {subtype::kCount, subtype::kHighest, subtype::kFirst, subtype::kLast,
                           subtype::kLastRecord})
      s.SetI32(at, 0);
    a.hdr.WriteUserHeader(kSubtypeOffset, std::span<const uint8_t>(h.SubtypeBytes(), kSubtypeSize));
  }
  // The stored header (a new one as just written) is the handle's.
  if (!ReadSubtype(h)) {
    CloseAll(files);
    return false;
  }
  rec.fill(0);
  ByteView v(rec);
  v.SetPStr(listrec::kName, listrec::kNameField, name);
  v.SetPStr(listrec::kDataPath, listrec::kDataPathField, path);
  CopySubtypeToListRecord(h.Subtype(), v);
  if (!ListEntry(ListKind::kAreas, name, rec)) {
    CloseAll(files);
    return false;
  }
  // The area stays open on the handle, so a post can follow at once.
  h.SetAreaName(name);
  return true;
}

bool AddDirectory(Handle& h, std::string_view name, ConstDirHeaderSpan header, std::string_view dataPath) {
  if (InProgressCallback()) return false;
  CallScope scope(h);
  SharedState& st = Shared();
  if (!st.Loaded()) return false;
  CloseDir(h);
  uint8_t* copy = h.Block() + handle_layout::kDirHeader;
  std::copy(header.begin(), header.end(), copy);
  const std::string path = NormaliseDirName(dataPath);
  const std::string filesPath =
      NormaliseDirName(ConstByteView(header.data(), header.size()).PStr(dirhdr::kFilesPath, dirhdr::kFilesPathField));
  if (!NameFits(name) || path.size() > kListDataPathMax || filesPath.size() > kListFilesPathMax ||
      !st.Config().DataToHost(filesPath))
    return false;
  auto paths = maint_detail::DirFilePaths(name, path);
  if (!paths) return false;
  AreaList& list = st.Lists().List(ListKind::kDirectories);
  if (!list.IsLoaded()) return false;
  LockGuard listLock(list.File());
  if (!listLock) return false;
  ListRecord rec;
  if (maint_detail::FindListed(list, name, rec) != 0) return false;

  DirState& d = h.Dir();
  std::vector<FileSpec> files = {
      {&d.kz2, paths->kz2, kDirRecordSize, kDirDataStart, kNewDirRecords},
      {&d.edf, paths->edf, kDescRecordSize, kDescDataStart, 0},
  };
  if (!OpenOrCreate(files)) {
    CloseAll(files);
    return false;
  }
  std::span<uint8_t> stored(copy, kDirHeaderBytes);
  bool ok = true;
  if (files[0].existed) {
    ok = d.kz2.ReadUserHeader(kDirHeaderOffset, stored);
  } else {
    // A new directory's tree starts empty, whatever the caller's header says.
    std::fill_n(copy, kTreeHeaderBytes, uint8_t{0});
    ok = d.kz2.WriteUserHeader(kDirHeaderOffset, stored);
  }
  if (ok) {
    rec.fill(0);
    ByteView v(rec);
    v.SetPStr(listrec::kName, listrec::kNameField, name);
    v.SetPStr(listrec::kDataPath, listrec::kDataPathField, path);
    const ConstByteView dh(copy, kDirHeaderBytes);
    CopyDirHeaderToListRecord(dh, v);
    // The list keeps the files path normalised.
    v.Fill(listrec::kString114, listrec::kFilesPathField, 0);
    v.SetPStr(listrec::kString114, listrec::kFilesPathField,
              NormaliseDirName(dh.PStr(dirhdr::kFilesPath, dirhdr::kFilesPathField)));
    ok = ListEntry(ListKind::kDirectories, name, rec);
  }
  CloseAll(files);
  // The directory stays open on the handle, with its descriptions.
  return ok && OpenDir(h, rec, true);
}

}  // namespace lark::kz
