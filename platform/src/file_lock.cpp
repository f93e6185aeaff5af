// Byte-range locks over fcntl's open-file-description locks.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace lark::platform {
namespace {

// Returns 0 or the errno value. A signal does not end a wait, because the request is simply made
// again. A length of 0 reaches to the end of the file, however far it grows.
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

// A read lock needs a descriptor open for reading and a write lock one open for writing.
short TypeOf(LockKind kind) noexcept { return kind == LockKind::Shared ? F_RDLCK : F_WRLCK; }

// The next blank-separated field of a /proc/locks line.
std::string_view NextField(std::string_view& line) {
  // From "  12: FLOCK" this returns "12:" and leaves " FLOCK" in `line`.
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const std::size_t end = line.find(' ');
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return field;
}

// A field of digits in `base`; false for anything else.
bool NumberField(std::string_view text, int base, unsigned long long* out) {
  if (text.empty()) return false;
  // The whole text must be digits. For example, "12x" or "-3" gives false.
  const auto r = std::from_chars(text.data(), text.data() + text.size(), *out, base);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// How a "MAJOR:MINOR:INODE" of /proc/locks (hexadecimal device numbers, a
// decimal inode) names a file: the same device and inode, the same inode
// alone (a file system whose files report another device than the one the
// list shows, such as a subvolume), or another file.
enum class Naming { kExact, kInode, kOther };

Naming Names(std::string_view id, const struct stat& st) {
  const std::size_t first = id.find(':');
  // With no first colon, the search starts at npos and finds nothing.
  const std::size_t second = id.find(':', first == std::string_view::npos ? first : first + 1);
  if (second == std::string_view::npos) return Naming::kOther;
  unsigned long long major = 0, minor = 0, inode = 0;
  if (!NumberField(id.substr(0, first), 16, &major) || !NumberField(id.substr(first + 1, second - first - 1), 16, &minor) ||
      !NumberField(id.substr(second + 1), 10, &inode) || inode != st.st_ino)
    return Naming::kOther;
  // For example, "fd:01:5678" names a file on device 253:1 with inode 5678 exactly.
  return major == ::major(st.st_dev) && minor == ::minor(st.st_dev) ? Naming::kExact : Naming::kInode;
}

}  // namespace

int TryLockRange(int fd, int64_t start, int64_t length, LockKind kind) noexcept {
  // Locks of an open file description belong to that open. A second open in this same process
  // conflicts with it, and closing some other descriptor of the file leaves it in place.
  return Apply(fd, F_OFD_SETLK, TypeOf(kind), start, length);
}

int LockRangeWait(int fd, int64_t start, int64_t length, LockKind kind) noexcept {
  return Apply(fd, F_OFD_SETLKW, TypeOf(kind), start, length);
}

int LockRangeRetry(int fd, int64_t start, int64_t length, LockKind kind, int attempts,
                   std::chrono::milliseconds pause) noexcept {
  int rc = EAGAIN;
  // Only a lock held elsewhere (EAGAIN, EACCES) is tried again. Three attempts sleep twice, and
  // zero attempts give EAGAIN without trying.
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
  // Process-owned locks never conflict within this process and are dropped when it closes any
  // descriptor of the file.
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
  // F_GETLK reports the first conflicting lock, or F_UNLCK when there is none.
  if (fl.l_type == F_UNLCK) return 0;
  // An open-file-description lock reports no process, so -1 comes back.
  return fl.l_pid > 0 ? static_cast<int>(fl.l_pid) : -1;
}

int TryLockWhole(int fd, LockKind kind) noexcept {
  // flock locks the whole file apart from fcntl ranges. LOCK_NB turns a wait into EWOULDBLOCK.
  const int op = (kind == LockKind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  for (;;) {
    if (::flock(fd, op) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

std::vector<pid_t> WholeLockHolders(int fd) {
  std::vector<pid_t> holders, sameInode;
  struct stat st;
  if (::fstat(fd, &st) != 0) return holders;
  std::ifstream locks("/proc/locks");
  std::string text;
  // A line: "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a request
  // that waits has "->" after the number.
  while (std::getline(locks, text)) {
    std::string_view line = text;
    NextField(line);
    const std::string_view kind = NextField(line);
    // A waiting request's "->" takes this field's place, so waiters are skipped.
    if (kind != "FLOCK") continue;
    // This skips the mode and the access fields.
    NextField(line);
    NextField(line);
    unsigned long long pid = 0;
    // Lines without a process number are passed over.
    if (!NumberField(NextField(line), 10, &pid) || pid == 0) continue;
    switch (Names(NextField(line), st)) {
      case Naming::kExact:
        holders.push_back(static_cast<pid_t>(pid));
        break;
      case Naming::kInode:
        sameInode.push_back(static_cast<pid_t>(pid));
        break;
      case Naming::kOther:
        break;
    }
  }
  // Matches by inode alone count only when no line names the device exactly. A failed fstat or an
  // unreadable list gives an empty result.
  return holders.empty() ? sameInode : holders;
}

}  // namespace lark::platform
