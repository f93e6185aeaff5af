// The call scope: every core function that takes a handle runs inside one.
// Entering takes the engine's process-wide recursive mutex, switches
// byte-range locking on, has the handle's open record files take their
// record counts from their current sizes and notes the process I/O error
// counter and the count of failed writes. Leaving adds exactly 1 to the
// handle's public error counter when either changed meanwhile (a flush to
// disk that failed counts only in the second, so that the call's loops go
// on), then releases the mutex. Nested scopes on the same handle count
// once, at the outermost.
#pragma once

#include <cstdint>

#include "kz/engine_lock.h"
#include "kz/handle.h"

namespace lark::kz {

class CallScope {
 public:
  explicit CallScope(Handle& h);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  EngineLock lock_;
  Handle& h_;
};

}  // namespace lark::kz
