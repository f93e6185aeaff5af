// The instance's lock: its file's lock and its folder's.
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/file_lock.h"
#include "platform/paths.h"

namespace lark::platform {
namespace {

constexpr unsigned kLockFileMode = 0600;
// A start that meets another one under way (whose holder has not locked
// the folder yet, or whose file was replaced meanwhile) tries again.
constexpr int kRounds = 5;
constexpr auto kRoundPause = std::chrono::milliseconds(20);

bool HeldElsewhere(int rc) { return rc == EAGAIN || rc == EACCES || rc == EWOULDBLOCK; }

// True when `pid` is a process of this user (the owner of its /proc entry;
// a process this one may not see counts as another user's).
bool OfThisUser(pid_t pid) {
  struct stat st;
  const std::string entry = "/proc/" + std::to_string(pid);
  return ::stat(entry.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

// The processes of this user that hold the folder, this one only with
// `self`.
std::vector<pid_t> OwnHolders(int folderFd, bool self) {
  std::vector<pid_t> own;
  for (const pid_t pid : WholeLockHolders(folderFd))
    if ((self || pid != ::getpid()) && OfThisUser(pid)) own.push_back(pid);
  return own;
}

// True when `path` still names the file open on `fd`.
bool StillNamed(const std::string& path, int fd) {
  struct stat named, open;
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

std::string ErrorText(int err) { return std::strerror(err); }

}  // namespace

InstanceLock::InstanceLock(std::string_view folder) : file_(JoinPath(folder, kInstanceLockFile)) {
  for (int round = 0; round < kRounds; ++round) {
    if (round > 0) std::this_thread::sleep_for(kRoundPause);
    switch (TryOnce(folder)) {
      case Step::kHeld:
        held_ = true;
        return;
      case Step::kRefused:
        Release();
        return;
      case Step::kAgain:
        Release();
        break;
    }
  }
  error_ = "locked by a process that cannot be named; if no server runs on the instance, remove the file";
}

void InstanceLock::Release() noexcept {
  fileFd_.reset();
  folderFd_.reset();
  note_.clear();
}

InstanceLock::Step InstanceLock::TryOnce(std::string_view folder) {
  folderFd_.reset(::open(std::string(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderFd_) {
    error_ = ErrorText(errno);
    return Step::kRefused;
  }
  fileFd_.reset(::open(file_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLockFileMode));
  if (!fileFd_) {
    error_ = ErrorText(errno);
    return Step::kRefused;
  }
  struct stat st;
  if (::fstat(fileFd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error_ = "not a regular file";
    return Step::kRefused;
  }
  // Another user who owns the file may open it whatever its mode.
  if (st.st_uid != ::geteuid()) {
    error_ = "the file belongs to another user; remove it";
    return Step::kRefused;
  }
  if ((st.st_mode & 07777) != kLockFileMode && ::fchmod(fileFd_.get(), kLockFileMode) != 0) {
    error_ = ErrorText(errno);
    return Step::kRefused;
  }

  if (const int rc = TryLockRange(fileFd_.get(), 0, kToEndOfFile, LockKind::Exclusive); rc != 0) {
    if (!HeldElsewhere(rc)) {
      error_ = ErrorText(rc);
      return Step::kRefused;
    }
    if (const auto own = OwnHolders(folderFd_.get(), true); !own.empty()) {
      holder_ = own.front();
      return Step::kRefused;
    }
    // A server of an earlier build held the file with a process's lock.
    if (const int classic = ClassicLockHolder(fileFd_.get(), 0, kToEndOfFile, LockKind::Exclusive); classic > 0) {
      holder_ = classic;
      return Step::kRefused;
    }
    return Step::kAgain;
  }

  if (const int rc = TryLockWhole(folderFd_.get(), LockKind::Exclusive); rc != 0) {
    if (!HeldElsewhere(rc)) {
      note_ = "the folder cannot be locked (" + ErrorText(rc) + "): this server is guarded by " + file_ + " alone";
    } else if (const auto own = OwnHolders(folderFd_.get(), true); !own.empty()) {
      // The file was removed while that server ran, and made anew.
      holder_ = own.front();
      return Step::kRefused;
    } else if (TryLockWhole(folderFd_.get(), LockKind::Shared) == 0) {
      // Another start of this user may have looked at the same moment.
      if (!OwnHolders(folderFd_.get(), false).empty()) return Step::kAgain;
    } else {
      note_ = "another user's process holds the folder: this server is guarded by " + file_ + " alone";
    }
  }
  return StillNamed(file_, fileFd_.get()) ? Step::kHeld : Step::kAgain;
}

}  // namespace lark::platform
