// Closing an owned descriptor.
#include "platform/unique_fd.h"

#include <unistd.h>

namespace lark::platform {

void UniqueFd::reset(int fd) noexcept {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

}  // namespace lark::platform
