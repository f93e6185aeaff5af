// Closing connections: at once when the peer has nothing more to send,
// after draining when it may still be sending.
#include "engine/lingering_close.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include "platform/unique_fd.h"

namespace lark::server {
namespace {

struct Pair {
  platform::UniqueFd client, server;
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    client.reset(fds[0]);
    server.reset(fds[1]);
  }
  // True when the client sees the end of input within `ms`.
  bool ClientSeesEnd(int ms) {
    char buf[256];
    for (int waited = 0; waited <= ms; waited += 10) {
      ssize_t n = ::recv(client.get(), buf, sizeof buf, 0);
      if (n == 0) return true;
      pollfd p{client.get(), POLLIN, 0};
      ::poll(&p, 1, 10);
    }
    return false;
  }
};

TEST(LingeringClose, WhoIsClosedAtOnceAndWhoIsDrained) {
  platform::ManualClock clock(0);
  platform::EventLoop loop(&clock);
  LingeringClose lingering(loop, clock);
  struct Case {
    bool settled;
    bool inputWaiting;
    bool ended;
    bool readAll;  // the caller's last read found nothing more waiting
    bool lingers;
  } cases[] = {
      {true, false, false, false, false},  // whole request read, nothing more to come
      {true, true, false, false, true},    // settled, yet bytes wait: drain them
      {false, false, false, false, true},  // a body may still be on its way
      {false, true, false, false, true},
      {false, false, true, false, false},  // the peer's end of input was read already
      {true, false, false, true, false},   // known to be quiet: closed without a read
      {false, false, false, true, true},   // a body may still come, whatever the last read found
  };
  for (const Case& c : cases) {
    Pair p;
    if (c.inputWaiting) {
      ASSERT_EQ(::send(p.client.get(), "extra", 5, 0), 5);
    }
    ASSERT_TRUE(lingering.Close(p.server.release(), c.settled, c.ended, c.readAll));
    EXPECT_EQ(lingering.Pending(), c.lingers ? 1u : 0u) << c.settled << c.inputWaiting;
    EXPECT_TRUE(p.ClientSeesEnd(100)) << "the reply's end is sent at once either way";
    if (c.lingers) {
      // The peer ends its input: the descriptor is closed.
      ::shutdown(p.client.get(), SHUT_WR);
      for (int i = 0; i < 20 && lingering.Pending() > 0; ++i) loop.RunOnce(10);
      EXPECT_EQ(lingering.Pending(), 0u);
    }
  }
  // A peer that never ends is closed at the deadline.
  Pair stuck;
  ASSERT_TRUE(lingering.Close(stuck.server.release(), false));
  clock.Advance(LingeringClose::kDeadlineMs + 250);
  loop.FireDueTimers();
  EXPECT_EQ(lingering.Pending(), 0u);
}

}  // namespace
}  // namespace lark::server
