// The call scope around every core function that takes a handle.
#include "kz/call_scope.h"

#include "kz/io_state.h"

namespace lark::kz {

CallScope::CallScope(Handle& h) : h_(h) {
  if (h_.scopeDepth++ > 0) return;
  SetLocking(true);
  // Noted first, so that a failing size query counts on the handle too.
  h_.scopeIoStart = IoErrorCount();
  try {
    h_.RefreshCounts();
  } catch (...) {
    // No destructor runs for a scope that failed to start.
    --h_.scopeDepth;
    throw;
  }
}

CallScope::~CallScope() {
  if (--h_.scopeDepth > 0) return;
  if (IoErrorCount() != h_.scopeIoStart) h_.AddCallFailure();
}

}  // namespace lark::kz
