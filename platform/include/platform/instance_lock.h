// The lock that makes one process the server of an instance (its program
// folder), held for as long as the InstanceLock lives and dropped by the
// kernel when the process ends, however it ends. It is two locks, both of
// which belong to an open file and not to the process (closing another
// descriptor of the file or the folder in the process drops neither):
//
// - an exclusive lock on the file "LARK.LCK" in the folder, mode 0600 (an
//   older, wider file of this user is narrowed): no other user can open
//   the file, so none can take or hold its lock;
// - a whole lock on the folder itself, which no removal of a file undoes: a
//   start that finds the file lock free (because the file was removed while
//   a server ran, and is made anew) is still refused while another process
//   of this user holds the folder. Any user who may read the folder can
//   lock it too; such a holder of another user is passed over (the file,
//   which he cannot open, decides), so he cannot keep the server from
//   starting. When he holds the folder exclusively, the server runs on the
//   file lock alone and Note() says so.
//
// The holder of a refused start is the process of this user that holds the
// folder, as the system lists it (/proc/locks); scripts/instance-server.sh
// finds a running server the same way. A child made by fork would share
// both locks: the server forks none, and the descriptors close on exec.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace lark::platform {

inline constexpr const char* kInstanceLockFile = "LARK.LCK";

class InstanceLock {
 public:
  // Tries, without waiting, to take the lock of `folder` (with or without
  // its trailing "/").
  explicit InstanceLock(std::string_view folder);
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when this process now holds the folder.
  bool Held() const noexcept { return held_; }
  // When not held: the process that holds the folder (0 when the lock
  // could not be asked for, or its holder cannot be named; Error() then
  // says why).
  pid_t Holder() const noexcept { return holder_; }
  const std::string& Error() const noexcept { return error_; }
  // When held: empty, or why the folder itself could not be locked.
  const std::string& Note() const noexcept { return note_; }
  // The lock file.
  const std::string& File() const noexcept { return file_; }

 private:
  enum class Step { kHeld, kRefused, kAgain };
  Step TryOnce(std::string_view folder);
  void Release() noexcept;

  std::string file_;
  UniqueFd fileFd_;
  UniqueFd folderFd_;
  bool held_ = false;
  pid_t holder_ = 0;
  std::string error_;
  std::string note_;
};

}  // namespace lark::platform
