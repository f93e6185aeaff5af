// kznode: plays a board node writing beside the engine's threads, from its
// own process, through the engine core. Built for tests only. Lock-retry
// pauses are scaled down by 50 (real, short sleeps).
//   kznode downloads BOARD DIRECTORY FILE N
// Opens the directory, finds FILE and counts N downloads of it with
// UpdateFileCount. Prints "counted K" (calls that raised the count) and
// exits 0 when K = N.
//   kznode posts BOARD AREA N
// Opens the area and posts N messages from "NODE" to "ALL", message K
// (1..N) with subject "Node post K" and the lines of NodePostLines; every
// fourth replies to the node's previous post (by number). Prints "posted K
// last NUMBER" (successful posts, the number of the last one) and exits 0
// when K = N.
//   kznode stream BOARD AREA FIRST COUNT
// Posts COUNT messages numbered K = FIRST, FIRST + 1, ... as posts does
// (every fourth a reply to the previous one), kills the message posted two
// before after every third post, and trims the area after every post.
// Each call is reported once it answered, on its own flushed line: "posted
// NUMBER K", "kill NUMBER" before a kill and "killed NUMBER" after it,
// "trim" before a trim and "trimmed" after it; a refused post ends the run
// with "refused K" and exit 1. For tests that kill it at any moment.
//   kznode repair BOARD AREA
// Opens the area and repairs it as the engine's own check does (beside
// the process's other handles), printing each progress report as "TEXT
// PERCENT%" on its own flushed line, then "repaired" (exit 0) or
// "refused" (exit 1). For tests that kill a repair at any moment.
//   kznode halfpost BOARD AREA WRITE
// Posts node post 1, and ends the process with status 137, as a kill
// would, just before the post's WRITE-th write into AREA.HDR (1 the
// first). A post that ends before that write prints "posted" and exits 1.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kz/directory.h"
#include "kz/engine_lock.h"
#include "kz/file_backend.h"
#include "kz/io_state.h"
#include "kz/le_view.h"
#include "kz/maintenance.h"
#include "kz/msg_buffer.h"
#include "kz/posting.h"
#include "kz/shared_state.h"
#include "node_posts.h"

using namespace lark::kz;

