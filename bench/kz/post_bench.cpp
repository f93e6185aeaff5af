// Posting against raw file I/O: posts N messages (five lines each, every
// fourth a reply to an earlier one) into the empty area LOCAL of a fresh
// kzgen data set, recording every read, write and sync the file layer
// makes; then replays those operations (same files, offsets and sizes) as
// plain pread, pwrite and fdatasync calls on a second fresh copy. Prints
// microseconds per post for both and their ratio (target: at most 2).
//   kz_post_bench [POSTS]   (default 10000; KZ_NOSYNC=1 turns syncing off)
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kz/area_format.h"
#include "kz/dos_path.h"
#include "kz/engine_lock.h"
#include "kz/file_backend.h"
#include "kz/handle.h"
#include "kz/io_state.h"
#include "kz/le_view.h"
#include "kz/message_area.h"
#include "kz/msg_buffer.h"
#include "kz/posting.h"
#include "kz/shared_state.h"
#include "file_log.h"
#include "kzgen/generator.h"

using namespace lark::kz;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kz_bench::FileLog;
using kz_bench::Op;
using kz_bench::RecordingFile;
using kz_bench::Replay;

namespace {

// Each call builds a fresh data set, so the engine run and the replay each start from identical
// files.
bool MakeSet(const std::string& dir) {
  kzgen::Options o;
  o.outDir = dir;
  std::string error;
  if (!kzgen::Generate(o, &error)) {
    std::fprintf(stderr, "kzgen: %s\n", error.c_str());
    return false;
  }
  return true;
}

double PostAll(const std::string& dir, int posts, FileLog& log) {
  ::setenv("KZDRIVES", ("K=" + dir).c_str(), 1);
  DriveMap::ReloadForTests();
  // From here on, every file the engine opens is wrapped so its reads, writes and syncs go into
  // `log`.
  SetFileWrapperForTests([&log](std::unique_ptr<IFile> f) -> std::unique_ptr<IFile> {
    return std::make_unique<RecordingFile>(std::move(f), log);
  });
  std::string error;
  {
    // The engine lock is held only while the shared state loads. The scope releases it before
    // posting starts.
    EngineLock lock;
    if (!Shared().Load(dir, "", "", &error)) {
      std::fprintf(stderr, "load: %s\n", error.c_str());
      std::exit(1);
    }
  }
  Handle* h = Handle::Create();
  if (!h || !OpenSub(*h, "LOCAL", true, true, true)) {
    std::fprintf(stderr, "cannot open LOCAL\n");
    std::exit(1);
  }
  // One five-line body is built once and posted every time.
  KzMsgBuffer msg;
  ClearMsg(msg);
  for (int l = 1; l <= 5; ++l)
    AddLine(msg, "Line " + std::to_string(l) + " of a message of the benchmark, with some words in it.");
  std::vector<int32_t> ids;
  uint32_t seed = 12345;
  // Recording starts here, so the log holds exactly the operations of the timed loop, which is
  // what Replay repeats.
  log.on = true;
  auto start = Clock::now();
  for (int i = 0; i < posts; ++i) {
    std::array<uint8_t, kMsgHeaderSize> hdr{};
    ByteView v(hdr);
    v.SetPStr(msghdr::kFrom, msghdr::kNameField, "BENCH");
    v.SetPStr(msghdr::kTo, msghdr::kNameField, "ALL");
    v.SetPStr(msghdr::kSubject, msghdr::kSubjectField, "Benchmark message");
    // Each post is one minute after the one before; for example, i=61 gives hour 1, minute 1.
    v.SetU8(msghdr::kHour, static_cast<uint8_t>(i / 60 % 24));
    v.SetU8(msghdr::kMinute, static_cast<uint8_t>(i % 60));
    v.SetU8(msghdr::kDate, 124);
    v.SetU8(msghdr::kDate + 1, static_cast<uint8_t>(1 + i / 1440 % 12));
    v.SetU8(msghdr::kDate + 2, static_cast<uint8_t>(1 + i / 17280 % 28));
    int32_t parent = 0;
    // Posts 3, 7, 11, … reply to an earlier post picked by a fixed-seed linear congruential step.
    // This gives the same thread shape on every run.
    if (i % 4 == 3 && !ids.empty()) {
      seed = seed * 1103515245u + 12345u;
      parent = ids[(seed >> 8) % ids.size()];
    }
    if (MsgPost(*h, msg, hdr, parent, true, true, 0) == 0) {
      std::fprintf(stderr, "post %d failed\n", i);
      std::exit(1);
    }
    // The new message's id is read back from the header after MsgPost, so later replies can name
    // it as their parent.
    ids.push_back(v.I32(msghdr::kId));
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Recording stops before cleanup, so disposal and freeing add no operations to the replay.
  log.on = false;
  DisposeMsg(msg);
  Handle::Free(h);
  SetFileWrapperForTests(nullptr);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument makes atoi answer 0, which ends with the usage message.
  const int posts = argc > 1 ? std::atoi(argv[1]) : 10000;
  if (posts <= 0) {
    std::fprintf(stderr, "usage: kz_post_bench [POSTS]\n");
    return 2;
  }
  SetLogSink([](std::string_view) {});
  // The process id in the folder name keeps runs that happen at the same time apart.
  const std::string root = (fs::temp_directory_path() / ("kz_post_bench_" + std::to_string(::getpid()))).string();
  const std::string engineSet = root + "/engine", rawSet = root + "/raw";
  if (!MakeSet(engineSet) || !MakeSet(rawSet)) return 1;
  FileLog log;
  // Paths are recorded relative to the engine's set, so Replay opens the same files under the raw
  // set.
  log.root = engineSet;
  double engine = PostAll(engineSet, posts, log);
  double raw = Replay(rawSet, log);
  const std::size_t reads = log.Count(Op::kRead), writes = log.Count(Op::kWrite), syncs = log.Count(Op::kSync);
  // For example, 10 000 posts in 0.5 s give 50 µs per post.
  const double engineUs = engine * 1e6 / posts, rawUs = raw * 1e6 / posts;
  std::printf("posts: %d (five lines each, every fourth a reply)\n", posts);
  std::printf("file operations per post: %.2f reads, %.2f writes, %.2f syncs\n", double(reads) / posts,
              double(writes) / posts, double(syncs) / posts);
  std::printf("engine: %.2f us per post\n", engineUs);
  std::printf("raw replay: %.2f us per post\n", rawUs);
  std::printf("ratio: %.2f (target at most 2)\n", rawUs > 0 ? engineUs / rawUs : 0.0);
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing at exit.
  fs::remove_all(root, ec);
  return 0;
}
