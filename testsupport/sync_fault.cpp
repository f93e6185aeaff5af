// Preloaded (LD_PRELOAD) into a server a test starts, never into a program
// an operator runs: while the file that the environment's LARK_SYNC_FAULT
// names holds a text, every flush to disk (fsync, fdatasync) of a file
// whose path contains that text fails with EIO, as on a failing disk.
// Every other flush goes to the system.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lark/module.h"

namespace {

bool FlushFails(int fd) {
  const char* control = std::getenv("LARK_SYNC_FAULT");
  if (control == nullptr || *control == '\0') return false;
  char text[256];
  const int c = ::open(control, O_RDONLY | O_CLOEXEC);
  if (c < 0) return false;
  const ssize_t n = ::read(c, text, sizeof text - 1);
  ::close(c);
  if (n <= 0) return false;
  text[n] = '\0';
  if (char* end = std::strchr(text, '\n')) *end = '\0';
  if (text[0] == '\0') return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t m = ::readlink(link, path, sizeof path - 1);
  if (m <= 0) return false;
  path[m] = '\0';
  return std::strstr(path, text) != nullptr;
}

int Flush(long call, int fd) {
  if (FlushFails(fd)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(call, fd));
}

}  // namespace

LARK_EXPORT int fdatasync(int fd) { return Flush(SYS_fdatasync, fd); }
LARK_EXPORT int fsync(int fd) { return Flush(SYS_fsync, fd); }
