// The library's one global lock, held around number and text conversions,
// the hex escapes, date formatting, the filter compiler, field-to-text and
// the system template functions' file operations. Reentrant.
#pragma once

namespace lark::plugin {

void EnterGlobalLock() noexcept;
void LeaveGlobalLock() noexcept;

class GlobalLockGuard {
 public:
  GlobalLockGuard() noexcept { EnterGlobalLock(); }
  ~GlobalLockGuard() { LeaveGlobalLock(); }
  GlobalLockGuard(const GlobalLockGuard&) = delete;
  GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;
};

}  // namespace lark::plugin
