// The POSIX file layer: pread/pwrite at absolute positions, fdatasync, and
// open-file-description locks through the platform layer.
#include "kz/file_backend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "kz/io_state.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/unique_fd.h"

namespace lark::kz {
namespace {

// When set by SetFileWrapperForTests, OpenHostFile passes every newly opened file through this
// wrapper.
FileWrapper g_wrapper;

class PosixFile final : public IFile {
 public:
  PosixFile(platform::UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  // Loops until `out` is full, continuing after short reads and EINTR. Reaching end of file before
  // that gives kErrReadPastEnd; other failures are mapped through MapErrno.
  int ReadAt(int64_t pos, std::span<uint8_t> out) override {
    size_t done = 0;
    while (done < out.size()) {
      ssize_t r = ::pread(fd_.get(), out.data() + done, out.size() - done,
                          static_cast<off_t>(pos + static_cast<int64_t>(done)));
      if (r < 0) {
        if (errno == EINTR) continue;
        return MapErrno(errno);
      }
      if (r == 0) return kErrReadPastEnd;
      done += static_cast<size_t>(r);
    }
    return 0;
  }

  // Loops over partial writes in the same way; a write that stores zero bytes gives
  // kErrShortWrite.
  int WriteAt(int64_t pos, std::span<const uint8_t> data) override {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t r = ::pwrite(fd_.get(), data.data() + done, data.size() - done,
                           static_cast<off_t>(pos + static_cast<int64_t>(done)));
      if (r < 0) {
        if (errno == EINTR) continue;
        return MapErrno(errno);
      }
      if (r == 0) return kErrShortWrite;
      done += static_cast<size_t>(r);
    }
    return 0;
  }

  int Size(int64_t& size) override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) return MapErrno(errno);
    size = st.st_size;
    return 0;
  }

  int Truncate(int64_t size) override {
    const int rc = platform::TruncateFile(fd_.get(), size);
    return rc == 0 ? 0 : MapErrno(rc);
  }

  int Sync() override { return ::fdatasync(fd_.get()) == 0 ? 0 : MapErrno(errno); }

  // The header lock covers bytes 0 to 11 and the whole-file lock runs to the end of file, both
  // exclusive and non-blocking.
  int TryLockHeader() override {
    return LockCode(platform::TryLockRange(fd_.get(), 0, 12, platform::LockKind::Exclusive));
  }
  int UnlockHeader() override { return LockCode(platform::UnlockRange(fd_.get(), 0, 12)); }
  int TryLockWhole() override {
    return LockCode(platform::TryLockRange(fd_.get(), 0, platform::kToEndOfFile,
                                           platform::LockKind::Exclusive));
  }

  int ModifiedTime(timespec& t) override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) return MapErrno(errno);
    t = st.st_mtim;
    return 0;
  }

  const std::string& Path() const override { return path_; }

  int Identity(FileIdentity& id) override { return DescriptorIdentity(fd_.get(), id); }

 private:
  static int LockCode(int rc) {
    if (rc == 0) return 0;
    // Answers for a lock held elsewhere become kErrLockViolation, which WithRetries pauses on. Any
    // other code is passed on unmapped.
    if (rc == EAGAIN || rc == EACCES || rc == EDEADLK) return kErrLockViolation;
    return rc;
  }

  platform::UniqueFd fd_;
  std::string path_;
};

}  // namespace

