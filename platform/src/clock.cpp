// The system's monotonic clock.
#include "platform/clock.h"

#include <time.h>

namespace lark::platform {

int64_t SteadyClock::NowMs() const {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Nanoseconds are truncated: 2 s and 999999999 ns give 2999 ms.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

SteadyClock& SteadyClock::Instance() {
  static SteadyClock clock;
  return clock;
}

}  // namespace lark::platform
