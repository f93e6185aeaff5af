// libFuzzer target over a message area built from fuzzer bytes: GENERAL's
// NAME.HDR, NAME.MSG and member file of a kzgen data set are replaced by
// small files made from the input (formats right, contents arbitrary), the
// area is opened on a handle and read through FindHeader, UnpackMsg,
// GetIAddress, SearchText and MSearch. Nothing may crash, hang or write.
//
// Input: counts of header, text and member records (each 0..7), a count of
// index patches, the patches (u16 entry of the 2048 bucket entries, i32
// record), the 128-byte area header, then the records; missing bytes are 0.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kz/area_format.h"
#include "kz/handle.h"
#include "kz/members.h"
#include "kz/message_area.h"
#include "kz/message_text.h"
#include "kz/msg_buffer.h"
#include "kz/text_units.h"
#include "fuzz_board.h"

using namespace lark::kz;

namespace {
kz_fuzz::Board g_board;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_board.Generate("kz_fuzz_area");
  return g_board.Load() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kz_fuzz::Input in(data, size);
  const kz_fuzz::AreaFiles area = kz_fuzz::AreaFromInput(in, 8);
  const int nHdr = area.headers, nMsg = area.texts, nMbr = area.members;
  const std::vector<uint8_t>& hdr = area.hdr;
  const std::vector<uint8_t>& mbr = area.mbr;
  g_board.WriteArea(area);

  Handle& h = g_board.Handle();
  if (OpenSub(h, "GENERAL", true, true, true)) {
    std::array<uint8_t, kMsgHeaderSize> out{};
    std::vector<int32_t> keys = {1, 2, 1024, -1, INT32_MIN, INT32_MAX, 0};
    for (int r = 1; r <= nHdr; ++r) {
      ConstByteView rec(hdr.data() + kHdrDataStart + static_cast<size_t>(r - 1) * kHdrRecordSize, kHdrRecordSize);
      keys.push_back(rec.I32(msghdr::kNumber));
      keys.push_back(rec.I32(msghdr::kId));
    }
    for (int32_t key : keys) {
      for (int32_t type : {kByNumber, kById}) {
        for (int32_t hint : {0, 1, nHdr, nHdr + 1}) {
          if (FindHeader(h, out, type, key, hint) != 0) SearchText(h, out, "THE");
        }
      }
    }
    for (int32_t first = 0; first <= nMsg + 1; ++first) {
      for (bool skip : {false, true}) {
        KzMsgBuffer buffer;
        ClearMsg(buffer);
        UnpackMsg(h, first, buffer, skip);
        if (buffer.count > KZ_MSG_MAX_LINES) std::abort();
        for (uint16_t i = 0; i < buffer.count; ++i)
          if (ShortStringText(buffer.lines[i]).size() > 255) std::abort();
        DisposeMsg(buffer);
      }
      if (GetIAddress(h, first).size() > 255) std::abort();
    }
    std::array<uint8_t, kMemberRecordSize> member{};
    for (int r = 1; r <= nMbr; ++r) {
      ConstByteView rec(mbr.data() + kMemberDataStart + static_cast<size_t>(r - 1) * kMemberRecordSize,
                        kMemberRecordSize);
      MSearch(h, rec.PStr(member::kName, member::kNameField), member);
    }
    MSearch(h, "ALICE", member);
  }
  CloseSub(h);
  if (g_board.Read("MSGS/GENERAL.HDR") != hdr || g_board.Read("MSGS/GENERAL.MSG") != area.msg ||
      g_board.Read("MSGS/GENERAL.WMB") != mbr)
    std::abort();
  return 0;
}
