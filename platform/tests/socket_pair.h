// A loopback TCP connection for tests: a listener, a client and the
// accepted server side, all non-blocking.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace lark::test {

// Binding to port 0 lets the system choose a free loopback port, which getsockname reads back into
// *port; the listener is non-blocking, so accepting never waits.
inline platform::UniqueFd ListenLoopback(uint16_t* port) {
  platform::UniqueFd l(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  int on = 1;
  ::setsockopt(l.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(l.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(l.get(), 16);
  socklen_t len = sizeof a;
  ::getsockname(l.get(), reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return l;
}

// A blocking socket; on loopback the connect completes against the listener's backlog before any
// accept.
inline platform::UniqueFd ConnectLoopback(uint16_t port) {
  platform::UniqueFd c(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  ::connect(c.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  return c;
}

// client (blocking) and server (non-blocking) ends of one connection.
struct TcpPair {
  platform::UniqueFd client, server;
  TcpPair() {
    uint16_t port = 0;
    platform::UniqueFd l = ListenLoopback(&port);
    client = ConnectLoopback(port);
    // Accepting is retried up to 1000 times with 1 ms sleeps, about a second; if no connection
    // arrives, server stays empty.
    for (int i = 0; i < 1000 && !server; ++i) {
      int fd = ::accept4(l.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) server.reset(fd);
      else ::usleep(1000);
    }
  }
};

}  // namespace lark::test
