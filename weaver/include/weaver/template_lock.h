// The process-wide template lock of `$entercritical` and `$leavecritical`:
// one reentrant lock for all pages of all connections. A run counts its
// holds and releases every one left at its end.
#pragma once

namespace lark::weaver {

void EnterTemplateLock() noexcept;
void LeaveTemplateLock() noexcept;
// Tests: true when another thread could take the lock now.
bool TemplateLockIsFree() noexcept;

}  // namespace lark::weaver
