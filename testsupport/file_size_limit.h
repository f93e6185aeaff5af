// A write error on demand: while a FileSizeLimit lives, every write that
// would take a file of this process past `bytes` fails with EFBIG (the
// signal SIGXFSZ is ignored meanwhile). Restores both when it goes.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>

namespace lark::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  sighandler_t oldHandler_ = SIG_DFL;
};

// The same limit set on a running process of this user, or lifted
// (RLIM_INFINITY): a disk that fills up while a server runs. The process
// must have been started while a FileSizeLimit ignored SIGXFSZ, so that it
// ignores the signal too. False when the system refused.
inline bool LimitFileSizeOf(pid_t pid, rlim_t bytes) {
  rlimit limit{};
  if (::prlimit(pid, RLIMIT_FSIZE, nullptr, &limit) != 0) return false;
  limit.rlim_cur = std::min(bytes, limit.rlim_max);
  return ::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
}

}  // namespace lark::test
