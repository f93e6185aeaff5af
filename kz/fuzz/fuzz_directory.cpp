// libFuzzer target over a file directory built from fuzzer bytes: UPLOADS's
// NAME.KZ2 and NAME.EDF of a kzgen data set are replaced by small files
// made from the input (formats right, contents arbitrary), the directory is
// opened on a handle and worked through Dsearch, ReadDir, GetDescription,
// SearchDescription, NewFile and KillFile (without deleting disk files).
// Nothing may crash or hang, and nothing but the directory's two files may
// change.
//
// Input: counts of file and description records (each 0..7), the 256-byte
// directory header, the file records, the description records; missing
// bytes are 0.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kz/directory.h"
#include "kz/handle.h"
#include "kz/msg_buffer.h"
#include "fuzz_board.h"

using namespace lark::kz;

namespace {
kz_fuzz::Board g_board;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_board.Generate("kz_fuzz_directory");
  if (!g_board.Load()) return 1;
  g_board.KeepOthers([](const std::string& rel) { return rel == "DIRS/UPLOADS.KZ2" || rel == "DIRS/UPLOADS.EDF"; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kz_fuzz::Input in(data, size);
  const int nDir = in.U8() % 8, nDesc = in.U8() % 8;
  std::vector<uint8_t> kz2 = kz_fuzz::RecordFileBytes(kDirRecordSize, kDirDataStart);
  in.Fill(kz2.data() + kDirHeaderOffset, kDirHeaderBytes);
  in.AddRecords(kz2, nDir, kDirRecordSize);
  std::vector<uint8_t> edf = kz_fuzz::RecordFileBytes(kDescRecordSize, kDescDataStart);
  in.AddRecords(edf, nDesc, kDescRecordSize);
  g_board.Write("DIRS/UPLOADS.KZ2", kz2);
  g_board.Write("DIRS/UPLOADS.EDF", edf);

  Handle& h = g_board.Handle();
  if (OpenDirByName(h, "UPLOADS", true)) {
    std::vector<std::string> names = {"ALPHA.ZIP", "NEW.ZIP", "ZZZ.ZIP", "", "AAAAAAAAAAAAAAAA"};
    for (int r = 1; r <= nDir; ++r) {
      ConstByteView rec(kz2.data() + kDirDataStart + static_cast<size_t>(r - 1) * kDirRecordSize, kDirRecordSize);
      names.emplace_back(rec.PStr(dirrec::kName, dirrec::kNameField));
    }
    std::array<uint8_t, kDirRecordSize> rec{};
    for (int32_t r = 0; r <= nDir + 1; ++r) {
      if (ReadDir(h, rec, r)) {
        KzMsgBuffer msg;
        ClearMsg(msg);
        GetDescription(h, ConstByteView(rec).I32(dirrec::kDescription), msg);
        if (msg.count > KZ_MSG_MAX_LINES) std::abort();
        DisposeMsg(msg);
        SearchDescription(h, rec, "THE");
        if (FilePath(h, rec).size() > 255) std::abort();
      }
    }
    for (int32_t first = 0; first <= nDesc + 1; ++first) {
      KzMsgBuffer msg;
      ClearMsg(msg);
      GetDescription(h, first, msg);
      DisposeMsg(msg);
    }
    for (const std::string& name : names) Dsearch(h, name, rec);
    KzMsgBuffer desc;
    ClearMsg(desc);
    AddLine(desc, "the new file and its description");
    for (const char* name : {"NEW.ZIP", "ALPHA.ZIP"}) {
      std::array<uint8_t, kDirRecordSize> mine{};
      ByteView v(mine);
      v.SetPStr(dirrec::kName, dirrec::kNameField, name);
      v.SetU8(dirrec::kDate, in.U8());
      v.SetU8(dirrec::kDate + 1, in.U8());
      v.SetU8(dirrec::kDate + 2, in.U8());
      v.SetU8(dirrec::kInAltPath, in.U8() & 1);
      v.SetPStr(dirrec::kAltPath, dirrec::kAltPathField, "K:\\ALT\\FULL\\");
      NewFile(h, mine, &desc);
    }
    DisposeMsg(desc);
    for (const std::string& name : names) KillFile(h, name, false);
    UpdateFileCount(h, rec, 1);
  }
  CloseDir(h);
  if (!g_board.OthersUnchanged()) std::abort();
  return 0;
}
