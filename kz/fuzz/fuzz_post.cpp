// libFuzzer target over posting, editing, killing and trimming in a message
// area built from fuzzer bytes: GENERAL's NAME.HDR, NAME.MSG and member file
// of a kzgen data set are replaced by small files made from the input (as
// in kz_fuzz_area), the area is opened and a list of MsgPost, KillMsgId
// and AutoTrim calls from the input runs on it. Nothing may crash or hang,
// write any file but the area's three, or delete any file outside the
// attachment folder.
//
// Input: the area as kz_fuzz_area reads it (counts of header, text and
// member records, index patches, the 128-byte area header, the records),
// then a count of operations and each operation: type, 32-bit parameter,
// flags, recipient, kind, attached name (missing bytes are 0).
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "kz/area_format.h"
#include "kz/dos_path.h"
#include "kz/engine_lock.h"
#include "kz/file_backend.h"
#include "kz/handle.h"
#include "kz/io_state.h"
#include "kz/msg_buffer.h"
#include "kz/posting.h"
#include "kz/shared_state.h"
#include "kzgen/generator.h"

using namespace lark::kz;
namespace fs = std::filesystem;

namespace {

std::string g_dir;
Handle* g_handle = nullptr;
std::set<std::string> g_kept;  // files that must survive every input

class Input {
 public:
  Input(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  uint8_t U8() { return at_ < n_ ? d_[at_++] : 0; }
  int32_t I32() { return static_cast<int32_t>(U8() | (U8() << 8) | (U8() << 16) | (static_cast<uint32_t>(U8()) << 24)); }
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

bool AreaFile(const std::string& path) {
  for (const char* f : {"/MSGS/GENERAL.HDR", "/MSGS/GENERAL.MSG", "/MSGS/GENERAL.WMB"})
    if (path.ends_with(f)) return true;
  return false;
}

// Aborts on a write to any file but the area's three.
class WriteGuard final : public ForwardingFile {
 public:
  explicit WriteGuard(std::unique_ptr<IFile> inner) : ForwardingFile(std::move(inner)), area_(AreaFile(Path())) {}
  int WriteAt(int64_t pos, std::span<const uint8_t> data) override {
    if (!area_) std::abort();
    return Inner().WriteAt(pos, data);
  }

 private:
  bool area_;
};

struct DirRemover {
  ~DirRemover() {
    if (!g_dir.empty()) {
      std::error_code ec;
      fs::remove_all(g_dir, ec);
    }
  }
} g_remover;

const char* const kNames[] = {"ALICE", "BOBBY", "NOBODY", "", "alice", "BOB"};
const char* const kAttach[] = {"", "NOTE.TXT", "..\\X.INI", "a.txt", "TRAP.TXT"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetSleeper([](int) {});
  SetSyncEnabled(false);
  SetLogSink([](std::string_view) {});
  SetMessageIdRandomForTests([] { return 7; });
  g_dir = "/tmp/kz_fuzz_post_" + std::to_string(::getpid());
  kzgen::Options o;
  o.outDir = g_dir;
  std::string error;
  if (!kzgen::Generate(o, &error)) std::abort();
  std::ofstream(g_dir + "/X.INI") << "outside the attachment folder\n";
  std::ofstream(g_dir + "/TRAP.TXT") << "in the board folder\n";
  for (const auto& e : fs::recursive_directory_iterator(g_dir)) {
    std::string p = e.path().string();
    if (e.is_regular_file() && !AreaFile(p) && p.find("/ATTACH/") == std::string::npos) g_kept.insert(p);
  }
  ::setenv("KZDRIVES", ("K=" + g_dir).c_str(), 1);
  DriveMap::ReloadForTests();
  SetFileWrapperForTests([](std::unique_ptr<IFile> f) -> std::unique_ptr<IFile> {
    return std::make_unique<WriteGuard>(std::move(f));
  });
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
    int32_t value = in.I32();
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
    const int ops = in.U8() % 9;
    for (int i = 0; i < ops; ++i) {
      const uint8_t type = in.U8() % 4;
      const int32_t param = in.I32();
      const uint8_t flags = in.U8();
      const char* to = kNames[in.U8() % std::size(kNames)];
      const uint8_t kind = in.U8() % 6;
      const char* attach = kAttach[in.U8() % std::size(kAttach)];
      switch (type) {
        case 0:
        case 1: {
          std::array<uint8_t, kMsgHeaderSize> header{};
          ByteView v(header);
          v.SetPStr(msghdr::kFrom, msghdr::kNameField, "FUZZ");
          v.SetPStr(msghdr::kTo, msghdr::kNameField, to);
          v.SetPStr(msghdr::kSubject, msghdr::kSubjectField, "Fuzzed");
          v.SetU8(msghdr::kKind, kind);
          v.SetPStr(msghdr::kAttach, msghdr::kAttachField, attach);
          v.SetU8(msghdr::kAttachKeep, flags & 8 ? 1 : 0);
          v.SetU8(msghdr::kKeep, flags & 16 ? 1 : 0);
          v.SetI32(msghdr::kId, param);
          KzMsgBuffer buffer;
          ClearMsg(buffer);
          for (int l = 0; l < (flags & 3); ++l) AddLine(buffer, "the line of the fuzzed message");
          MsgPost(h, buffer, header, type == 0 ? param : 0, flags & 4, flags & 32, type == 1 ? param % 64 : 0);
          DisposeMsg(buffer);
          break;
        }
        case 2:
          KillMsgId(h, param % 64);
          break;
        default:
          AutoTrim(h);
          break;
      }
    }
  }
  CloseSub(h);
  for (const std::string& p : g_kept)
    if (!fs::exists(p)) std::abort();
  return 0;
}
