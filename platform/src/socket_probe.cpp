// Probes of a connection whose peer ended its input.
#include "platform/socket_probe.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace lark::platform {

// Polls with no requested events and a zero timeout, so only error, hangup or invalid-descriptor
// flags can show. A poll failure also answers false.
bool ConnectionBroken(int fd) noexcept {
  pollfd p{fd, 0, 0};
  int n;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

// Turns keepalive on, then sets the idle time and interval in seconds and the number of probes. It
// stops at the first failing option, and the options set before it stay set.
bool KeepAliveProbes(int fd, int idleSeconds, int intervalSeconds, int count) noexcept {
  const int on = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) == 0;
}

}  // namespace lark::platform
