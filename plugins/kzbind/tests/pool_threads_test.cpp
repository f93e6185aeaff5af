// The pool under threads: no slot is held twice at once, every thread's
// lines stay its own, and the line calls stay bound while sessions come
// and go.
#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kzbind/engine_calls.h"
#include "kzbind/line_list.h"
#include "kzbind_fixture.h"

namespace kzbind_test {
namespace {

using namespace lark::kzbind;

TEST_F(FakeEngineTest, ThreadsShareThePoolWithoutSharingASession) {
  InstallFake();
  InitEngineSessionPool();
  constexpr int kThreads = 16;
  constexpr int kRounds = 150;
  std::array<std::atomic<int>, kEngineSlots> holders{};
  std::atomic<int> clashes{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string mine = "thread " + std::to_string(t);
      for (int r = 0; r < kRounds; ++r) {
        int slot = WaitForEngineSession(3);
        if (slot < 0) {
          ++failures;
          continue;
        }
        if (holders[static_cast<std::size_t>(slot)].fetch_add(1) != 0) ++clashes;
        EngineSession& s = *GetEngineSession(slot);
        if (OpenSub(s, r % 2 ? "GENERAL" : "LOCAL", true, true, false) != 1) ++failures;
        {
          LineList list;
          for (int i = 0; i < 5; ++i)
            if (!AddTextLine(list, mine)) ++failures;
          for (const std::string& line : list.Lines())
            if (line != mine) ++failures;
        }
        holders[static_cast<std::size_t>(slot)].fetch_sub(1);
        ReleaseEngineSession(slot);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(clashes.load(), 0);
  EXPECT_EQ(failures.load(), 0);
  // Sixteen sessions were held at most at once; at most twelve stay open.
  EXPECT_LE(Calls("TallowbrookInit") - Calls("TallowbrookDone"), kIdleSessions);
}

}  // namespace
}  // namespace kzbind_test
