// Lingering close of connections.
#include "engine/lingering_close.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace lark::server {

LingeringClose::LingeringClose(platform::EventLoop& loop, const platform::Clock& clock)
    : loop_(loop), clock_(clock) {
  timer_ = loop_.AddTimer(250, [this] { Sweep(); });
}

LingeringClose::~LingeringClose() {
  for (auto& [fd, deadline] : fds_) {
    loop_.UnwatchReadable(fd);
    ::close(fd);
  }
  loop_.EnableTimer(timer_, false);
}

LingeringClose::DrainResult LingeringClose::Drain(int fd) {
  char buf[4096];
  bool read = false;
  for (int i = 0; i < 16; ++i) {
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      read = true;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return read ? DrainResult::kMore : DrainResult::kQuiet;
    if (n < 0 && errno == EINTR) continue;
    return DrainResult::kEnded;
  }
  return DrainResult::kMore;
}

bool LingeringClose::Close(int fd, bool settled, bool ended, bool readAll) {
  // Nothing can be unread: the close ends the connection in order.
  if (ended || (settled && readAll)) return ::close(fd) == 0;
  // With nothing unread the close itself ends the reply in order (its
  // end follows what was sent), so only a connection that lingers is shut
  // down first.
  const DrainResult r = Drain(fd);
  const bool done = r == DrainResult::kEnded || (settled && r == DrainResult::kQuiet);
  if (done) return ::close(fd) == 0;
  ::shutdown(fd, SHUT_WR);
  if (fds_.size() >= kMaxLingering) return ::close(fd) == 0;
  fds_[fd] = clock_.NowMs() + kDeadlineMs;
  loop_.WatchReadable(fd, [this, fd] {
    if (Drain(fd) == DrainResult::kEnded) Finish(fd);
  });
  if (!loop_.TimerEnabled(timer_)) loop_.EnableTimer(timer_, true);
  return true;
}

void LingeringClose::Finish(int fd) {
  loop_.UnwatchReadable(fd);
  fds_.erase(fd);
  ::close(fd);
  if (fds_.empty()) loop_.EnableTimer(timer_, false);
}

void LingeringClose::Sweep() {
  const int64_t now = clock_.NowMs();
  std::vector<int> due;
  for (auto& [fd, deadline] : fds_)
    if (deadline <= now) due.push_back(fd);
  for (int fd : due) Finish(fd);
}

}  // namespace lark::server
