// The board game on several threads: searches that share only the
// generator, and requests on one-off threads that post their result.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "flipgame/request_thread.h"
#include "lark/plugin.h"
#include "platform/event_loop.h"
#include "pluginlib/random16.h"
#include "pluginlib/thread_job.h"

using namespace lark::flipgame;

namespace {

// The encoded start board at skill 3 with the default names.
const std::string kStartState = "AAAAAAAAAHASBAAAAAAAAAC/rvw.gif/rvb.gif/board";

// Four threads each pick ten replies to the opening from one shared clock-seeded generator. The
// board is only read, so every pick must be one of the four tied openings whatever the generator
// returns.
TEST(FlipThreads, SearchesOnSeveralThreadsShareOnlyTheGenerator) {
  Board start;
  NewGame(start, 3, false);
  lark::plugin::Random16 generator(lark::plugin::Random16::ClockSeed());
  const std::set<std::pair<int, int>> tied = {{2, 3}, {3, 2}, {4, 5}, {5, 4}};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        const Move move = ChooseMove(start, kComputer, nullptr, [&](int n) { return generator.Next(n); });
        if (!tied.count({move.row, move.col})) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

struct Posted {
  std::uint32_t msg;
  std::uintptr_t wParam;
  std::intptr_t lParam;
};

// A request handed to the plug-in's pool, with a stand-in engine that notes
// the thread it runs on.
class FlipRequestThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    // Messages posted to the loop are recorded here, on the test thread, when the loop runs.
    loop_.SetMessageHandler([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) { posted_.push_back({msg, w, l}); });
    pool_.Start();
    sd_.Version = LARK_INTERFACE_VERSION;
    // The connection id, which comes back as the posted message's wParam.
    sd_.Cid = 7;
    services_.pick = [](int) { return 0; };
    // Records the thread it ran on, the piece count and the output path, then answers with
    // answer_.
    services_.makeFile = [this](SERVERDATA*, const TemplateType*, void* context, const char* out) {
      ranOn_ = std::this_thread::get_id();
      pieces_ = static_cast<GameBoard*>(context)->totalCount;
      outPath_ = out;
      return answer_.load();
    };
  }
  void TearDown() override { EXPECT_TRUE(pool_.Stop()); }

  // Sends a pass on the start board, so the engine sees 5 pieces after the computer opens.
  std::int32_t Start(MsgHandle notify) {
    return StartGameRequest(&sd_, "$FLIPGAME.88" + kStartState, "/tmp/flip.htm", lark::plugin::ThreadJob::kNoPostSlot,
                            services_, pool_, notify);
  }
  // Runs the loop until a message arrives (10 s at most).
  bool AwaitPosted() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (posted_.empty() && std::chrono::steady_clock::now() < until) loop_.RunOnce(50);
    return !posted_.empty();
  }

  lark::platform::EventLoop loop_;
  lark::plugin::WorkerPool pool_{lark::plugin::WorkerPool::Options{}};
  SERVERDATA sd_{};
  GameServices services_;
  std::vector<Posted> posted_;
  // Atomic because the test thread sets it while a worker thread may read it.
  std::atomic<std::int32_t> answer_{1};
  std::thread::id ranOn_;
  int pieces_ = 0;
  std::string outPath_;
};

TEST_F(FlipRequestThreads, ARequestRunsOnAOneOffThreadAndPostsItsResult) {
  // The request goes to a worker, so the caller gets LARK_RESULT_LATER. The result comes back as
  // WM_PAGEDONE carrying the connection id and the engine's answer.
  EXPECT_EQ(Start(loop_.Handle()), LARK_RESULT_LATER);
  ASSERT_TRUE(AwaitPosted());
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].msg, static_cast<std::uint32_t>(WM_PAGEDONE));
  EXPECT_EQ(posted_[0].wParam, 7u);
  EXPECT_EQ(posted_[0].lParam, 1);
  EXPECT_NE(ranOn_, std::this_thread::get_id());
  EXPECT_EQ(pieces_, 5);
  EXPECT_EQ(outPath_, "/tmp/flip.htm");

  // A page the engine did not write posts 0.
  posted_.clear();
  // The engine now reports that it wrote no page.
  answer_ = 0;
  EXPECT_EQ(Start(loop_.Handle()), LARK_RESULT_LATER);
  ASSERT_TRUE(AwaitPosted());
  EXPECT_EQ(posted_[0].lParam, 0);
}

// A synchronous connection, interface version 1 or a missing posting handle each keep the work on
// the calling thread, which returns the engine's answer directly.
TEST_F(FlipRequestThreads, WithoutAThreadTheCallerRunsIt) {
  struct Case {
    const char* name;
    std::int32_t version;
    std::int32_t sync;
    bool handle;
  } cases[] = {{"sync", LARK_INTERFACE_VERSION, 1, true},
               {"version 1", 1, 0, true},
               {"no posting handle", LARK_INTERFACE_VERSION, 0, false}};
  for (const Case& c : cases) {
    sd_.Version = c.version;
    SdSetSync(&sd_, c.sync);
    // Cleared so each case proves on its own which thread ran the engine.
    ranOn_ = {};
    EXPECT_EQ(Start(c.handle ? loop_.Handle() : nullptr), 1) << c.name;
    EXPECT_EQ(ranOn_, std::this_thread::get_id()) << c.name;
  }
  // Runs the loop once without waiting, so any stray post would have been recorded.
  loop_.RunOnce(0);
  EXPECT_TRUE(posted_.empty());
}

}  // namespace
