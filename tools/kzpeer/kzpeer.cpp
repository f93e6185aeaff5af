// kzpeer: holds bytes 0..11 of a record file, or keeps files open, the way
// a board node does, to test the engine against another process.
//   kzpeer lock FILE SECONDS [--classic]
// Prints "locked" once it holds the lock (exit status 1 when it cannot
// have it), then keeps it until SECONDS have passed or its standard input
// gives a line or ends, unlocks, prints "released" and exits 0.
//   kzpeer repeat FILE HOLD_MS EVERY_MS [--classic]
// Prints "started", then every EVERY_MS milliseconds takes the lock (trying
// again each millisecond while another holds it) and keeps it HOLD_MS
// milliseconds, until its standard input gives a line or ends; then prints
// "holds N" (how many times it held the lock) and exits 0.
//   kzpeer open FILE...
// Opens every FILE without a lock, as a board node holds its files between
// calls, prints "opened" (exit status 1 when one cannot be opened), keeps
// them open until its standard input gives a line or ends, then closes
// them, prints "closed" and exits 0.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/file_lock.h"
#include "platform/unique_fd.h"

using namespace lark::platform;

namespace {

bool StopAsked(int waitMs) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, waitMs) > 0;
}

int Repeat(int fd, int holdMs, int everyMs, bool classic) {
  std::fprintf(stdout, "started\n");
  std::fflush(stdout);
  long holds = 0;
  for (;;) {
    auto start = std::chrono::steady_clock::now();
    int rc;
    while ((rc = classic ? TryLockRangeClassic(fd, 0, 12, LockKind::Exclusive)
                         : TryLockRange(fd, 0, 12, LockKind::Exclusive)) != 0) {
      if (StopAsked(1)) {
        std::fprintf(stdout, "holds %ld\n", holds);
        return 0;
      }
    }
    ++holds;
    bool stop = StopAsked(holdMs);
    if (classic)
      UnlockRangeClassic(fd, 0, 12);
    else
      UnlockRange(fd, 0, 12);
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    int rest = everyMs - static_cast<int>(spent.count());
    if (stop || StopAsked(rest > 0 ? rest : 0)) break;
  }
  std::fprintf(stdout, "holds %ld\n", holds);
  return 0;
}

int HoldOpen(int count, char** files) {
  std::vector<UniqueFd> open;
  for (int i = 0; i < count; ++i) {
    open.emplace_back(::open(files[i], O_RDWR | O_CLOEXEC));
    if (!open.back()) {
      std::perror("kzpeer: open");
      return 1;
    }
  }
  std::fprintf(stdout, "opened\n");
  std::fflush(stdout);
  while (!StopAsked(-1)) {
  }
  open.clear();
  std::fprintf(stdout, "closed\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "repeat" && argc >= 5) {
    UniqueFd fd(::open(argv[2], O_RDWR | O_CLOEXEC));
    if (!fd) {
      std::perror("kzpeer: open");
      return 1;
    }
    bool classic = argc > 5 && std::string_view(argv[5]) == "--classic";
    return Repeat(fd.get(), std::atoi(argv[3]), std::atoi(argv[4]), classic);
  }
  if (mode == "open" && argc >= 3) return HoldOpen(argc - 2, argv + 2);
  if (argc < 4 || mode != "lock") {
    std::fprintf(stderr, "usage: kzpeer lock FILE SECONDS [--classic]\n"
                         "       kzpeer repeat FILE HOLD_MS EVERY_MS [--classic]\n"
                         "       kzpeer open FILE...\n");
    return 2;
  }
  bool classic = argc > 4 && std::string_view(argv[4]) == "--classic";
  int seconds = std::atoi(argv[3]);
  UniqueFd fd(::open(argv[2], O_RDWR | O_CLOEXEC));
  if (!fd) {
    std::perror("kzpeer: open");
    return 1;
  }
  int rc = classic ? TryLockRangeClassic(fd.get(), 0, 12, LockKind::Exclusive)
                   : TryLockRange(fd.get(), 0, 12, LockKind::Exclusive);
  if (rc != 0) {
    std::fprintf(stdout, "busy\n");
    return 1;
  }
  std::fprintf(stdout, "locked\n");
  std::fflush(stdout);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) break;  // a line, the end of input, or an error: release
  }
  if (classic)
    UnlockRangeClassic(fd.get(), 0, 12);
  else
    UnlockRange(fd.get(), 0, 12);
  std::fprintf(stdout, "released\n");
  std::fflush(stdout);
  return 0;
}
