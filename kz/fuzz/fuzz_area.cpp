// libFuzzer target over a message area built from fuzzer bytes: GENERAL's
// NAME.HDR, NAME.MSG and member file of a kzgen data set are replaced by
// small files made from the input (formats right, contents arbitrary), the
// area is opened on a handle and read through FindHeader, UnpackMsg,
// GetIAddress, SearchText and MSearch. Nothing may crash, hang or write.
//
// Input: counts of header, text and member records (each 0..7), a count of
// index patches, the patches (u16 entry of the 2048 bucket entries, i32
// record), the 128-byte area header, then the records; missing bytes are 0.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kz/area_format.h"
#include "kz/dos_path.h"
#include "kz/engine_lock.h"
#include "kz/handle.h"
#include "kz/io_state.h"
#include "kz/members.h"
#include "kz/message_area.h"
#include "kz/message_text.h"
#include "kz/msg_buffer.h"
#include "kz/shared_state.h"
#include "kz/text_units.h"
#include "kzgen/generator.h"

using namespace lark::kz;

namespace {

std::string g_dir;
Handle* g_handle = nullptr;

class Input {
 public:
  Input(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  uint8_t U8() { return at_ < n_ ? d_[at_++] : 0; }
  void Fill(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = U8();
  }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t at_ = 0;
};

std::vector<uint8_t> RecordFileBytes(uint16_t recordSize, int32_t dataStart) {
  std::vector<uint8_t> b(static_cast<size_t>(dataStart), 0);
  StoreLe16(b.data(), 10);
  StoreLe16(b.data() + 2, recordSize);
  StoreLe32(b.data() + 4, static_cast<uint32_t>(dataStart));
  return b;
}

void Write(const std::string& rel, const std::vector<uint8_t>& bytes) {
  std::ofstream out(g_dir + "/" + rel, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Read(const std::string& rel) {
  std::ifstream in(g_dir + "/" + rel, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct DirRemover {
  ~DirRemover() {
    if (!g_dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(g_dir, ec);
    }
  }
} g_remover;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetSleeper([](int) {});
  SetSyncEnabled(false);
  SetLogSink([](std::string_view) {});
  g_dir = "/tmp/kz_fuzz_area_" + std::to_string(::getpid());
  kzgen::Options o;
  o.outDir = g_dir;
  std::string error;
  if (!kzgen::Generate(o, &error)) std::abort();
  ::setenv("KZDRIVES", ("K=" + g_dir).c_str(), 1);
  DriveMap::ReloadForTests();
  EngineLock lock;
  if (!Shared().Load(g_dir, "", "", &error)) std::abort();
  g_handle = Handle::Create();
  return g_handle ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const int nHdr = in.U8() % 8, nMsg = in.U8() % 8, nMbr = in.U8() % 8, nPatch = in.U8() % 16;

  std::vector<uint8_t> hdr = RecordFileBytes(kHdrRecordSize, kHdrDataStart);
  for (int i = 0; i < nPatch; ++i) {
    uint16_t entry = static_cast<uint16_t>((in.U8() | (in.U8() << 8)) % 2048);
    int32_t value = static_cast<int32_t>(in.U8() | (in.U8() << 8) | (in.U8() << 16) | (in.U8() << 24));
    StoreLe32(hdr.data() + kIndexOffset[0] + 4 * entry, static_cast<uint32_t>(value));
  }
  in.Fill(hdr.data() + kSubtypeOffset, kSubtypeSize);
  hdr.resize(hdr.size() + static_cast<size_t>(nHdr) * kHdrRecordSize);
  in.Fill(hdr.data() + kHdrDataStart, static_cast<size_t>(nHdr) * kHdrRecordSize);

  std::vector<uint8_t> msg = RecordFileBytes(kTextRecordSize, kTextDataStart);
  msg.resize(msg.size() + static_cast<size_t>(nMsg) * kTextRecordSize);
  in.Fill(msg.data() + kTextDataStart, static_cast<size_t>(nMsg) * kTextRecordSize);

  std::vector<uint8_t> mbr = RecordFileBytes(kMemberRecordSize, kMemberDataStart);
  in.Fill(mbr.data() + 12, 12);  // the tree header
  mbr.resize(mbr.size() + static_cast<size_t>(nMbr) * kMemberRecordSize);
  in.Fill(mbr.data() + kMemberDataStart, static_cast<size_t>(nMbr) * kMemberRecordSize);

  Write("MSGS/GENERAL.HDR", hdr);
  Write("MSGS/GENERAL.MSG", msg);
  Write("MSGS/GENERAL.WMB", mbr);

  Handle& h = *g_handle;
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
  if (Read("MSGS/GENERAL.HDR") != hdr || Read("MSGS/GENERAL.MSG") != msg || Read("MSGS/GENERAL.WMB") != mbr)
    std::abort();
  return 0;
}
