// The lock that makes one process the server of an instance (its program
// folder): a write lock on the whole file "LARK.LCK" in the folder, held for
// as long as the InstanceLock lives and dropped by the kernel when the
// process ends, however it ends. It is a classic, process-owned record lock
// because the kernel then tells a refused process which process holds it,
// and a child made by fork does not inherit it. The file is created once
// and never written or removed. The holding process must not open the file
// any other way: closing any descriptor of it drops a classic lock.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace lark::platform {

inline constexpr const char* kInstanceLockFile = "LARK.LCK";

class InstanceLock {
 public:
  // Tries once, without waiting, to take the lock of `folder` (with or
  // without its trailing "/").
  explicit InstanceLock(std::string_view folder);
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when this process now holds the folder.
  bool Held() const noexcept { return held_; }
  // When not held: the process that holds the folder (0 when the lock
  // could not be asked for; Error() then says why).
  pid_t Holder() const noexcept { return holder_; }
  const std::string& Error() const noexcept { return error_; }
  // The lock file.
  const std::string& File() const noexcept { return file_; }

 private:
  std::string file_;
  UniqueFd fd_;
  bool held_ = false;
  pid_t holder_ = 0;
  std::string error_;
};

}  // namespace lark::platform
