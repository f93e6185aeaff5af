// Reading against raw file I/O: reads every message of the area BIG of a
// fresh kzgen data set (N messages, five lines each) in random order
// through the engine's exports (FindHeader by number, UnpackMsg,
// DisposeMsg), recording every read the file layer makes; then replays
// those reads (same files, offsets and sizes) as plain pread calls. Done
// twice: without a hint record, and with the header's record as the hint.
// Prints microseconds per message for both and their ratio (target: at most
// 2).
//   kz_read_bench [MESSAGES]   (default 10000)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kz/dos_path.h"
#include "kz/file_backend.h"
#include "kz/io_state.h"
#include "kz_api.h"
#include "file_log.h"
#include "kzgen/generator.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kz_bench::FileLog;
using kz_bench::Op;
using kz_bench::RecordingFile;
using kz_bench::Replay;

namespace {

struct ShortString {
  explicit ShortString(const std::string& text) {
    bytes[0] = static_cast<uint8_t>(std::min<std::size_t>(text.size(), 255));
    std::copy_n(text.begin(), bytes[0], bytes.begin() + 1);
  }
  std::array<uint8_t, 256> bytes{};
  operator const uint8_t*() const { return bytes.data(); }
};

// Reads every message in `order`; answers the seconds taken. `records`
// receives each header's record (the hints of the second pass) or gives
// them.
double ReadAll(HandleRec* h, const std::vector<int32_t>& order, std::map<int32_t, int32_t>& records, bool hinted,
               FileLog& log) {
  // Each pass starts with the area opened afresh (empty caches).
  if (OpenSub(h, ShortString("BIG"), 1, 1, 0) != 1) {
    std::fprintf(stderr, "cannot open BIG\n");
    std::exit(1);
  }
  MsgBuffer msg;
  ClearMsg(&msg);
  std::size_t lines = 0;
  log.ops.clear();
  log.on = true;
  auto start = Clock::now();
  for (int32_t number : order) {
    uint8_t header[KZ_MSGHEADER_SIZE];
    int32_t record = FindHeader(h, header, KZ_BY_NUMBER, number, hinted ? records[number] : 0);
    if (record == 0) {
      std::fprintf(stderr, "message %d not found\n", number);
      std::exit(1);
    }
    if (!hinted) records[number] = record;
    UnpackMsg(h, kz_get_i32(header, KZ_MSGHDR_TEXT), &msg, 0);
    lines += msg.count;
    DisposeMsg(&msg);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  log.on = false;
  if (lines != order.size() * 5) {
    std::fprintf(stderr, "read %zu lines, expected %zu\n", lines, order.size() * 5);
    std::exit(1);
  }
  return seconds;
}

void Report(const char* what, int n, double engine, double raw, std::size_t reads) {
  const double engineUs = engine * 1e6 / n, rawUs = raw * 1e6 / n;
  std::printf("%s: %.2f reads per message\n", what, double(reads) / n);
  std::printf("  engine: %.2f us per message\n", engineUs);
  std::printf("  raw replay: %.2f us per message\n", rawUs);
  std::printf("  ratio: %.2f (target at most 2)\n", rawUs > 0 ? engineUs / rawUs : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  if (n <= 0) {
    std::fprintf(stderr, "usage: kz_read_bench [MESSAGES]\n");
    return 2;
  }
  lark::kz::SetLogSink([](std::string_view) {});
  const std::string dir = (fs::temp_directory_path() / ("kz_read_bench_" + std::to_string(::getpid()))).string();
  kzgen::Options o;
  o.outDir = dir;
  o.bigMessages = n;
  std::string error;
  if (!kzgen::Generate(o, &error)) {
    std::fprintf(stderr, "kzgen: %s\n", error.c_str());
    return 1;
  }
  ::setenv("KZDRIVES", ("K=" + dir).c_str(), 1);
  lark::kz::DriveMap::ReloadForTests();
  FileLog log;
  log.root = dir;
  lark::kz::SetFileWrapperForTests([&log](std::unique_ptr<lark::kz::IFile> f) -> std::unique_ptr<lark::kz::IFile> {
    return std::make_unique<RecordingFile>(std::move(f), log);
  });
  HandleRec* h = TallowbrookInit(ShortString(dir), ShortString(""), ShortString(""), nullptr);
  if (!h) {
    std::fprintf(stderr, "TallowbrookInit failed\n");
    return 1;
  }
  std::vector<int32_t> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i + 1;
  std::shuffle(order.begin(), order.end(), std::mt19937(20240101));

  std::printf("messages: %d of the area BIG, five lines each, read in random order\n", n);
  std::map<int32_t, int32_t> records;
  for (bool hinted : {false, true}) {
    double engine = ReadAll(h, order, records, hinted, log);
    double raw = Replay(dir, log);
    Report(hinted ? "with the hint record" : "without a hint", n, engine, raw, log.Count(Op::kRead));
  }
  TallowbrookDone(h);
  lark::kz::SetFileWrapperForTests(nullptr);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
