// The template lock.
#include "weaver/template_lock.h"

#include <mutex>
#include <thread>

namespace lark::weaver {
namespace {

std::recursive_mutex& lock() {
  static std::recursive_mutex m;
  return m;
}

}  // namespace

void EnterTemplateLock() noexcept { lock().lock(); }
void LeaveTemplateLock() noexcept { lock().unlock(); }

// The probe runs on another thread because the mutex is recursive: try_lock on a thread that
// already holds it succeeds, which would wrongly report the lock as free.
bool TemplateLockIsFree() noexcept {
  bool free = false;
  std::thread probe([&] {
    if (lock().try_lock()) {
      free = true;
      lock().unlock();
    }
  });
  probe.join();
  return free;
}

}  // namespace lark::weaver
