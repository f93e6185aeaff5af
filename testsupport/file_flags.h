// Files and folders that refuse changes, for the tests of what a program
// does when it cannot make, change or remove a file.
//
// A FileFlag sets the immutable flag (no change, no removal; in a folder
// nothing made or removed) or the append-only flag (in a folder files can
// be made but not removed) of a path while it lives and clears it when it
// goes, so that the temporary folder can be removed. The flags bite for
// every user, root included; setting them needs the right to (root) and a
// file system that keeps them: `error()` then says why not, for the test's
// skip message. Permissions (a mode of 000, a folder without write
// permission) bite only for users without the override of root:
// PermissionsBite() tells.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace lark::test {

class FileFlag {
 public:
  enum Kind { kImmutable, kAppendOnly };

  FileFlag(std::string path, Kind kind) : path_(std::move(path)), flag_(kind == kImmutable ? FS_IMMUTABLE_FL : FS_APPEND_FL) {
    set_ = Change(true);
  }
  ~FileFlag() {
    if (set_) Change(false);
  }
  FileFlag(const FileFlag&) = delete;
  FileFlag& operator=(const FileFlag&) = delete;

  bool ok() const { return set_; }
  const std::string& error() const { return error_; }

 private:
  bool Change(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return Fail("cannot open " + path_);
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | flag_) : (flags & ~flag_);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    const int error = errno;
    ::close(fd);
    if (!done) {
      errno = error;
      return Fail(std::string(on ? "cannot set" : "cannot clear") + " the flag of " + path_);
    }
    return true;
  }
  bool Fail(const std::string& what) {
    error_ = what + ": " + std::strerror(errno);
    return false;
  }

  std::string path_;
  int flag_;
  bool set_ = false;
  std::string error_;
};

// False when this process ignores file permissions (root).
inline bool PermissionsBite() { return ::geteuid() != 0; }

}  // namespace lark::test
