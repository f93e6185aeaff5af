// The call scope around every core function that takes a handle.
#include "kz/call_scope.h"

#include "kz/io_state.h"

namespace lark::kz {

CallScope::CallScope(Handle& h) : h_(h) {
  if (h_.scopeDepth++ > 0) return;
  SetLocking(true);
  h_.scopeIoStart = IoErrorCount();
  h_.scopeWriteStart = WriteFailureCount();
  // Sizes are asked at first use within the call, so a failing size query
  // counts on the handle too.
  h_.MarkCountsStale();
}

CallScope::~CallScope() {
  if (--h_.scopeDepth > 0) return;
  if (IoErrorCount() != h_.scopeIoStart || WriteFailureCount() != h_.scopeWriteStart) h_.AddCallFailure();
}

}  // namespace lark::kz
