// The calling thread's session without a busy wait, for a scope.
#include "pluginlib/session_no_wait.h"

namespace lark::plugin {

SessionNoWait::SessionNoWait() noexcept {
  if (dbe::GetCurrentSession(&session_) != dbe::kOk) session_ = nullptr;
  if (session_) dbe::SetBusyTimeout(session_, std::chrono::milliseconds(0));
}

SessionNoWait::~SessionNoWait() {
  if (session_) dbe::SetBusyTimeout(session_, kNormalBusyTimeout);
}

}  // namespace lark::plugin
