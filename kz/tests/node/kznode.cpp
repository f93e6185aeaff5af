// kznode: plays a board node writing beside the engine's threads, from its
// own process, through the engine core. Built for tests only.
//   kznode downloads BOARD DIRECTORY FILE N
// Opens the directory, finds FILE and counts N downloads of it with
// UpdateFileCount. Lock-retry pauses are scaled down by 50 (real, short
// sleeps). Prints "counted K" (calls that raised the count) and exits 0
// when K = N.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "kz/directory.h"
#include "kz/engine_lock.h"
#include "kz/io_state.h"
#include "kz/shared_state.h"

using namespace lark::kz;

namespace {

int Downloads(const std::string& board, const std::string& dir, const std::string& file, int n) {
  std::string error;
  {
    EngineLock lock;
    if (!Shared().Load(board, "", "", &error)) {
      std::fprintf(stderr, "kznode: %s\n", error.c_str());
      return 1;
    }
  }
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

}  // namespace

int main(int argc, char** argv) {
  SetSleeper([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms / 50 + 1)); });
  SetSyncEnabled(false);
  if (argc == 6 && std::string_view(argv[1]) == "downloads")
    return Downloads(argv[2], argv[3], argv[4], std::atoi(argv[5]));
  std::fprintf(stderr, "usage: kznode downloads BOARD DIRECTORY FILE N\n");
  return 2;
}
