// Pages call the library at the same time: the generator is the one state
// the pure functions share, under its own lock; dates take the library's
// global lock; every value is the call's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "kit/kit.h"
#include "kit_call.h"

namespace lark::kit::test {
namespace {

TEST(KitThreads, ConcurrentCallsKeepTheirOwnValues) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      SERVERDATA sd{};
      sd.Cid = t + 1;
      for (int i = 0; i < 300; ++i) {
        const int64_t r = std::atoll(Kit(&sd, "random 5 9").c_str());
        if (r < 5 || r > 9) ++wrong[t];
        if (Kit(&sd, "word 2 a b c") != "b") ++wrong[t];
        if (Kit(&sd, "fdate 2451545 Month Dth, YYYY") != "January 1st, 2000") ++wrong[t];
        if (Kit(&sd, "cid") != std::to_string(t + 1)) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace lark::kit::test
