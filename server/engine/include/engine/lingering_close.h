// Closing a connection without losing its reply to a reset: the sending
// side is shut down at once (the peer sees the end of the reply), then
// input is read and dropped until the peer closes or a short deadline
// passes, and only then is the descriptor closed. The connection's slot is
// free as soon as the descriptor is handed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "platform/clock.h"
#include "platform/event_loop.h"

namespace lark::server {

class LingeringClose {
 public:
  static constexpr int64_t kDeadlineMs = 2000;
  static constexpr std::size_t kMaxLingering = 256;

  LingeringClose(platform::EventLoop& loop, const platform::Clock& clock);
  ~LingeringClose();
  LingeringClose(const LingeringClose&) = delete;
  LingeringClose& operator=(const LingeringClose&) = delete;

  // Takes over `fd` (no longer watched as a socket): shuts down its sending
  // side and closes it once input has ended or the deadline passed.
  // Answers false when the close itself failed.
  bool Close(int fd);
  std::size_t Pending() const noexcept { return fds_.size(); }

 private:
  // Reads and drops what waits. True when input has ended (or failed).
  static bool Drain(int fd);
  void Finish(int fd);
  void Sweep();

  platform::EventLoop& loop_;
  const platform::Clock& clock_;
  std::map<int, int64_t> fds_;  // fd -> deadline
  int timer_ = 0;
};

}  // namespace lark::server
