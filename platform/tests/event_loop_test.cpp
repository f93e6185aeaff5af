// The event loop: posted messages across threads, timers on an injected
// clock, and socket notifications with their once-only rules.
#include "platform/event_loop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>

#include <stdexcept>
#include <string>

#include <map>
#include <thread>
#include <vector>

#include "socket_pair.h"

using namespace lark::platform;
using lark::test::TcpPair;

namespace {

// Runs the loop without waiting until nothing more happens.
void Drain(EventLoop& loop, int rounds = 20) {
  // Each RunOnce waits up to 10 ms, so the default 20 rounds allow about 200 ms for events to
  // settle.
  for (int i = 0; i < rounds; ++i) loop.RunOnce(10);
}

// Counts events by their event code. The handler captures `this`, so the counter must outlive the
// watch.
struct EventCounter {
  std::map<uint16_t, int> count;
  EventLoop::SocketHandler handler() {
    return [this](const SocketEvent& e) { ++count[e.event]; };
  }
};

}  // namespace

// Eight threads each post 2000 messages with id 1027, putting their thread index in wParam and a
// sequence number in lParam. Every message has to arrive once, in order within its thread.
TEST(EventLoopPosting, EightThreadsEachMessageOnceInOrderPerThread) {
  EventLoop loop;
  constexpr int kThreads = 8, kPerThread = 2000;
  std::vector<std::vector<int>> seen(kThreads);
  loop.SetMessageHandler([&](uint32_t msg, uintptr_t w, intptr_t l) {
    // A failing ASSERT here returns only from the handler, not from the test.
    ASSERT_EQ(msg, 1027u);
    seen[w].push_back(static_cast<int>(l));
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(PostMessage(loop.Handle(), 1027, t, i), 1);
    });
  size_t total = 0;
  // The loop runs until all 16000 have arrived. The short drain after the joins then checks that
  // nothing extra comes.
  while (total < size_t(kThreads) * kPerThread) {
    loop.RunOnce(100);
    total = 0;
    for (auto& v : seen) total += v.size();
  }
  for (auto& th : threads) th.join();
  Drain(loop, 3);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), size_t(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

// A restricted dispatch handles only the listed ids and returns how many it handled. The unlisted
// 5, 6 and 7 stay queued in order for the next full dispatch.
TEST(EventLoopPosting, RestrictedDispatchLeavesOthersInOrder) {
  EventLoop loop;
  std::vector<uint32_t> got;
  loop.SetMessageHandler([&](uint32_t msg, uintptr_t, intptr_t) { got.push_back(msg); });
  for (uint32_t m : {5u, 1027u, 6u, 1028u, 7u}) loop.Post(m, 0, 0);
  const uint32_t only[] = {1027, 1028};
  EXPECT_EQ(loop.DispatchPosted(only), 2u);
  EXPECT_EQ(got, (std::vector<uint32_t>{1027, 1028}));
  EXPECT_EQ(loop.DispatchPosted(), 3u);
  EXPECT_EQ(got, (std::vector<uint32_t>{1027, 1028, 5, 6, 7}));
}

// PostMessage answers 1 for a live loop. It answers 0 for the handle of a destroyed loop, for
// null, and for a pointer that was never a handle.
TEST(EventLoopPosting, HandlesThatAreNotLiveLoopsAnswerZero) {
  MsgHandle stale;
  {
    EventLoop loop;
    stale = loop.Handle();
    EXPECT_EQ(PostMessage(stale, 1, 0, 0), 1);
  }
  EXPECT_EQ(PostMessage(stale, 1, 0, 0), 0);
  EXPECT_EQ(PostMessage(nullptr, 1, 0, 0), 0);
  int notAHandle = 0;
  EXPECT_EQ(PostMessage(reinterpret_cast<MsgHandle>(&notAHandle), 1, 0, 0), 0);
}

// The loop's descriptor becomes readable only after a post, so an outside poller can learn of
// pending work.
TEST(EventLoopPosting, AnotherLoopSeesTheDescriptorReadable) {
  EventLoop loop;
  pollfd p{loop.Fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  PostMessage(loop.Handle(), 42, 0, 0);
  EXPECT_EQ(::poll(&p, 1, 1000), 1);
}

// The manual clock starts at 1000. A timer does nothing until it is enabled, then fires 500 after
// enabling and every 500 after that.
TEST(EventLoopTimers, FiresAtItsPeriodAndStopsWhenDisabled) {
  ManualClock clock(1000);
  EventLoop loop(&clock);
  int fired = 0;
  int id = loop.AddTimer(500, [&] { ++fired; });
  clock.Advance(1000);
  loop.FireDueTimers();
  EXPECT_EQ(fired, 0) << "a new timer is disabled";
  loop.EnableTimer(id, true);
  clock.Advance(499);
  loop.FireDueTimers();
  EXPECT_EQ(fired, 0);
  clock.Advance(1);
  loop.FireDueTimers();
  EXPECT_EQ(fired, 1);
  clock.Advance(500);
  loop.FireDueTimers();
  EXPECT_EQ(fired, 2);
  clock.Advance(5000);  // many periods late: one firing, as a window timer
  loop.FireDueTimers();
  EXPECT_EQ(fired, 3);
  // Once disabled, the timer stays silent however much time passes.
  loop.EnableTimer(id, false);
  clock.Advance(5000);
  loop.FireDueTimers();
  EXPECT_EQ(fired, 3);
}

// On the system clock, a due timer makes the epoll descriptor readable within 5 s, and RunOnce
// then fires it.
TEST(EventLoopTimers, SystemClockTimerWakesTheDescriptor) {
  EventLoop loop;
  int fired = 0;
  int id = loop.AddTimer(20, [&] { ++fired; });
  loop.EnableTimer(id, true);
  pollfd p{loop.Fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1) << "the timer shows on the epoll descriptor";
  for (int i = 0; i < 100 && fired == 0; ++i) loop.RunOnce(100);
  EXPECT_GE(fired, 1);
}

// FD_WRITE is not raised merely because the socket is writable. It is owed only after a send would
// block, and it comes once when room returns.
TEST(EventLoopSockets, WriteOnlyAfterASendWouldBlock) {
  TcpPair pair;
  ASSERT_TRUE(pair.server);
  EventLoop loop;
  EventCounter ev;
  loop.WatchSocket(pair.server.get(), 3, FD_READ | FD_WRITE | FD_CLOSE, ev.handler());
  Drain(loop, 3);
  EXPECT_EQ(ev.count[FD_WRITE], 0) << "a writable socket alone raises nothing";

  std::vector<char> chunk(65536, 'x');
  ssize_t n;
  // Sends 64 KiB chunks until the kernel's buffers fill, because the client is not reading.
  while ((n = loop.Send(pair.server.get(), chunk.data(), chunk.size())) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
  Drain(loop, 3);
  EXPECT_EQ(ev.count[FD_WRITE], 0) << "nothing while the peer does not read";

  // The reader empties the client side for about 200 ms, which makes room on the server's side.
  std::thread reader([&] {
    char buf[65536];
    for (int i = 0; i < 200; ++i) ::recv(pair.client.get(), buf, sizeof buf, MSG_DONTWAIT), ::usleep(1000);
  });
  for (int i = 0; i < 200 && ev.count[FD_WRITE] == 0; ++i) loop.RunOnce(10);
  reader.join();
  Drain(loop, 5);
  EXPECT_EQ(ev.count[FD_WRITE], 1) << "exactly one FD_WRITE once room returns";
}

// SIGPIPE is ignored so that a send to a gone peer fails instead of ending the process. The 4 MiB
// file is then sent in pieces, each resumed after an FD_WRITE.
TEST(EventLoopSockets, SendFileSendsTheFileAndOwesAWriteAfterWouldBlock) {
  ::signal(SIGPIPE, SIG_IGN);
  TcpPair pair;
  ASSERT_TRUE(pair.server);
  char tmpl[] = "/tmp/lark-sendfile-XXXXXX";
  int file = ::mkstemp(tmpl);
  ASSERT_GE(file, 0);
  ::unlink(tmpl);
  std::string content(4 * 1024 * 1024, '\0');
  // The byte value depends on both the position and its 4 KiB block, so a misplaced or repeated
  // block changes the result.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
  ASSERT_EQ(::write(file, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  EventLoop loop;
  EventCounter ev;
  loop.WatchSocket(pair.server.get(), 1, FD_READ | FD_WRITE | FD_CLOSE, ev.handler());
  int64_t offset = 0;
  ssize_t n;
  // SendFile advances `offset` by what it sent and keeps going until the kernel would block.
  while ((n = loop.SendFile(pair.server.get(), file, &offset, content.size() - offset)) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN) << "the peer does not read, so the kernel's buffers fill";
  ASSERT_GT(offset, 0);
  std::string got;
  std::thread reader([&] {
    char buf[65536];
    while (got.size() < content.size()) {
      ssize_t r = ::recv(pair.client.get(), buf, sizeof buf, 0);
      if (r <= 0) break;
      got.append(buf, r);
    }
  });
  // Each resumption has to be preceded by a fresh FD_WRITE, waiting up to 500 rounds of 10 ms.
  while (offset < static_cast<int64_t>(content.size())) {
    int before = ev.count[FD_WRITE];
    for (int i = 0; i < 500 && ev.count[FD_WRITE] == before; ++i) loop.RunOnce(10);
    ASSERT_GT(ev.count[FD_WRITE], before) << "FD_WRITE follows the would-block";
    while ((n = loop.SendFile(pair.server.get(), file, &offset, content.size() - offset)) > 0) {
    }
  }
  // At the end of the file SendFile answers 0, not an error.
  EXPECT_EQ(loop.SendFile(pair.server.get(), file, &offset, 100), 0) << "0 at the end of the file";
  reader.join();
  ::close(file);
  EXPECT_TRUE(got == content);
}

// The peer ends only its output, which gives one FD_CLOSE. The server then fills its buffers and
// the peer resets, and the FD_WRITE still owed must arrive with no second FD_CLOSE.
TEST(EventLoopSockets, ASenderStillOwedAWriteAfterTheCloseGetsIt) {
  ::signal(SIGPIPE, SIG_IGN);
  TcpPair pair;
  ASSERT_TRUE(pair.server);
  EventLoop loop;
  EventCounter ev;
  loop.WatchSocket(pair.server.get(), 1, FD_READ | FD_WRITE | FD_CLOSE, ev.handler());
  ::shutdown(pair.client.get(), SHUT_WR);  // the peer ends its input only
  for (int i = 0; i < 100 && ev.count[FD_CLOSE] == 0; ++i) loop.RunOnce(10);
  ASSERT_EQ(ev.count[FD_CLOSE], 1);
  std::vector<char> chunk(65536, 'x');
  while (loop.Send(pair.server.get(), chunk.data(), chunk.size()) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
  // The peer goes away without reading: a reset ends the connection.
  linger lg{1, 0};
  ::setsockopt(pair.client.get(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  // With SO_LINGER set to zero, closing the client sends a reset instead of a normal end.
  pair.client.reset();
  for (int i = 0; i < 200 && ev.count[FD_WRITE] == 0; ++i) loop.RunOnce(10);
  EXPECT_EQ(ev.count[FD_WRITE], 1) << "the owed FD_WRITE comes, so the next send learns of the reset";
  EXPECT_LT(loop.Send(pair.server.get(), chunk.data(), chunk.size()), 0);
  EXPECT_EQ(ev.count[FD_CLOSE], 1);
}

// The handler's exception leaves RunOnce, and the next RunOnce still dispatches and answers true.
TEST(EventLoopRun, AHandlerThatThrowsLeavesTheLoopUsable) {
  EventLoop loop;
  int calls = 0;
  loop.SetMessageHandler([&](uint32_t msg, uintptr_t, intptr_t) {
    ++calls;
    if (msg == 1) throw std::runtime_error("handler failed");
  });
  loop.Post(1, 0, 0);
  EXPECT_THROW(loop.RunOnce(0), std::runtime_error);
  loop.Post(2, 0, 0);
  EXPECT_TRUE(loop.RunOnce(0)) << "the loop is not left marked as running a handler";
  EXPECT_EQ(calls, 2);
}

// What a pass defers runs once its events are handled: at its dispatch of
// posted messages (also one a handler makes), or when the pass ends, also
// when a handler throws; outside a pass nothing is deferred.
TEST(EventLoopRun, DeferredWorkRunsAtTheDispatchOrTheEndOfItsPass) {
  EventLoop loop;
  EXPECT_FALSE(EventLoop::DeferInPass([] {})) << "no pass runs";
  std::vector<std::string> order;
  loop.SetMessageHandler([&](uint32_t msg, uintptr_t, intptr_t) {
    order.push_back("message " + std::to_string(msg));
    if (msg == 2) {
      EXPECT_TRUE(EventLoop::DeferInPass([&] { order.push_back("deferred in a handler"); }));
      loop.Post(3, 0, 0);
      loop.DispatchPosted(std::vector<uint32_t>{3});
    }
    if (msg == 4) {
      EXPECT_TRUE(EventLoop::DeferInPass([&] { order.push_back("deferred before a throw"); }));
      throw std::runtime_error("handler failed");
    }
  });
  loop.SetAfterEvents([&] {
    if (order.empty()) {
      EXPECT_TRUE(EventLoop::DeferInPass([&] { order.push_back("deferred after events"); }));
    }
  });
  loop.SetEndOfPass([&] {
    order.push_back("end of pass");
    EXPECT_TRUE(EventLoop::DeferInPass([&] { order.push_back("deferred at the end"); }));
  });
  loop.Post(1, 0, 0);
  EXPECT_TRUE(loop.RunOnce(0));
  // Work deferred by the after-events hook runs at the dispatch of posted messages, ahead of
  // message 1. Work deferred at the end of the pass runs after the end-of-pass hook.
  EXPECT_EQ(order, (std::vector<std::string>{"deferred after events", "message 1", "end of pass", "deferred at the end"}));
  order.clear();
  loop.Post(2, 0, 0);
  EXPECT_TRUE(loop.RunOnce(0));
  // The handler's own restricted dispatch runs its deferred work before message 3 is handled.
  EXPECT_EQ(order, (std::vector<std::string>{"deferred after events", "message 2", "deferred in a handler", "message 3",
                                             "end of pass", "deferred at the end"}));
  order.clear();
  // With the after-events hook cleared, the order starts at message 4. The deferred work still
  // runs when the handler throws, but the end-of-pass hook does not run.
  loop.SetAfterEvents(nullptr);
  loop.Post(4, 0, 0);
  EXPECT_THROW(loop.RunOnce(0), std::runtime_error);
  EXPECT_EQ(order, (std::vector<std::string>{"message 4", "deferred before a throw"}));
  EXPECT_FALSE(EventLoop::DeferInPass([] {})) << "the pass is over";
}

// A closed peer must raise one FD_CLOSE and no FD_READ. After that, the epoll descriptor must stay
// quiet for 50 ms.
TEST(EventLoopSockets, ClosedPeerGivesExactlyOneClose) {
  TcpPair pair;
  EventLoop loop;
  EventCounter ev;
  loop.WatchSocket(pair.server.get(), 1, FD_READ | FD_WRITE | FD_CLOSE, ev.handler());
  pair.client.reset();
  Drain(loop);
  EXPECT_EQ(ev.count[FD_CLOSE], 1);
  EXPECT_EQ(ev.count[FD_READ], 0);
  // No busy spin afterwards: the descriptor has nothing to report.
  pollfd p{loop.Fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 50), 0);
}

// The 11 bytes arrive through FD_READ handlers reading up to 16 bytes at a time. The single
// FD_CLOSE comes after all the reads.
TEST(EventLoopSockets, DataBeforeCloseIsReadFirst) {
  TcpPair pair;
  EventLoop loop;
  std::vector<uint16_t> order;
  std::string got;
  loop.WatchSocket(pair.server.get(), 1, FD_READ | FD_CLOSE, [&](const SocketEvent& e) {
    order.push_back(e.event);
    if (e.event == FD_READ) {
      char buf[16];
      ssize_t n = loop.Recv(e.fd, buf, sizeof buf);
      if (n > 0) got.append(buf, size_t(n));
    }
  });
  ASSERT_EQ(::send(pair.client.get(), "hello world", 11, 0), 11);
  ::shutdown(pair.client.get(), SHUT_WR);
  Drain(loop);
  EXPECT_EQ(got, "hello world");
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.back(), FD_CLOSE);
  EXPECT_EQ(std::count(order.begin(), order.end(), FD_CLOSE), 1);
}

// While 200000 bytes wait, only one FD_READ is raised. One Recv raises exactly one more, and
// EnableRead raises exactly one more without any read.
TEST(EventLoopSockets, FullReceiveQueueRaisesOneReadUntilTheApplicationReads) {
  TcpPair pair;
  EventLoop loop;
  EventCounter ev;
  loop.WatchSocket(pair.server.get(), 1, FD_READ | FD_CLOSE, ev.handler());
  std::vector<char> data(200000, 'y');
  std::thread writer([&] { ::send(pair.client.get(), data.data(), data.size(), 0); });
  Drain(loop, 30);
  EXPECT_EQ(ev.count[FD_READ], 1);
  char buf[4096];
  ssize_t first = loop.Recv(pair.server.get(), buf, sizeof buf);
  ASSERT_GT(first, 0);
  Drain(loop, 3);
  EXPECT_EQ(ev.count[FD_READ], 2) << "reading re-enables one more FD_READ";
  Drain(loop, 3);
  EXPECT_EQ(ev.count[FD_READ], 2);
  loop.EnableRead(pair.server.get());
  Drain(loop, 3);
  EXPECT_EQ(ev.count[FD_READ], 3) << "EnableRead re-enables one more FD_READ without reading";
  size_t total = size_t(first);
  // Reading the rest lets the writer's blocking send complete, so the join below can return.
  while (total < data.size()) {
    ssize_t r = ::recv(pair.server.get(), buf, sizeof buf, MSG_DONTWAIT);
    if (r > 0) total += size_t(r);
    else ::usleep(1000);
  }
  writer.join();
}

// Two connections wait, but FD_ACCEPT is raised only once until Accept takes one. Accept also
// fills in the peer's loopback address.
TEST(EventLoopSockets, AcceptIsRaisedOnceUntilAccepted) {
  uint16_t port = 0;
  auto listener = lark::test::ListenLoopback(&port);
  EventLoop loop;
  EventCounter ev;
  loop.WatchSocket(listener.get(), 0, FD_ACCEPT, ev.handler());
  auto c1 = lark::test::ConnectLoopback(port);
  auto c2 = lark::test::ConnectLoopback(port);
  Drain(loop, 5);
  EXPECT_EQ(ev.count[FD_ACCEPT], 1);
  sockaddr_in peer;
  lark::platform::UniqueFd a(loop.Accept(listener.get(), &peer));
  ASSERT_TRUE(a);
  EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  Drain(loop, 5);
  EXPECT_EQ(ev.count[FD_ACCEPT], 2) << "the second connection is announced after the first accept";
}

// Watching the same socket again gives a new id. An event posted under the first watch is dropped
// instead of reaching either handler.
TEST(EventLoopSockets, PostedEventForAnEarlierWatchIsDropped) {
  TcpPair pair;
  EventLoop loop;
  EventCounter first, second;
  uint64_t s1 = loop.WatchSocket(pair.server.get(), 1, FD_WRITE, first.handler());
  loop.PostSocketEvent(pair.server.get(), FD_WRITE);
  uint64_t s2 = loop.WatchSocket(pair.server.get(), 1, FD_WRITE, second.handler());
  EXPECT_NE(s1, s2);
  loop.DispatchPosted();
  EXPECT_EQ(first.count[FD_WRITE], 0);
  EXPECT_EQ(second.count[FD_WRITE], 0);
  loop.PostSocketEvent(pair.server.get(), FD_WRITE);
  loop.DispatchPosted();
  EXPECT_EQ(second.count[FD_WRITE], 1);
}

// The signal is delivered to the handler, with up to 50 rounds of 20 ms to wait for it.
TEST(EventLoopSignals, SignalReachesTheHandler) {
  EventLoop loop;
  int got = 0;
  ASSERT_TRUE(loop.WatchSignals({SIGUSR1}, [&](int s) { got = s; }));
  ::kill(::getpid(), SIGUSR1);
  for (int i = 0; i < 50 && !got; ++i) loop.RunOnce(20);
  EXPECT_EQ(got, SIGUSR1);
}

// Quit called from another thread after about 20 ms wakes Run and ends it, and QuitRequested then
// reports the request.
TEST(EventLoopRun, QuitFromAnotherThreadEndsRun) {
  EventLoop loop;
  std::thread t([&] {
    ::usleep(20000);
    loop.Quit();
  });
  loop.Run();
  t.join();
  EXPECT_TRUE(loop.QuitRequested());
}
