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
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kz/directory.h"
#include "kz/dos_path.h"
#include "kz/engine_lock.h"
#include "kz/handle.h"
#include "kz/io_state.h"
#include "kz/msg_buffer.h"
#include "kz/shared_state.h"
#include "kzgen/generator.h"

using namespace lark::kz;

namespace {

std::string g_dir;
Handle* g_handle = nullptr;
// Every other file of the data set: relative path -> bytes.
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

bool IsDirectoryFile(const std::string& rel) {
  return rel == "DIRS/UPLOADS.KZ2" || rel == "DIRS/UPLOADS.EDF";
}

// Reads a whole file into `out` in one read (the buffer is reused, so a run
// allocates nothing here); false when it cannot be read.
bool ReadWhole(const std::filesystem::path& path, std::vector<uint8_t>& out) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return false;
  out.resize(static_cast<size_t>(size));
  std::ifstream in(path, std::ios::binary);
  return in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size)).gcount() ==
         static_cast<std::streamsize>(size);
}

std::map<std::string, std::vector<uint8_t>> Others() {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(g_dir)) {
    if (!e.is_regular_file()) continue;
    std::string rel = std::filesystem::relative(e.path(), g_dir).string();
    if (IsDirectoryFile(rel)) continue;
    if (!ReadWhole(e.path(), out[rel])) std::abort();
  }
  return out;
}

// True when every other file of the data set is still there with the bytes
// it had, and no file was added.
bool OthersUnchanged() {
  static std::vector<uint8_t> bytes;
  size_t seen = 0;
  const size_t prefix = g_dir.size() + 1;
  for (const auto& e : std::filesystem::recursive_directory_iterator(g_dir)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = e.path().string().substr(prefix);
    if (IsDirectoryFile(rel)) continue;
    auto it = g_others.find(rel);
    if (it == g_others.end() || !ReadWhole(e.path(), bytes) || bytes != it->second) return false;
    ++seen;
  }
  return seen == g_others.size();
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
  g_dir = "/tmp/kz_fuzz_directory_" + std::to_string(::getpid());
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
  const int nDir = in.U8() % 8, nDesc = in.U8() % 8;
  std::vector<uint8_t> kz2 = RecordFileBytes(kDirRecordSize, kDirDataStart);
  in.Fill(kz2.data() + kDirHeaderOffset, kDirHeaderBytes);
  kz2.resize(kz2.size() + static_cast<size_t>(nDir) * kDirRecordSize);
  in.Fill(kz2.data() + kDirDataStart, static_cast<size_t>(nDir) * kDirRecordSize);
  std::vector<uint8_t> edf = RecordFileBytes(kDescRecordSize, kDescDataStart);
  edf.resize(edf.size() + static_cast<size_t>(nDesc) * kDescRecordSize);
  in.Fill(edf.data() + kDescDataStart, static_cast<size_t>(nDesc) * kDescRecordSize);
  Write("DIRS/UPLOADS.KZ2", kz2);
  Write("DIRS/UPLOADS.EDF", edf);

  Handle& h = *g_handle;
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
  if (!OthersUnchanged()) std::abort();
  return 0;
}
