// Open descriptors of other processes, found under /proc/PID/fd.
#include "platform/open_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace lark::platform {
namespace {

// The process id a /proc entry names, or 0 for anything else.
pid_t ProcessId(std::string_view name) {
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  return ec == std::errc() && end == name.data() + name.size() ? pid : 0;
}

}  // namespace

bool OtherProcessHasOpen(const std::string& path) {
  struct stat target{};
  if (::stat(path.c_str(), &target) != 0) return false;
  namespace fs = std::filesystem;
  const pid_t self = ::getpid();
  std::error_code ec;
  for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
    const pid_t pid = ProcessId(proc->path().filename().native());
    if (pid == 0 || pid == self) continue;
    std::error_code fdError;
    for (fs::directory_iterator fd(proc->path() / "fd", fdError); !fdError && fd != end; fd.increment(fdError)) {
      // stat() follows the descriptor's link to the open file itself, also
      // when its name was removed or is reached by another path.
      struct stat st{};
      if (::stat(fd->path().c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
        return true;
    }
  }
  return false;
}

}  // namespace lark::platform
