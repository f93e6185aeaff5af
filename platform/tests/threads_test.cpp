// Threads with a chosen stack, the process's processor list, and the wake
// flag of resident threads.
#include "platform/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>

#include "platform/wake_flag.h"

using namespace lark::platform;

TEST(Threads, RunsWithTheStackAsked) {
  std::atomic<size_t> stack{0};
  Thread t = Thread::Start([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    stack = size;
  }, 2 * 1024 * 1024);
  ASSERT_TRUE(t.joinable());
  t.join();
  EXPECT_GE(stack.load(), size_t(2 * 1024 * 1024));
}

TEST(Threads, ProcessorListIsTheProcesssNotThePinnedThreads) {
  auto before = ProcessCpus();
  ASSERT_FALSE(before.empty());
  Thread t = Thread::Start([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(before.front(), &one);
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
    EXPECT_EQ(ProcessCpus(), before);
  });
  t.join();
}

TEST(Threads, PinsToAProcessorByNumberUnlessSwitchedOff) {
  int last = ProcessCpus().back();
  Thread t = Thread::Start([&] {
    ::unsetenv("LARK_NO_AFFINITY");
    bool pinned = PinThreadToProcessor(last);
    bool refused = PinThreadToProcessor(-1) || PinThreadToProcessor(CPU_SETSIZE);
    ::setenv("LARK_NO_AFFINITY", "1", 1);
    bool switchedOff = PinThreadToProcessor(last);
    cpu_set_t set;
    CPU_ZERO(&set);
    pthread_getaffinity_np(pthread_self(), sizeof set, &set);
    EXPECT_TRUE(pinned);
    EXPECT_FALSE(refused);
    EXPECT_FALSE(switchedOff);
    EXPECT_EQ(CPU_COUNT(&set), 1);
    EXPECT_TRUE(CPU_ISSET(last, &set));
  });
  t.join();
}

// Every Set is seen: one set before the wait, sets from another thread
// while the waiter sleeps or runs (several at once count as one), and none
// is lost between them.
TEST(WakeFlag, EverySetWakesTheWaiterOnceAndNoneIsLost) {
  WakeFlag flag;
  flag.Set();
  flag.Set();
  flag.Wait();  // set before: returns at once, and the second set is the same one

  constexpr int kRounds = 20000;
  std::atomic<int> posted{0}, seen{0};
  WakeFlag back;
  Thread waiter = Thread::Start([&] {
    while (seen.load() < kRounds) {
      flag.Wait();
      seen.store(posted.load());
      back.Set();
    }
  });
  for (int i = 1; i <= kRounds; ++i) {
    posted.store(i);
    flag.Set();
    back.Wait();
  }
  waiter.join();
  EXPECT_EQ(seen.load(), kRounds);
}
