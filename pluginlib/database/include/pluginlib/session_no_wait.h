// For work on the server's thread, which must never wait: the calling
// thread's current session answers at once (kRecordLocked) instead of
// waiting for another connection's write, while the object lives; then
// the engine's normal busy time-out applies again.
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

 private:
  dbe::Session* session_ = nullptr;
};

}  // namespace lark::plugin
