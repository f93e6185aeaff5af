// lark_load: sends COUNT requests for one path to 127.0.0.1:PORT over
// CONNECTIONS connections at a time, one request per connection (the
// server closes after each reply), reads each reply to its end and counts
// the replies by status. Every connection carries exactly one request,
// whatever the reply looks like, so a count of the server's system calls
// divides by the number of requests; the system-call script uses it.
// Connection i comes from 127.0.0.(1 + i / 8): the server holds at most
// max(8, MaxSockets div 8) slots, and never more than half, for one
// address, and a closing connection keeps its slot a moment after its
// reply, so CONNECTIONS connections from one address would meet that cap
// and count its refusals.
//
//   lark_load PORT PATH COUNT CONNECTIONS ["Name: value"]...
//
// Prints one line per status ("200 1500"); exits with 1 when a connection
// failed or a reply was cut short.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct Connection {
  int fd = -1;
  bool sent = false;
  std::string reply;
};

constexpr std::size_t kConnectionsPerAddress = 8;

int Open(int port, std::size_t index) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // The port is chosen at the connect, as without the bind.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + static_cast<uint32_t>(index / kConnectionsPerAddress));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
    ::close(fd);
    return -1;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: lark_load PORT PATH COUNT CONNECTIONS [\"Name: value\"]...\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const long count = std::atol(argv[3]);
  const int width = std::max(1, std::atoi(argv[4]));
  std::string request = std::string("GET ") + argv[2] + " HTTP/1.1\r\nHost: 127.0.0.1:" + argv[1] + "\r\n";
  for (int i = 5; i < argc; ++i) request += std::string(argv[i]) + "\r\n";
  request += "Connection: close\r\n\r\n";

  const int ep = ::epoll_create1(EPOLL_CLOEXEC);
  std::vector<Connection> conns(static_cast<std::size_t>(width));
  std::map<std::string, long> statuses;
  long started = 0, finished = 0, failed = 0;
  auto start = [&](std::size_t i) {
    Connection& c = conns[i];
    c = Connection();
    if (started >= count) return;
    c.fd = Open(port, i);
    if (c.fd < 0) {
      ++failed;
      return;
    }
    ++started;
    epoll_event ev{};
    ev.events = EPOLLOUT;
    ev.data.u64 = i;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
  };
  for (std::size_t i = 0; i < conns.size(); ++i) start(i);
  std::vector<epoll_event> events(static_cast<std::size_t>(width));
  char buf[65536];
  while (finished + failed < count && failed < count) {
    int n = ::epoll_wait(ep, events.data(), width, 10000);
    if (n <= 0) break;
    for (int k = 0; k < n; ++k) {
      const std::size_t i = events[static_cast<std::size_t>(k)].data.u64;
      Connection& c = conns[i];
      if (!c.sent) {
        c.sent = ::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = i;
        ::epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
        if (c.sent) continue;
      }
      ssize_t got = c.sent ? ::recv(c.fd, buf, sizeof buf, 0) : -1;
      if (got > 0) {
        if (c.reply.size() < 64) c.reply.append(buf, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EAGAIN) continue;
      ::close(c.fd);
      const std::size_t sp = c.reply.find(' ');
      if (got == 0 && sp != std::string::npos && c.reply.size() >= sp + 4) {
        ++statuses[c.reply.substr(sp + 1, 3)];
        ++finished;
      } else {
        ++failed;
      }
      start(i);
    }
  }
  for (const auto& [status, n] : statuses) std::printf("%s %ld\n", status.c_str(), n);
  if (failed) std::printf("failed %ld\n", failed);
  return failed == 0 && finished == count ? 0 : 1;
}