// This default looks up the path, which may name a different file than the one opened if it was
// renamed. PosixFile asks the open descriptor instead.
int IFile::Identity(FileIdentity& id) {
  struct stat st;
  if (::stat(Path().c_str(), &st) != 0) return MapErrno(errno);
  id = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

std::unique_ptr<IFile> OpenHostFile(const std::string& hostPath, OpenMode mode, int& error) {
  // Files are opened read-write with close-on-exec. kExisting adds no create flags, so a missing
  // file fails with its errno mapped.
  int flags = O_RDWR | O_CLOEXEC;
  if (mode == OpenMode::kCreateTruncate) flags |= O_CREAT | O_TRUNC;
  if (mode == OpenMode::kCreateNew) flags |= O_CREAT | O_EXCL;
  int fd;
  do {
    fd = ::open(hostPath.c_str(), flags, static_cast<mode_t>(kDataFileMode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = MapErrno(errno);
    return nullptr;
  }
  // Only regular files are data files.
  struct stat st;
  // Anything but a regular file is closed again and reported as error 5.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = 5;
    return nullptr;
  }
  // Whatever the creation mask allows. A file emptied in place that
  // belongs to another user of the group keeps its mode (fchmod fails).
  if (mode != OpenMode::kExisting && (st.st_mode & 07777) != kDataFileMode)
    (void)::fchmod(fd, static_cast<mode_t>(kDataFileMode));
  error = 0;
  // The error is cleared before the file is returned; the test wrapper, if any, is applied last.
  std::unique_ptr<IFile> f = std::make_unique<PosixFile>(platform::UniqueFd(fd), hostPath);
  if (g_wrapper) f = g_wrapper(std::move(f));
  return f;
}

namespace {

// Clears the last error, then repeats `op`, counting each failed attempt. A read past end is tried
// once more, but only on the first pass. kErrAccess pauses 9 ticks per attempt and continues while
// attempts <= 120, so it gets up to 121 calls. kErrLockViolation pauses once and gives up. Only
// the final failing code is recorded.
template <typename Op>
int WithRetries(Op op) {
  SetLastIoError(0);
  int attempts = 0;
  bool firstPass = true;
  int rc = 0;
  for (;;) {
    rc = op();
    if (rc != 0) CountIoAttempt();
    if (rc == kErrReadPastEnd && firstPass) {
      firstPass = false;
      continue;
    }
    firstPass = false;
    if (rc == kErrAccess || rc == kErrLockViolation) {
      PauseTicks(9);
      ++attempts;
      if (rc == kErrAccess && attempts <= 120) continue;
    }
    break;
  }
  if (rc != 0) RecordIoFailure(rc);
  return rc;
}

}  // namespace

int ReadWithRetries(IFile& f, int64_t pos, std::span<uint8_t> out) {
  // The buffer is zeroed first, so a failed read leaves zeros. A negative position is logged and
  // fails without touching the file; since it is not an access error it is not retried.
  std::fill(out.begin(), out.end(), uint8_t{0});
  const int rc = WithRetries([&] {
    if (pos < 0) {
      LogLine("Error " + std::to_string(kErrNegativeSeek) + " on file " + f.Path());
      return kErrNegativeSeek;
    }
    return f.ReadAt(pos, out);
  });
  if (rc != 0) CountReadFailure();
  return rc;
}

int WriteWithRetries(IFile& f, int64_t pos, std::span<const uint8_t> data) {
  const int rc = WithRetries([&] { return pos < 0 ? kErrNegativeSeek : f.WriteAt(pos, data); });
  if (rc != 0) CountWriteFailure();
  return rc;
}

void SetFileWrapperForTests(FileWrapper wrap) { g_wrapper = std::move(wrap); }

int GetFileTime(const std::string& hostPath, timespec& t) {
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0) return MapErrno(errno);
  t = st.st_mtim;
  return 0;
}

// Only the modification time is set; UTIME_OMIT leaves the access time as it is.
int SetFileTime(const std::string& hostPath, const timespec& t) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = t;
  return ::utimensat(AT_FDCWD, hostPath.c_str(), times, 0) == 0 ? 0 : MapErrno(errno);
}

int HostFileIdentity(const std::string& hostPath, FileIdentity& id) {
  struct stat st;
  // Follows symbolic links, so the identity is that of the file they lead to.
  if (::stat(hostPath.c_str(), &st) != 0) return MapErrno(errno);
  id = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

bool HostFileExists(const std::string& hostPath) {
  struct stat st;
  // A name that leads to anything but a regular file counts as absent.
  return ::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Opens a marker with `flags` (never through a symbolic link), and keeps it
// only as a regular file: an empty descriptor with `error` (an errno, or
// kNotRegularFile) otherwise.
platform::UniqueFd OpenRegularMarker(const std::string& hostPath, int flags, int& error) {
  int fd;
  do {
    // O_NOFOLLOW makes the open fail when the last component is a symbolic link.
    fd = ::open(hostPath.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(kDataFileMode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return {};
  }
  // Owned before the check, so the descriptor is closed when a non-regular file is refused.
  platform::UniqueFd owned(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = kNotRegularFile;
    return {};
  }
  return owned;
}

}  // namespace

platform::UniqueFd OpenLockFile(const std::string& hostPath, bool& created, int& error) {
  created = false;
  error = 0;
  // Creation is tried first with O_EXCL, so `created` is true only for the opener that made the
  // marker. If it already exists (EEXIST), the existing file is opened instead; any other failure
  // returns empty with `error` set.
  for (bool create : {true, false}) {
    platform::UniqueFd fd = OpenRegularMarker(hostPath, O_RDWR | (create ? O_CREAT | O_EXCL : 0), error);
    if (fd) {
      created = create;
      return fd;
    }
    if (!create || error != EEXIST) return {};
    error = 0;
  }
  return {};
}

platform::UniqueFd OpenLockFileToLook(const std::string& hostPath, int& error) {
  error = 0;
  // O_NONBLOCK keeps the open from waiting when the name is a FIFO, and such a marker is then
  // refused as not regular.
  return OpenRegularMarker(hostPath, O_RDONLY | O_NONBLOCK, error);
}

NameStamp StampOfName(const std::string& hostPath) {
  struct stat st;
  NameStamp s;
  // lstat describes a symbolic link itself rather than its target; a name that cannot be looked up
  // gives a stamp with `present` false.
  if (::lstat(hostPath.c_str(), &st) != 0) return s;
  s.present = true;
  s.id = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  // The change time is taken in nanoseconds; for example, 2 s and 5 ns give 2000000005.
  s.changeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

int DescriptorIdentity(int fd, FileIdentity& id) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return MapErrno(errno);
  id = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

}  // namespace lark::kz
