// The active-request counter.
#include "larkdb/request_counter.h"

namespace lark::larkdb {
namespace {

// count is the number of active requests, or -1 once a shutdown has taken effect.
struct Counter {
  std::mutex lock;
  int count = 0;
};

Counter& counter() {
  static Counter c;
  return c;
}

}  // namespace

std::mutex& CounterLock() { return counter().lock; }

void EnterRequest() {
  std::lock_guard guard(counter().lock);
  ++counter().count;
}

// The count never goes below 0, so a count of -1 left by a shutdown stays as it is.
void LeaveRequest() {
  std::lock_guard guard(counter().lock);
  if (counter().count > 0) --counter().count;
}

int ActiveRequestCount() {
  std::lock_guard guard(counter().lock);
  return counter().count;
}

void SetActiveRequestCount(int count) {
  std::lock_guard guard(counter().lock);
  counter().count = count;
}

// New requests are refused for as long as a shutdown holds the count at -1.
bool TryEnterRequest() {
  std::lock_guard guard(counter().lock);
  if (counter().count < 0) return false;
  ++counter().count;
  return true;
}

// A count of 1, such as the shutdown request itself, still passes; 2 or more refuses. Setting -1
// then makes every later TryEnterRequest fail.
bool TryShutDown() {
  std::lock_guard guard(counter().lock);
  if (counter().count >= 2) return false;
  counter().count = -1;
  return true;
}

}  // namespace lark::larkdb