namespace {

bool LoadBoard(const std::string& board) {
  std::string error;
  EngineLock lock;
  if (Shared().Load(board, "", "", &error)) return true;
  std::fprintf(stderr, "kznode: %s\n", error.c_str());
  return false;
}

int Downloads(const std::string& board, const std::string& dir, const std::string& file, int n) {
  if (!LoadBoard(board)) return 1;
  Handle* h = Handle::Create();
  if (!h || !OpenDirByName(*h, dir, false)) {
    std::fprintf(stderr, "kznode: cannot open %s\n", dir.c_str());
    return 1;
  }
  std::array<uint8_t, kDirRecordSize> rec{};
  int32_t record = Dsearch(*h, file, rec);
  int counted = 0;
  for (int i = 0; record != 0 && i < n; ++i) {
    // The buffer receives the record only when the count was raised.
    std::array<uint8_t, kDirRecordSize> out{};
    UpdateFileCount(*h, out, record);
    if (out[dirrec::kName] != 0) ++counted;
  }
  Handle::Free(h);
  std::printf("counted %d\n", counted);
  return counted == n ? 0 : 1;
}

Handle* OpenArea(const std::string& board, const std::string& area) {
  if (!LoadBoard(board)) return nullptr;
  Handle* h = Handle::Create();
  if (h && OpenSub(*h, area, true, true, true)) return h;
  std::fprintf(stderr, "kznode: cannot open %s\n", area.c_str());
  if (h) Handle::Free(h);
  return nullptr;
}

// Posts node post `k` (a reply to message `replyTo` when not 0): the new
// message's number, or 0 when refused.
int32_t PostOne(Handle& h, int k, int32_t replyTo) {
  std::array<uint8_t, kMsgHeaderSize> header{};
  ByteView v(header);
  v.SetPStr(msghdr::kFrom, msghdr::kNameField, "NODE");
  v.SetPStr(msghdr::kTo, msghdr::kNameField, "ALL");
  v.SetPStr(msghdr::kSubject, msghdr::kSubjectField, kz_node::NodePostSubject(k));
  // A date and time of its own for each post, so that ids rarely collide.
  v.SetU8(msghdr::kDate, 124);
  v.SetU8(msghdr::kDate + 1, 6);
  v.SetU8(msghdr::kDate + 2, static_cast<uint8_t>(1 + k / 60));
  v.SetU8(msghdr::kHour, 9);
  v.SetU8(msghdr::kMinute, static_cast<uint8_t>(k % 60));
  KzMsgBuffer msg;
  ClearMsg(msg);
  for (const std::string& line : kz_node::NodePostLines(k)) AddLine(msg, line);
  const bool posted = MsgPost(h, msg, header, replyTo != 0 ? -replyTo : 0, true, true, 0) != 0;
  DisposeMsg(msg);
  return posted ? ConstByteView(header).I32(msghdr::kNumber) : 0;
}

int Posts(const std::string& board, const std::string& area, int n) {
  Handle* h = OpenArea(board, area);
  if (!h) return 1;
  int posted = 0;
  int32_t last = 0;
  for (int k = 1; k <= n; ++k) {
    if (int32_t number = PostOne(*h, k, k % 4 == 0 ? last : 0)) {
      ++posted;
      last = number;
    }
  }
  Handle::Free(h);
  std::printf("posted %d last %d\n", posted, static_cast<int>(last));
  return posted == n ? 0 : 1;
}

void Report(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

int Stream(const std::string& board, const std::string& area, int first, int count) {
  Handle* h = OpenArea(board, area);
  if (!h) return 1;
  std::vector<int32_t> numbers;
  for (int k = first; k < first + count; ++k) {
    const int32_t number = PostOne(*h, k, k % 4 == 0 && !numbers.empty() ? numbers.back() : 0);
    if (number == 0) {
      Report("refused " + std::to_string(k));
      Handle::Free(h);
      return 1;
    }
    numbers.push_back(number);
    Report("posted " + std::to_string(number) + " " + std::to_string(k));
    if (k % 3 == 0 && numbers.size() > 2) {
      const int32_t victim = numbers[numbers.size() - 3];
      Report("kill " + std::to_string(victim));
      KillMsgId(*h, victim);
      Report("killed " + std::to_string(victim));
    }
    Report("trim");
    AutoTrim(*h);
    Report("trimmed");
  }
  Handle::Free(h);
  return 0;
}

void ReportProgress(const char* text, int32_t percent) { Report(std::string(text) + " " + std::to_string(percent) + "%"); }

int Repair(const std::string& board, const std::string& area) {
  Handle* h = OpenArea(board, area);
  if (!h) return 1;
  const bool repaired = RepairSubboardBesideOwnHandles(*h, &ReportProgress);
  Report(repaired ? "repaired" : "refused");
  Handle::Free(h);
  return repaired ? 0 : 1;
}

// A file whose writes are counted down: the process ends at the last.
class DyingFile final : public ForwardingFile {
 public:
  DyingFile(std::unique_ptr<IFile> inner, int& left) : ForwardingFile(std::move(inner)), left_(left) {}
  int WriteAt(int64_t pos, std::span<const uint8_t> data) override {
    if (--left_ == 0) ::_exit(137);
    return Inner().WriteAt(pos, data);
  }

 private:
  int& left_;
};

int HalfPost(const std::string& board, const std::string& area, int write) {
  static int left = 0;
  left = write;
  const std::string suffix = "/" + area + ".HDR";
  SetFileWrapperForTests([suffix](std::unique_ptr<IFile> f) -> std::unique_ptr<IFile> {
    if (!f->Path().ends_with(suffix)) return f;
    return std::make_unique<DyingFile>(std::move(f), left);
  });
  Handle* h = OpenArea(board, area);
  if (!h) return 1;
  PostOne(*h, 1, 0);
  Report("posted");
  Handle::Free(h);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  SetSleeper([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms / 50 + 1)); });
  SetSyncEnabled(false);
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (argc == 6 && mode == "downloads") return Downloads(argv[2], argv[3], argv[4], std::atoi(argv[5]));
  if (argc == 5 && mode == "posts") return Posts(argv[2], argv[3], std::atoi(argv[4]));
  if (argc == 6 && mode == "stream") return Stream(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  if (argc == 4 && mode == "repair") return Repair(argv[2], argv[3]);
  if (argc == 5 && mode == "halfpost") return HalfPost(argv[2], argv[3], std::atoi(argv[4]));
  std::fprintf(stderr,
               "usage: kznode downloads BOARD DIRECTORY FILE N\n"
               "       kznode posts BOARD AREA N\n"
               "       kznode stream BOARD AREA FIRST COUNT\n"
               "       kznode repair BOARD AREA\n"
               "       kznode halfpost BOARD AREA WRITE\n");
  return 2;
}
