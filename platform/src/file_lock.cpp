// Byte-range locks over fcntl's open-file-description locks.
#include "platform/file_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <thread>

namespace lark::platform {
namespace {

int Apply(int fd, int cmd, short type, int64_t start, int64_t length) noexcept {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;  // required by OFD locks
  for (;;) {
    if (::fcntl(fd, cmd, &fl) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

short TypeOf(LockKind kind) noexcept { return kind == LockKind::Shared ? F_RDLCK : F_WRLCK; }

}  // namespace

int TryLockRange(int fd, int64_t start, int64_t length, LockKind kind) noexcept {
  return Apply(fd, F_OFD_SETLK, TypeOf(kind), start, length);
}

int LockRangeWait(int fd, int64_t start, int64_t length, LockKind kind) noexcept {
  return Apply(fd, F_OFD_SETLKW, TypeOf(kind), start, length);
}

int LockRangeRetry(int fd, int64_t start, int64_t length, LockKind kind, int attempts,
                   std::chrono::milliseconds pause) noexcept {
  int rc = EAGAIN;
  for (int i = 0; i < attempts; ++i) {
    if (i > 0) std::this_thread::sleep_for(pause);
    rc = TryLockRange(fd, start, length, kind);
    if (rc != EAGAIN && rc != EACCES) return rc;
  }
  return rc;
}

int UnlockRange(int fd, int64_t start, int64_t length) noexcept {
  return Apply(fd, F_OFD_SETLK, F_UNLCK, start, length);
}

int TryLockRangeClassic(int fd, int64_t start, int64_t length, LockKind kind) noexcept {
  return Apply(fd, F_SETLK, TypeOf(kind), start, length);
}

int UnlockRangeClassic(int fd, int64_t start, int64_t length) noexcept {
  return Apply(fd, F_SETLK, F_UNLCK, start, length);
}

int ClassicLockHolder(int fd, int64_t start, int64_t length, LockKind kind) noexcept {
  struct flock fl = {};
  fl.l_type = TypeOf(kind);
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  if (::fcntl(fd, F_GETLK, &fl) != 0) return -1;
  if (fl.l_type == F_UNLCK) return 0;
  return fl.l_pid > 0 ? static_cast<int>(fl.l_pid) : -1;
}

}  // namespace lark::platform
