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
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "kz/area_format.h"
#include "kz/dir_format.h"
#include "kz/directory.h"
#include "kz/dos_path.h"
#include "kz/engine_lock.h"
#include "kz/handle.h"
#include "kz/io_state.h"
#include "kz/maintenance.h"
#include "kz/message_area.h"
#include "kz/shared_state.h"
#include "kzgen/generator.h"

using namespace lark::kz;

namespace {

std::string g_dir;
Handle* g_handle = nullptr;
std::map<std::string, std::vector<uint8_t>> g_others;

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

// A record file: the header states `statedSize` and `statedStart`; the
// records lie at `dataStart` with `recordSize` bytes each.
std::vector<uint8_t> RecordFileBytes(uint16_t statedSize, int32_t statedStart, int32_t dataStart) {
  std::vector<uint8_t> b(static_cast<size_t>(dataStart), 0);
  StoreLe16(b.data(), 10);
  StoreLe16(b.data() + 2, statedSize);
  StoreLe32(b.data() + 4, static_cast<uint32_t>(statedStart));
  return b;
}

void AddRecords(Input& in, std::vector<uint8_t>& file, int count, size_t size) {
  size_t at = file.size();
  file.resize(at + static_cast<size_t>(count) * size);
  in.Fill(file.data() + at, static_cast<size_t>(count) * size);
}

void Write(const std::string& rel, const std::vector<uint8_t>& bytes) {
  std::ofstream out(g_dir + "/" + rel, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file of the data set but the ones the target replaces.
std::map<std::string, std::vector<uint8_t>> Others() {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(g_dir)) {
    if (!e.is_regular_file()) continue;
    std::string rel = std::filesystem::relative(e.path(), g_dir).string();
    if (rel.starts_with("MSGS/GENERAL.") || rel.starts_with("DIRS/UPLOADS.")) continue;
    out[rel] = Read(e.path());
  }
  return out;
}

void Progress(const char* text, int32_t percent) {
  if (text == nullptr || percent < 0 || percent > 100) std::abort();
}

struct DirRemover {
  ~DirRemover() {
    if (!g_dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(g_dir, ec);
    }
  }
} g_remover;

void RepairArea(Input& in, uint8_t formats) {
  const int nHdr = in.U8() % 16, nMsg = in.U8() % 16, nMbr = in.U8() % 16, nPatch = in.U8() % 16;
  std::vector<uint8_t> hdr =
      RecordFileBytes(kHdrRecordSize, (formats & 1) ? 140 : kHdrDataStart, kHdrDataStart);
  for (int i = 0; i < nPatch; ++i) {
    uint16_t entry = static_cast<uint16_t>((in.U8() | (in.U8() << 8)) % 2048);
    int32_t value = static_cast<int32_t>(in.U8() | (in.U8() << 8) | (in.U8() << 16) | (in.U8() << 24));
    StoreLe32(hdr.data() + kIndexOffset[0] + 4 * entry, static_cast<uint32_t>(value));
  }
  in.Fill(hdr.data() + kSubtypeOffset, kSubtypeSize);
  AddRecords(in, hdr, nHdr, kHdrRecordSize);
  std::vector<uint8_t> msg =
      RecordFileBytes((formats & 4) ? 128 : kTextRecordSize, kTextDataStart, kTextDataStart);
  AddRecords(in, msg, nMsg, kTextRecordSize);
  std::vector<uint8_t> mbr =
      RecordFileBytes(kMemberRecordSize, (formats & 2) ? 129 : kMemberDataStart, kMemberDataStart);
  in.Fill(mbr.data() + 12, 12);
  AddRecords(in, mbr, nMbr, kMemberRecordSize);
  Write("MSGS/GENERAL.HDR", hdr);
  Write("MSGS/GENERAL.MSG", msg);
  Write("MSGS/GENERAL.WMB", mbr);
  Handle& h = *g_handle;
  OpenSub(h, "GENERAL", true, true, true);
  if (!RepairSubboard(h, &Progress)) std::abort();  // nothing else holds the files
  CloseSub(h);
}

void RepairDirectory(Input& in, uint8_t formats) {
  const int nKz2 = in.U8() % 16, nEdf = in.U8() % 16;
  std::vector<uint8_t> kz2 = RecordFileBytes(kDirRecordSize, kDirDataStart, kDirDataStart);
  in.Fill(kz2.data() + kDirHeaderOffset, kDirHeaderBytes);
  AddRecords(in, kz2, nKz2, kDirRecordSize);
  std::vector<uint8_t> edf = RecordFileBytes((formats & 4) ? 128 : kDescRecordSize, kDescDataStart, kDescDataStart);
  AddRecords(in, edf, nEdf, kDescRecordSize);
  Write("DIRS/UPLOADS.KZ2", kz2);
  Write("DIRS/UPLOADS.EDF", edf);
  Handle& h = *g_handle;
  if (OpenDirByName(h, "UPLOADS", true)) {
    // Another format of NAME.EDF, written after the open, is refused.
    if (formats & 1) {
      edf = RecordFileBytes(kDescRecordSize, 140 + 256, kDescDataStart);
      Write("DIRS/UPLOADS.EDF", edf);
    }
    const bool repaired = RepairLibrary(h, &Progress);
    if (repaired == ((formats & 1) != 0)) std::abort();
  }
  CloseDir(h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetSleeper([](int) {});
  SetSyncEnabled(false);
  SetLogSink([](std::string_view) {});
  g_dir = "/tmp/kz_fuzz_repair_" + std::to_string(::getpid());
  kzgen::Options o;
  o.outDir = g_dir;
  std::string error;
  if (!kzgen::Generate(o, &error)) std::abort();
  ::setenv("KZDRIVES", ("K=" + g_dir).c_str(), 1);
  DriveMap::ReloadForTests();
  EngineLock lock;
  if (!Shared().Load(g_dir, "", "", &error)) std::abort();
  g_handle = Handle::Create();
  g_others = Others();
  return g_handle ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t mode = in.U8();
  const uint8_t formats = in.U8();
  if (mode % 2 == 0)
    RepairArea(in, formats);
  else
    RepairDirectory(in, formats);
  if (Others() != g_others) std::abort();
  return 0;
}
