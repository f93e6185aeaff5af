// For work on the server's thread, which must never wait: while the object
// lives, the calling thread's current session answers at once
// (kRecordLocked) instead of waiting for another connection's write, and a
// cursor's record lock held by another is not tried again; then the
// engine's normal busy time-out and the cursor's retries apply again.
#pragma once

#include <chrono>

#include "dbe/dbe.h"

namespace lark::plugin {

inline constexpr std::chrono::milliseconds kNormalBusyTimeout{5000};

class SessionNoWait {
 public:
  SessionNoWait() noexcept;
  ~SessionNoWait();
  SessionNoWait(const SessionNoWait&) = delete;
  SessionNoWait& operator=(const SessionNoWait&) = delete;

  // True while an object lives on the calling thread.
  static bool Active() noexcept;

 private:
  dbe::Session* session_ = nullptr;
};

}  // namespace lark::plugin
