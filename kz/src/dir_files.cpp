// File records of an open directory: reading, writing and finding them,
// where a file lives, the download counter and the long descriptions.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "dir_internal.h"
#include "kz/call_scope.h"
#include "kz/dos_path.h"
#include "kz/engine_lock.h"
#include "kz/io_state.h"
#include "kz/shared_state.h"
#include "kz/text_chain.h"
#include "lark/file_name_rule.h"

namespace lark::kz {
namespace dir_detail {

// Built once on first call and shared by every caller: names are compared as string keys taken
// from the record's name field.
const NodeCompare& NameCompare() {
  static const NodeCompare cmp = StringKeyCompare(dirrec::kName, dirrec::kNameField);
  return cmp;
}

// Built once and shared; orders records by the key in the date field. AddNew uses it to place a
// new file in the date list.
const NodeCompare& DateCompare() {
  static const NodeCompare cmp = DateKeyCompare(dirrec::kDate);
  return cmp;
}

void ReportDamage(int32_t ioStart) {
  // A walk that stopped on a failed read has already raised the I/O count past `ioStart`, so
  // nothing more is added. A walk that stopped on broken links alone leaves the count unchanged
  // and gets one kErrBadRecord here.
  if (IoErrorCount() == ioStart) RecordIoFailure(kErrBadRecord);
}

bool ReloadDirHeader(Handle& h) {
  // Reads the stored directory header into the handle's block at handle_layout::kDirHeader.
  // FileFolder later reads the files path from these bytes, so this copy must follow any edit of
  // the header.
  return h.Dir().kz2.ReadUserHeader(
      kDirHeaderOffset, std::span<uint8_t>(h.Block() + handle_layout::kDirHeader, kDirHeaderBytes));
}

namespace {

// True when the DOS folder translates to a host folder holding at least
// one regular file.
bool FolderHoldsAFile(const std::string& dosFolder) {
  // A folder that cannot be translated to a host path, or that does not exist, counts as holding
  // nothing, so FileFolder falls back to the files path.
  auto host = Shared().Config().DataToHost(dosFolder);
  if (!host) return false;
  auto folder = ResolveExisting(*host);
  if (!folder) return false;
  std::error_code ec;
  // The error_code overloads end the loop on an iteration error instead of throwing, and the
  // answer is then false. An entry whose type cannot be read counts as not regular.
  std::filesystem::directory_iterator it(*folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code typeEc;
    if (it->is_regular_file(typeEc)) return true;
  }
  return false;
}

}  // namespace

std::string FileFolder(Handle& h, ConstByteView rec) {
  // The alternate path is used only when the flag is exactly 1, the path is not empty, and its
  // folder holds a regular file. For example, "D:\FILES" becomes "D:\FILES\", while "C:" is kept
  // as it is; anything else falls through to the header's files path.
  if (rec.U8(dirrec::kInAltPath) == 1) {
    std::string alt(rec.PStr(dirrec::kAltPath, dirrec::kAltPathField));
    if (!alt.empty() && alt.back() != ':' && alt.back() != '\\') alt += '\\';
    if (!alt.empty() && FolderHoldsAFile(alt)) return alt;
  }
  ConstByteView hdr(h.Block() + handle_layout::kDirHeader, kDirHeaderBytes);
  return std::string(hdr.PStr(dirhdr::kFilesPath, dirhdr::kFilesPathField));
}

void TakeSizeFromDisk(Handle& h, ByteView rec) {
  std::string name(rec.PStr(dirrec::kName, dirrec::kNameField));
  auto host = ExistingFileHost(FileFolder(h, rec), name);
  struct stat st {};
  if (!host || ::stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    rec.SetU8(dirrec::kMissing, 1);
    return;
  }
  // The size is stored in 128-byte units, rounded down and capped at INT32_MAX. For example, 1000
  // bytes gives 7 and 127 bytes gives 0.
  rec.SetI32(dirrec::kSize, static_cast<int32_t>(std::min<int64_t>(st.st_size / 128, INT32_MAX)));
  rec.SetU8(dirrec::kMissing, 0);
}

}  // namespace dir_detail

using namespace dir_detail;

std::optional<std::string> ExistingFileHost(std::string_view dosFolder, std::string_view name) {
  RequireEngineLock("ExistingFileHost");
  // Names that IsPlainFileName refuses give no host path at all. The folder is made to end in '\'
  // or ':' before the name is appended, then translated and looked up among existing host entries.
  if (!IsPlainFileName(name)) return std::nullopt;
  std::string dos = NormaliseDirName(dosFolder);
  dos += name;
  auto host = Shared().Config().DataToHost(dos);
  if (!host) return std::nullopt;
  return ResolveExisting(*host);
}

bool ReadDir(Handle& h, DirRecSpan out, int32_t record) {
  CallScope scope(h);
  RecordFile& f = h.Dir().kz2;
  // Record numbers run from 1 to the record count. A closed file is reported as kErrNotOpen and a
  // number out of range as kErrBadRecord.
  if (!f.IsOpen() || record < 1 || record > f.RecordCount()) {
    RecordIoFailure(f.IsOpen() ? kErrBadRecord : kErrNotOpen);
    return false;
  }
  return f.Read(record, out);
}

bool WriteDir(Handle& h, ConstDirRecSpan rec, int32_t record) {
  CallScope scope(h);
  RecordFile& f = h.Dir().kz2;
  if (!f.IsOpen() || record < 1 || record > f.RecordCount()) {
    RecordIoFailure(f.IsOpen() ? kErrBadRecord : kErrNotOpen);
    return false;
  }
  return f.Write(record, rec);
}

int32_t Dsearch(Handle& h, std::string_view name, DirRecSpan out) {
  CallScope scope(h);
  // Zeroing first means a miss leaves the caller with an all-zero record and a return of 0.
  std::fill(out.begin(), out.end(), uint8_t{0});
  RecordFile& f = h.Dir().kz2;
  if (!f.IsOpen()) return 0;
  std::array<uint8_t, kDirRecordSize> key{};
  // The search key carries only the name, truncated to kNameMax. TreeSearch fills `key` with the
  // record it finds, which is then copied out.
  ByteView(key).SetPStr(dirrec::kName, dirrec::kNameField, name.substr(0, dirrec::kNameMax));
  TreeSearchResult s = TreeSearch(f, key, NameCompare());
  // A free record that matches the name counts as not found.
  if (s.code != kKeyEqual || s.record == 0 || key[dirrec::kStatus] == kFreeMark) return 0;
  std::copy(key.begin(), key.end(), out.begin());
  return s.record;
}

std::string FilePath(Handle& h, ConstDirRecSpan rec) {
  CallScope scope(h);
  return FileFolder(h, ConstByteView(rec));
}

void UpdateFileCount(Handle& h, DirRecSpan rec, int32_t record) {
  CallScope scope(h);
  RecordFile& f = h.Dir().kz2;
  if (!f.IsOpen()) return;
  LockGuard lock(f, kDirLockHint);
  if (!lock) return;
  // The count was taken again by the outermost lock.
  if (record < 1 || record > f.RecordCount()) {
    RecordIoFailure(kErrBadRecord);
    return;
  }
  std::array<uint8_t, kDirRecordSize> cur;
  // The counter is taken from a fresh read under the lock, not from the caller's copy, so two
  // concurrent downloads each add one. A free record is left alone.
  if (!f.Read(record, cur) || cur[dirrec::kStatus] == kFreeMark) return;
  ByteView v(cur);
  v.SetI32(dirrec::kDownloads,
           static_cast<int32_t>(static_cast<uint32_t>(v.I32(dirrec::kDownloads)) + 1u));
  // The caller's buffer receives the new record only after the write has succeeded.
  if (f.Write(record, cur)) std::copy(cur.begin(), cur.end(), rec.begin());
}

void GetDescription(Handle& h, int32_t first, KzMsgBuffer& msg) {
  CallScope scope(h);
  RecordFile& f = h.Dir().edf;
  // A head outside 1..record count of the description file leaves `msg` untouched.
  if (!f.IsOpen() || first < 1 || first > f.RecordCount()) return;
  ReadTextChain(f, first, msg, false);
}

bool SearchDescription(Handle& h, ConstDirRecSpan rec, std::string_view pattern) {
  CallScope scope(h);
  RecordFile& f = h.Dir().edf;
  if (!f.IsOpen()) return false;
  // The search starts at the record's description head; when the description file is closed the
  // answer is false.
  return SearchTextChain(f, ConstByteView(rec).I32(dirrec::kDescription), pattern);
}

}  // namespace lark::kz
