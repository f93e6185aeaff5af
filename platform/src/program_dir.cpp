// The program folder: the override variable, else the folder of the
// executable as the kernel names it. A relative override is made absolute
// against the current folder the first time it is asked for, and that answer
// stays, so a later change of the current folder does not move it.
#include "platform/program_dir.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace lark::platform {
namespace {

struct Resolved {
  std::mutex lock;
  std::string setting;  // the variable's text the answer was made from
  std::string dir;      // its absolute form with a trailing "/"
};

Resolved& Cache() {
  static Resolved cache;
  return cache;
}

std::string Absolute(const std::string& setting) {
  std::string dir = setting;
  if (dir.front() != '/') {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec) dir = (cwd / setting).string();
  }
  if (dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

std::string ProgramDir() {
  if (const char* env = std::getenv(kProgramDirEnv); env && *env) {
    Resolved& cache = Cache();
    std::lock_guard hold(cache.lock);
    // A process that sets another folder (a test) gets that one; the same
    // setting always answers what it answered first.
    if (cache.dir.empty() || cache.setting != env) {
      cache.setting = env;
      cache.dir = Absolute(cache.setting);
    }
    return cache.dir;
  }
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string exe(buf, static_cast<size_t>(n));
  auto slash = exe.rfind('/');
  return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}

}  // namespace lark::platform
