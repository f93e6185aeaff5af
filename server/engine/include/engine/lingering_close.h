// Closing a connection without losing its reply to a reset. A settled
// connection (its whole request read, no body to come) with no input
// waiting is closed at once, since the peer has nothing more to send and a
// close with nothing unread ends the reply in order; so is one whose input
// has ended and been read whole. Whether input waits is asked with a read,
// unless the caller knows it: a settled connection whose last read took
// less than it asked for (the kernel held no more) and that sent nothing
// beyond its request is closed without that read. (Bytes that arrive
// between that last read and the close are answered with a reset, as any
// that arrive after a close are: such a client sends more than it asked
// for.) Any other has its sending side shut down
// at once (the peer sees the end of the reply), then input is read and
// dropped until the peer closes or a short deadline passes, and only then
// is the descriptor closed. The connection's slot is free as soon as the
// descriptor is handed over.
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

  // Takes over `fd` (no longer watched as a socket): closes it at once when
  // nothing is unread, else shuts down its sending side and closes it once
  // input has ended or the deadline passed.
  // `ended`: the peer's end of input was read already. `readAll`: settled,
  // and the connection's last read found nothing more waiting. Answers
  // false when the close itself failed.
  bool Close(int fd, bool settled = false, bool ended = false, bool readAll = false);
  std::size_t Pending() const noexcept { return fds_.size(); }

 private:
  // Reads and drops what waits: kEnded when input has ended (or failed),
  // kQuiet when nothing was waiting, kMore when input was dropped and more
  // may follow.
  enum class DrainResult { kEnded, kQuiet, kMore };
  static DrainResult Drain(int fd);
  void Finish(int fd);
  void Sweep();

  platform::EventLoop& loop_;
  const platform::Clock& clock_;
  std::map<int, int64_t> fds_;  // fd -> deadline
  int timer_ = 0;
};

}  // namespace lark::server
