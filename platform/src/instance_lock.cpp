// The instance's lock over the classic record locks of file_lock.
#include "platform/instance_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "platform/file_lock.h"
#include "platform/paths.h"

namespace lark::platform {

InstanceLock::InstanceLock(std::string_view folder) : file_(JoinPath(folder, kInstanceLockFile)) {
  fd_.reset(::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd_) {
    error_ = std::strerror(errno);
    return;
  }
  // The holder may end between the refusal and the question: ask again.
  for (int round = 0; round < 3; ++round) {
    const int rc = TryLockRangeClassic(fd_.get(), 0, kToEndOfFile, LockKind::Exclusive);
    if (rc == 0) {
      held_ = true;
      return;
    }
    if (rc != EAGAIN && rc != EACCES) {
      error_ = std::strerror(rc);
      fd_.reset();
      return;
    }
    const int holder = ClassicLockHolder(fd_.get(), 0, kToEndOfFile, LockKind::Exclusive);
    if (holder > 0) {
      holder_ = holder;
      fd_.reset();
      return;
    }
    if (holder < 0) break;
  }
  error_ = "held by a process that cannot be named";
  fd_.reset();
}

}  // namespace lark::platform
