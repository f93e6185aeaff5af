// Whole-file work on plain files.
#include "platform/file_io.h"

#include "platform/paths.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lark::platform {

// Opening with O_NONBLOCK means a FIFO at the path cannot make the open wait for a writer. The
// descriptor is kept only when fstat shows a regular file. In every other case an empty descriptor
// comes back and *size is left untouched.
UniqueFd OpenRegularForReading(const std::string& path, int64_t* size) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return fd;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
  if (size) *size = static_cast<int64_t>(st.st_size);
  return fd;
}

// Returns false once the open file has been unlinked (its link count is 0), even though the
// descriptor still works. *size is written only when the result is true.
bool StillNamedRegular(int fd, int64_t* size) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink == 0) return false;
  if (size) *size = static_cast<int64_t>(st.st_size);
  return true;
}

// O_EXCL with O_NOFOLLOW refuses any existing entry, a symbolic link included. *taken then lets
// the caller tell a name already in use from other failures.
UniqueFd CreateExclusive(const std::string& path, unsigned mode, bool* taken) {
  if (taken) *taken = false;
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (!fd && errno == EEXIST && taken) *taken = true;
  return fd;
}

namespace {

// A descriptor of `path` opened with `flags` (never through a link), kept
// only for a regular file whose mode is then set to `mode`; *size gets the
// file's length.
UniqueFd OpenPlainForWriting(const std::string& path, int flags, unsigned mode, int64_t* size = nullptr) {
  // The open does not wait on a FIFO, and a link at the path makes the open fail rather than be
  // followed.
  UniqueFd fd(::open(path.c_str(), flags | O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, static_cast<mode_t>(mode)));
  if (!fd) return fd;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return UniqueFd();
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return UniqueFd();
  }
  // Only the permission and special bits are compared. A file the open just created got `mode`
  // minus the umask, so it is corrected here; an existing file of the right mode needs no fchmod.
  if ((st.st_mode & 07777) != mode && ::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) return UniqueFd();
  if (size) *size = static_cast<int64_t>(st.st_size);
  return fd;
}

// Cuts the file to nothing unless it is empty already: on ext4 a truncation
// to 0 makes the next close write the file's data out at once.
bool Empty(const UniqueFd& fd, int64_t size) { return size == 0 || ::ftruncate(fd.get(), 0) == 0; }

}  // namespace

// The mode is forced on an existing file as well as a new one, and every write lands at the
// current end.
UniqueFd OpenForAppend(const std::string& path, unsigned mode) {
  return OpenPlainForWriting(path, O_CREAT | O_APPEND, mode);
}

// Unlike the other writers, this follows links and accepts any file type.
UniqueFd OpenLogFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return fd;
  struct stat st;
  // Only a regular file this user owns that grants group or other bits is narrowed. For example,
  // 0644 becomes 0600 and 04755 becomes 04700. A failing fchmod is ignored.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
    ::fchmod(fd.get(), st.st_mode & 07700);
  return fd;
}

// This reads errno, so it must run straight after the failed open, before any other call changes
// errno.
bool OpenMayPassLater() noexcept {
  const int e = errno;
  return e == EWOULDBLOCK || e == EAGAIN || e == ETXTBSY || e == EBUSY;
}

UniqueFd CreateEmptied(const std::string& path, unsigned mode) {
  int64_t size = 0;
  UniqueFd fd = OpenPlainForWriting(path, O_CREAT, mode, &size);
  // When the truncation fails, the descriptor is closed and an empty one is returned.
  if (fd && !Empty(fd, size)) return UniqueFd();
  return fd;
}

bool EmptyExisting(const std::string& path, unsigned mode) {
  int64_t size = 0;
  // Without O_CREAT a missing path fails. The descriptor closes on return, so only the emptied
  // state remains.
  UniqueFd fd = OpenPlainForWriting(path, 0, mode, &size);
  return fd && Empty(fd, size);
}

long ReadSome(int fd, char* buf, std::size_t size) {
  for (;;) {
    // Only EINTR is retried. The result is the byte count, 0 at end of file, or -1 with errno
    // kept.
    ssize_t n = ::read(fd, buf, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take fewer bytes than asked, so the rest is sent again.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write that takes nothing would otherwise loop forever.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

int TruncateFile(int fd, int64_t size) {
  // Returns the errno value itself rather than -1, and 0 on success.
  while (::ftruncate(fd, static_cast<off_t>(size)) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

bool SyncFileAndFolder(int fd, const std::string& path) {
  if (::fsync(fd) != 0) return false;
  // Syncing the folder makes the file's entry durable, which matters for a name just created or
  // renamed.
  UniqueFd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir && ::fsync(dir.get()) == 0;
}

bool SetFileMode(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)) == 0; }

bool RenameToNewName(const std::string& from, const std::string& to, bool* taken) {
  if (taken) *taken = false;
  // RENAME_NOREPLACE fails with EEXIST instead of replacing `to`.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // No refusing rename here: a link takes the name only when it is free.
  if (errno == EINVAL || errno == ENOSYS) return RenameByLink(from, to, taken);
  if (errno == EEXIST && taken) *taken = true;
  return false;
}

bool RenameByLink(const std::string& from, const std::string& to, bool* taken) {
  if (taken) *taken = false;
  // link never replaces an existing name, and both names must be on one file system.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST && taken) *taken = true;
    return false;
  }
  if (::unlink(from.c_str()) == 0) return true;
  // The old name stays: the new one goes again, so the file is not left
  // under both.
  const int error = errno;
  ::unlink(to.c_str());
  // The caller sees why the old name could not go, not the cleanup's result.
  errno = error;
  return false;
}

bool FileExists(const std::string& path) {
  struct stat st;
  // stat follows links, so a dangling link counts as absent.
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

long ReadAt(int fd, char* buf, std::size_t size, int64_t offset) {
  for (;;) {
    ssize_t n = ::pread(fd, buf, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool WriteAt(int fd, std::string_view bytes, int64_t offset) {
  while (!bytes.empty()) {
    // pwrite leaves the descriptor's offset as it was. A partial write moves on: 10 bytes at 100
    // with 4 taken continues with 6 bytes at 104.
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp s;
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<int64_t>(st.st_size);
  // For example, 5 s and 250 ns give 5000000250.
  s.writeTimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.folder = S_ISDIR(st.st_mode);
  s.regular = S_ISREG(st.st_mode);
  return s;
}

}  // namespace lark::platform
