// The program folder: the override variable, else the folder of the
// executable as the kernel names it.
#include "platform/program_dir.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace lark::platform {

std::string ProgramDir() {
  if (const char* env = std::getenv(kProgramDirEnv); env && *env) {
    std::string dir = env;
    if (dir.back() != '/') dir += '/';
    return dir;
  }
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string exe(buf, static_cast<size_t>(n));
  auto slash = exe.rfind('/');
  return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}

}  // namespace lark::platform
