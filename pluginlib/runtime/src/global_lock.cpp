// The library's global lock: one reentrant mutex per module copy.
#include "pluginlib/global_lock.h"

#include <mutex>

namespace lark::plugin {
namespace {

std::recursive_mutex& lock() {
  static std::recursive_mutex m;
  return m;
}

}  // namespace

void EnterGlobalLock() noexcept { lock().lock(); }
void LeaveGlobalLock() noexcept { lock().unlock(); }

}  // namespace lark::plugin
