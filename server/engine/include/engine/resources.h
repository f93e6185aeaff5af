// The twelve resource counters (0 files opened, 1 files closed, 2 sockets
// opened, 3 sockets closed, 4 POSTs begun, 5 POSTs ended, 6 threads started,
// 7 threads finished, 8 logins, 9 expiries, 10 and 11 never counted) and the
// count of connections refused with 502. Process-wide, zero at program start,
// never reset; safe to read and count from any thread.
#pragma once

#include <cstdint>

namespace lark::server {

enum Resource : int {
  kFilesOpened = 0,
  kFilesClosed = 1,
  kSocketsOpened = 2,
  kSocketsClosed = 3,
  kPostsBegun = 4,
  kPostsEnded = 5,
  kThreadsStarted = 6,
  kThreadsFinished = 7,
  kLogins = 8,
  kExpiries = 9,
};

inline constexpr int kResourceCount = 12;

// Adds 1 to counter n mod 128; numbers without a counter change nothing.
void CountResource(int n) noexcept;
// Counter n mod 128; 0 for numbers without a counter.
int32_t ResourceCount(int n) noexcept;

void CountRefused() noexcept;
int32_t RefusedCount() noexcept;

}  // namespace lark::server
