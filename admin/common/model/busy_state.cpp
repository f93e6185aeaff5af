// The busy state and its deferred close.
#include "admin/common/model/busy_state.h"

namespace lark::admin {

BusyState::Scope::Scope(BusyState& state) : state_(state) {
  // The observer is told only when the depth goes from 0 to 1, so nested scopes report busy once.
  if (state_.depth_++ == 0 && state_.observer_) state_.observer_(true);
}

BusyState::Scope::~Scope() {
  // Idle is reported only when the outermost scope ends.
  if (--state_.depth_ == 0 && state_.observer_) state_.observer_(false);
}

bool BusyState::AllowClose() {
  if (!Busy()) return true;
  closeWaiting_ = true;
  return false;
}

// Clearing the mark makes a second call return false until another close is refused.
bool BusyState::TakeDeferredClose() {
  if (Busy() || !closeWaiting_) return false;
  closeWaiting_ = false;
  return true;
}

}  // namespace lark::admin
