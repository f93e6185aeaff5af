// Exports on a handle's file directory: opening and closing, file records,
// where a file lives, the download counter, adding and removing files,
// long descriptions, and ChangeDir. The open-descriptions flags count when
// their low byte is not 0; KillFile's delete flag when the whole value is
// not 0.
#include "export_call.h"
#include "kz/area_list.h"
#include "kz/directory.h"

using namespace lark::kz;
using namespace lark::kz::api;

namespace {

// The flag is made unsigned and the low 8 bits are masked. So 256 (0x100) reads as false, while 1
// and 0x1FF read as true.
bool LowByte(int32_t flag) noexcept { return (static_cast<uint32_t>(flag) & 0xFFu) != 0; }

}  // namespace

// The list record is read from a copy that never goes back; a null listRec answers 0.
LARK_EXPORT int32_t OpenDir(HandleRec* hr, const uint8_t* listRec, int32_t descriptions) {
  return HandleCall<int32_t>("OpenDir", hr, 0, [&](Handle& h) -> int32_t {
    if (!listRec) return 0;
    auto rec = CopyIn<kListRecordSize>(listRec);
    return lark::kz::OpenDir(h, rec, LowByte(descriptions)) ? 1 : 0;
  });
}

// The name arrives as a short string, with the same descriptions rule as OpenDir.
LARK_EXPORT int32_t OpenDirByName(HandleRec* hr, const uint8_t* name, int32_t descriptions) {
  return HandleCall<int32_t>("OpenDirByName", hr, 0, [&](Handle& h) -> int32_t {
    return lark::kz::OpenDirByName(h, Str(name), LowByte(descriptions)) ? 1 : 0;
  });
}

LARK_EXPORT void CloseDir(HandleRec* hr) {
  HandleCallVoid("CloseDir", hr, [](Handle& h) { lark::kz::CloseDir(h); });
}

// The work starts from the caller's bytes and returns them only when ReadDir returned. A null
// dirRec does nothing.
LARK_EXPORT void ReadDir(HandleRec* hr, uint8_t* dirRec, int32_t record) {
  HandleCallVoid("ReadDir", hr, [&](Handle& h) {
    if (!dirRec) return;
    auto buf = CopyIn<kDirRecordSize>(dirRec);
    lark::kz::ReadDir(h, buf, record);
    CopyOut(buf, dirRec);
  });
}

// The copy is not written back, so the caller's record is left untouched.
LARK_EXPORT void WriteDir(HandleRec* hr, const uint8_t* dirRec, int32_t record) {
  HandleCallVoid("WriteDir", hr, [&](Handle& h) {
    if (!dirRec) return;
    auto buf = CopyIn<kDirRecordSize>(dirRec);
    lark::kz::WriteDir(h, buf, record);
  });
}

// A null dirRec still searches, using a zeroed buffer. The record pointer is optional and is
// written only after Dsearch returned, so a throw leaves it as it was.
LARK_EXPORT void Dsearch(HandleRec* hr, const uint8_t* name, uint8_t* dirRec, int32_t* record) {
  HandleCallVoid("Dsearch", hr, [&](Handle& h) {
    std::array<uint8_t, kDirRecordSize> buf{};
    if (dirRec) buf = CopyIn<kDirRecordSize>(dirRec);
    int32_t found = lark::kz::Dsearch(h, Str(name), buf);
    if (dirRec) CopyOut(buf, dirRec);
    if (record) *record = found;
  });
}

// folder must hold 256 bytes. If either pointer is null, nothing is written.
LARK_EXPORT void FilePath(HandleRec* hr, const uint8_t* dirRec, uint8_t* folder) {
  HandleCallVoid("FilePath", hr, [&](Handle& h) {
    if (!dirRec || !folder) return;
    auto buf = CopyIn<kDirRecordSize>(dirRec);
    PutStr(folder, lark::kz::FilePath(h, buf));
  });
}

// The call answers 0 also for a handle outside the live set or a throw, the same value as an empty
// directory.
LARK_EXPORT int32_t DirRecs(HandleRec* hr) {
  return HandleCall<int32_t>("DirRecs", hr, 0, [](Handle& h) { return lark::kz::DirRecs(h); });
}

LARK_EXPORT int32_t DescRecs(HandleRec* hr) {
  return HandleCall<int32_t>("DescRecs", hr, 0, [](Handle& h) { return lark::kz::DescRecs(h); });
}

// The updated record goes back to the caller only after the engine returned.
LARK_EXPORT void UpdateFileCount(HandleRec* hr, uint8_t* dirRec, int32_t record) {
  HandleCallVoid("UpdateFileCount", hr, [&](Handle& h) {
    if (!dirRec) return;
    auto buf = CopyIn<kDirRecordSize>(dirRec);
    lark::kz::UpdateFileCount(h, buf, record);
    CopyOut(buf, dirRec);
  });
}

LARK_EXPORT void ChangeDir(HandleRec* hr) {
  HandleCallVoid("ChangeDir", hr, [](Handle& h) { lark::kz::ChangeDir(h); });
}

// description is passed on as given, null included; only dirRec is copied.
LARK_EXPORT void NewFile(HandleRec* hr, const uint8_t* dirRec, const MsgBuffer* description) {
  HandleCallVoid("NewFile", hr, [&](Handle& h) {
    if (!dirRec) return;
    auto buf = CopyIn<kDirRecordSize>(dirRec);
    lark::kz::NewFile(h, buf, description);
  });
}

// Any nonzero deleteFile counts as set.
LARK_EXPORT void KillFile(HandleRec* hr, const uint8_t* name, int32_t deleteFile) {
  HandleCallVoid("KillFile", hr, [&](Handle& h) { lark::kz::KillFile(h, Str(name), deleteFile != 0); });
}

LARK_EXPORT void GetDescription(HandleRec* hr, int32_t firstRecord, MsgBuffer* msg) {
  HandleCallVoid("GetDescription", hr, [&](Handle& h) {
    if (msg) lark::kz::GetDescription(h, firstRecord, *msg);
  });
}

// The record copy is only read; the caller's buffer never changes.
LARK_EXPORT int32_t SearchDescription(HandleRec* hr, const uint8_t* dirRec, const uint8_t* pattern) {
  return HandleCall<int32_t>("SearchDescription", hr, 0, [&](Handle& h) -> int32_t {
    if (!dirRec) return 0;
    auto buf = CopyIn<kDirRecordSize>(dirRec);
    return lark::kz::SearchDescription(h, buf, Str(pattern)) ? 1 : 0;
  });
}
