// The calling thread's session without a busy wait, for a scope.
#include "pluginlib/session_no_wait.h"

namespace lark::plugin {
namespace {

thread_local int tl_depth = 0;  // the objects living on this thread

}  // namespace

SessionNoWait::SessionNoWait() noexcept {
  ++tl_depth;
  if (dbe::GetCurrentSession(&session_) != dbe::kOk) session_ = nullptr;
  if (session_) dbe::SetBusyTimeout(session_, std::chrono::milliseconds(0));
}

SessionNoWait::~SessionNoWait() {
  if (session_) dbe::SetBusyTimeout(session_, kNormalBusyTimeout);
  --tl_depth;
}

bool SessionNoWait::Active() noexcept { return tl_depth > 0; }

}  // namespace lark::plugin
