// The active-request counter: the export calls in progress, 0 after load,
// -1 once the plug-in has been shut down (every export then refuses until
// the server unloads the library). All under one lock, so that an export's
// test for a shut-down plug-in and its entry are one step.
#pragma once

#include <mutex>

namespace lark::larkdb {

void EnterRequest();
// Nothing on a shut-down plug-in (the counter stays -1).
void LeaveRequest();
int ActiveRequestCount();
void SetActiveRequestCount(int count);

// Enters unless the plug-in is shut down; answers whether it entered.
bool TryEnterRequest();
// Shuts the counter (-1) unless two or more requests are active (the
// caller counts itself); answers whether it did.
bool TryShutDown();

// The counter's lock (the shutdown page's Unload flag is set under it).
std::mutex& CounterLock();

// Leaves at the end of the scope unless Keep() was called.
class RequestScope {
 public:
  RequestScope() = default;
  ~RequestScope() {
    if (!kept_) LeaveRequest();
  }
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;
  void Keep() noexcept { kept_ = true; }

 private:
  bool kept_ = false;
};

}  // namespace lark::larkdb
