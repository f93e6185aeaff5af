// The test client speaks from any loopback address: a listener on
// 127.0.0.1 sees each request come from the address it was sent from, and
// an address outside 127.0.0.0/8 is refused before anything is sent.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "http_client.h"

namespace lark::test {
namespace {

// Accepts `count` connections on 127.0.0.1 and answers each with the
// address it came from.
class PeerEcho {
 public:
  explicit PeerEcho(int count) {
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listener_.get(), 8), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    // Bound to port 0, the listener gets a free port from the kernel, and getsockname reads it
    // back before the thread starts.
    port = ntohs(a.sin_port);
    // The thread serves exactly `count` connections in turn, and stops early if 10 seconds pass
    // without one.
    thread_ = std::thread([this, count] {
      for (int i = 0; i < count; ++i) {
        pollfd p{listener_.get(), POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return;
        sockaddr_in peer{};
        socklen_t plen = sizeof peer;
        platform::UniqueFd c(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_CLOEXEC));
        if (!c) return;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        char buf[512];
        pollfd r{c.get(), POLLIN, 0};
        // Only one piece of the request, up to 512 bytes, is read before answering. The body is
        // the peer's dotted address, so Body() of the answer is that address.
        if (::poll(&r, 1, 10000) > 0) (void)::recv(c.get(), buf, sizeof buf, 0);
        SendAll(c.get(), std::string("HTTP/1.0 200 OK\r\n\r\n") + text);
        // This is counted only after the answer is sent.
        ++accepted;
      }
    });
  }
  // Joining blocks until all `count` connections are served or a poll times out.
  ~PeerEcho() { thread_.join(); }

  int port = 0;
  // It is atomic because the server thread increments it while the test thread reads it.
  std::atomic<int> accepted{0};

 private:
  platform::UniqueFd listener_;
  std::thread thread_;
};

TEST(HttpClient, RequestsComeFromTheirLoopbackSource) {
  PeerEcho server(4);
  const std::string request = "GET / HTTP/1.0\r\n\r\n";
  EXPECT_EQ(Body(ExchangeFrom("127.0.0.2", server.port, request)), "127.0.0.2");
  EXPECT_EQ(Body(ExchangeFrom("127.0.0.3", server.port, request)), "127.0.0.3");
  EXPECT_EQ(Body(ExchangeFrom("127.255.0.9", server.port, request)), "127.255.0.9");
  EXPECT_EQ(Body(Exchange(server.port, request)), "127.0.0.1") << "without a source, as before";
}

TEST(HttpClient, ASourceOutsideLoopbackIsRefusedWithoutAPacket) {
  PeerEcho server(1);
  const std::string request = "GET / HTTP/1.0\r\n\r\n";
  // Each source fails LoopbackSource: inet_pton rejects it for AF_INET, or its first byte is not
  // 127.
  for (const char* source : {"10.0.0.1", "192.168.1.1", "0.0.0.0", "::1", "localhost", "", "127.0.0"}) {
    EXPECT_FALSE(Connect(server.port, source)) << source;
    EXPECT_EQ(ExchangeFrom(source, server.port, request), "<no connection>") << source;
  }
  // The server allows one connection, so its only accept is still free for the allowed source
  // below.
  EXPECT_EQ(server.accepted, 0);
  EXPECT_EQ(Body(ExchangeFrom("127.0.0.4", server.port, request)), "127.0.0.4")
      << "the first connection the listener sees is the first allowed one";
}

}  // namespace
}  // namespace lark::test
