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
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "kz/area_format.h"
#include "kz/file_backend.h"
#include "kz/handle.h"
#include "kz/io_state.h"
#include "kz/msg_buffer.h"
#include "kz/posting.h"
#include "fuzz_board.h"

using namespace lark::kz;
namespace fs = std::filesystem;

namespace {

kz_fuzz::Board g_board;
std::set<std::string> g_kept;  // files that must survive every input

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

const char* const kNames[] = {"ALICE", "BOBBY", "NOBODY", "", "alice", "BOB"};
const char* const kAttach[] = {"", "NOTE.TXT", "..\\X.INI", "a.txt", "TRAP.TXT"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_board.Generate("kz_fuzz_post");
  SetMessageIdRandomForTests([] { return 7; });
  const std::string& dir = g_board.Dir();
  std::ofstream(dir + "/X.INI") << "outside the attachment folder\n";
  std::ofstream(dir + "/TRAP.TXT") << "in the board folder\n";
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string p = e.path().string();
    if (e.is_regular_file() && !AreaFile(p) && p.find("/ATTACH/") == std::string::npos) g_kept.insert(p);
  }
  SetFileWrapperForTests([](std::unique_ptr<IFile> f) -> std::unique_ptr<IFile> {
    return std::make_unique<WriteGuard>(std::move(f));
  });
  return g_board.Load() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kz_fuzz::Input in(data, size);
  g_board.WriteArea(kz_fuzz::AreaFromInput(in, 8));

  Handle& h = g_board.Handle();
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
