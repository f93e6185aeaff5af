// Opening and closing a file directory on a handle, and the directory
// fields of the handle's public block.
#include <string>

#include "kz/call_scope.h"
#include "kz/directory.h"
#include "kz/dos_path.h"
#include "kz/io_state.h"
#include "kz/record_open.h"
#include "kz/message_area.h"
#include "kz/shared_state.h"

namespace lark::kz {
namespace {

// The longest text each field takes is the field size less one; SetDirFields truncates names and
// paths to these limits.
constexpr std::size_t kDirNameMax = handle_layout::kDirNameField - 1;
constexpr std::size_t kDataPathMax = handle_layout::kDataPathField - 1;

void SetDirFields(Handle& h, std::string_view name, std::string_view dataPath, int32_t drive) {
  ByteView p = h.Public();
  // Each field is zero-filled before writing, so no tail of a longer earlier name remains.
  // CloseDir uses this with empty strings and drive 0.
  p.Fill(handle_layout::kDirName, handle_layout::kDirNameField, 0);
  p.SetPStr(handle_layout::kDirName, handle_layout::kDirNameField, name.substr(0, kDirNameMax));
  p.Fill(handle_layout::kDataPath, handle_layout::kDataPathField, 0);
  p.SetPStr(handle_layout::kDataPath, handle_layout::kDataPathField, dataPath.substr(0, kDataPathMax));
  p.SetI32(handle_layout::kDriveNumber, drive);
}

bool ReadDirHeader(Handle& h) {
  return h.Dir().kz2.ReadUserHeader(
      kDirHeaderOffset, std::span<uint8_t>(h.Block() + handle_layout::kDirHeader, kDirHeaderBytes));
}

}  // namespace

uint8_t* DirHeaderPtr(Handle& h) {
  CallScope scope(h);
  return h.Block() + handle_layout::kDirHeader;
}

std::string DirName(Handle& h) {
  CallScope scope(h);
  return std::string(h.Public().PStr(handle_layout::kDirName, handle_layout::kDirNameField));
}

bool OpenDir(Handle& h, ConstListRecSpan listRecord, bool descriptions) {
  CallScope scope(h);
  DirState& d = h.Dir();
  // Reopening closes the previous directory first, so a handle never mixes the files of two
  // directories.
  if (d.kz2.IsOpen() || d.edf.IsOpen()) CloseDir(h);
  SharedState& st = Shared();
  ConstByteView l(listRecord);
  const std::string name(l.PStr(listrec::kName, listrec::kNameField));
  const std::string dataPath(l.PStr(listrec::kDataPath, listrec::kDataPathField));
  if (!st.Loaded() || l.U8(listrec::kStatus) == kFreeMark || name.empty()) return false;
  if (!IsUsableAreaName(name)) {
    LogLine("Directory name \"" + name + "\" cannot name a file; the directory is not opened");
    return false;
  }
  // Both host paths must translate, even when descriptions are not asked for. For example, data
  // path "C:\DATA\" and name "UPLOAD" give "C:\DATA\UPLOAD.KZ2" and "C:\DATA\UPLOAD.EDF".
  auto kz2Host = st.Config().DataToHost(dataPath + name + ".KZ2");
  auto edfHost = st.Config().DataToHost(dataPath + name + ".EDF");
  if (!kz2Host || !edfHost) {
    LogLine("Data path \"" + dataPath + "\" of directory " + name + " cannot be used");
    return false;
  }
  OpenOptions o;
  o.recordSize = kDirRecordSize;
  o.dataStart = kDirDataStart;
  // The KZ2 file must already exist, while the EDF file is opened or created only when
  // descriptions are wanted. If any step fails, both files are closed, so a false return leaves
  // the handle with no directory open.
  if (!OpenExistingRecordFile(d.kz2, *kz2Host, o) || !ReadDirHeader(h) ||
      (descriptions && !OpenOrCreateRecordFile(d.edf, *edfHost, kDescRecordSize, kDescUserHeader))) {
    d.kz2.Close();
    d.edf.Close();
    return false;
  }
  // The drive number comes from the list record's files path; for example, "d:\files" gives 4.
  SetDirFields(h, name, dataPath,
               DriveNumber(l.PStr(listrec::kString114, listrec::kFilesPathField)));
  ConstByteView hdr(h.Block() + handle_layout::kDirHeader, kDirHeaderBytes);
  // The shared list entry is refreshed from two fields of the header just read.
  st.Lists().RefreshEntry(ListKind::kDirectories, name, hdr.U8(dirhdr::kByte12),
                          hdr.I32(dirhdr::kValue13));
  return true;
}

bool OpenDirByName(Handle& h, std::string_view name, bool descriptions) {
  CallScope scope(h);
  SharedState& st = Shared();
  ListRecord rec;
  // A result of 0 from FindListRecord means no directory has that name.
  if (!st.Loaded() || st.Lists().FindListRecord(ListKind::kDirectories, name, rec) == 0) return false;
  return OpenDir(h, rec, descriptions);
}

void CloseDir(Handle& h) {
  CallScope scope(h);
  h.Dir().kz2.Close();
  h.Dir().edf.Close();
  SetDirFields(h, "", "", 0);
}

int32_t DirRecs(Handle& h) {
  CallScope scope(h);
  // Both counts are 0 while their file is closed.
  return h.Dir().kz2.IsOpen() ? h.Dir().kz2.RecordCount() : 0;
}

int32_t DescRecs(Handle& h) {
  CallScope scope(h);
  return h.Dir().edf.IsOpen() ? h.Dir().edf.RecordCount() : 0;
}

}  // namespace lark::kz
