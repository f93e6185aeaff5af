// libFuzzer target over both repairs: GENERAL's NAME.HDR, NAME.MSG and
// member file, or UPLOADS' NAME.KZ2 and NAME.EDF, of a kzgen data set are
// replaced by small files made from the input (their formats right or as
// the input states them), the area or directory is opened on a handle
// (the open may refuse it) and repaired. Nothing may crash or hang, and
// every other file of the data set stays byte for byte as it was.
//
// Input: a mode byte (even: the area, odd: the directory), a format byte
// (bit 0: NAME.HDR or NAME.KZ2 states data start 140; bit 1: the member
// file states 129; bit 2: NAME.MSG or NAME.EDF states record size 128),
// record counts (area: headers, texts, members, each 0..15; directory:
// files, descriptions), a count of bucket patches with the patches (u16
// entry, i32 record) for the area, the area header or directory header,
// the member file's tree header, then the records; missing bytes are 0.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kz/area_format.h"
#include "kz/dir_format.h"
#include "kz/directory.h"
#include "kz/handle.h"
#include "kz/io_state.h"
#include "kz/maintenance.h"
#include "kz/message_area.h"
#include "fuzz_board.h"

using namespace lark::kz;

namespace {

kz_fuzz::Board g_board;
using kz_fuzz::RecordFileBytes;

void Progress(const char* text, int32_t percent) {
  if (text == nullptr || percent < 0 || percent > 100) std::abort();
}

void RepairArea(kz_fuzz::Input& in, uint8_t formats) {
  const int nHdr = in.U8() % 16, nMsg = in.U8() % 16, nMbr = in.U8() % 16, nPatch = in.U8() % 16;
  std::vector<uint8_t> hdr =
      RecordFileBytes(kHdrRecordSize, (formats & 1) ? 140 : kHdrDataStart, kHdrDataStart);
  for (int i = 0; i < nPatch; ++i) {
    uint16_t entry = static_cast<uint16_t>((in.U8() | (in.U8() << 8)) % 2048);
    StoreLe32(hdr.data() + kIndexOffset[0] + 4 * entry, static_cast<uint32_t>(in.I32()));
  }
  in.Fill(hdr.data() + kSubtypeOffset, kSubtypeSize);
  in.AddRecords(hdr, nHdr, kHdrRecordSize);
  std::vector<uint8_t> msg =
      RecordFileBytes((formats & 4) ? 128 : kTextRecordSize, kTextDataStart, kTextDataStart);
  in.AddRecords(msg, nMsg, kTextRecordSize);
  std::vector<uint8_t> mbr =
      RecordFileBytes(kMemberRecordSize, (formats & 2) ? 129 : kMemberDataStart, kMemberDataStart);
  in.Fill(mbr.data() + 12, 12);
  in.AddRecords(mbr, nMbr, kMemberRecordSize);
  g_board.Write("MSGS/GENERAL.HDR", hdr);
  g_board.Write("MSGS/GENERAL.MSG", msg);
  g_board.Write("MSGS/GENERAL.WMB", mbr);
  Handle& h = g_board.Handle();
  OpenSub(h, "GENERAL", true, true, true);
  if (!RepairSubboard(h, &Progress)) std::abort();  // nothing else holds the files
  CloseSub(h);
}

void RepairDirectory(kz_fuzz::Input& in, uint8_t formats) {
  const int nKz2 = in.U8() % 16, nEdf = in.U8() % 16;
  std::vector<uint8_t> kz2 = RecordFileBytes(kDirRecordSize, kDirDataStart, kDirDataStart);
  in.Fill(kz2.data() + kDirHeaderOffset, kDirHeaderBytes);
  in.AddRecords(kz2, nKz2, kDirRecordSize);
  std::vector<uint8_t> edf = RecordFileBytes((formats & 4) ? 128 : kDescRecordSize, kDescDataStart, kDescDataStart);
  in.AddRecords(edf, nEdf, kDescRecordSize);
  g_board.Write("DIRS/UPLOADS.KZ2", kz2);
  g_board.Write("DIRS/UPLOADS.EDF", edf);
  Handle& h = g_board.Handle();
  if (OpenDirByName(h, "UPLOADS", true)) {
    // Another format of NAME.EDF, written after the open, is refused.
    if (formats & 1) {
      edf = RecordFileBytes(kDescRecordSize, 140 + 256, kDescDataStart);
      g_board.Write("DIRS/UPLOADS.EDF", edf);
    }
    const bool repaired = RepairLibrary(h, &Progress);
    if (repaired == ((formats & 1) != 0)) std::abort();
  }
  CloseDir(h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_board.Generate("kz_fuzz_repair");
  if (!g_board.Load()) return 1;
  g_board.KeepOthers(
      [](const std::string& rel) { return rel.starts_with("MSGS/GENERAL.") || rel.starts_with("DIRS/UPLOADS."); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kz_fuzz::Input in(data, size);
  const uint8_t mode = in.U8();
  const uint8_t formats = in.U8();
  if (mode % 2 == 0)
    RepairArea(in, formats);
  else
    RepairDirectory(in, formats);
  if (!g_board.OthersUnchanged()) std::abort();
  return 0;
}
