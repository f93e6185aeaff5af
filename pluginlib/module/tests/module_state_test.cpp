// A plug-in's state across loads and unloads: brought up once, started on
// every load, taken down only when its threads have ended, kept otherwise.
#include "pluginlib/module_state.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lark::plugin {
namespace {

// Tallies of State's making and deleting and of each callback run, which the tests read to see
// which steps a load or an unload took.
struct Counts {
  int made = 0;
  int deleted = 0;
  int broughtUp = 0;
  int started = 0;
  int takenDown = 0;
};
Counts g_counts;
// When set, the next State construction throws, so Load meets a state that cannot be made.
bool g_constructorThrows = false;

struct State {
  State() {
    if (g_constructorThrows) throw std::runtime_error("no state");
    ++g_counts.made;
  }
  ~State() { ++g_counts.deleted; }
};

class ModuleStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_counts = {};
    g_constructorThrows = false;
  }
  // Unloading with ended threads takes down any state a test left, so its take-down and deletion
  // happen before the next test resets the counts.
  void TearDown() override { Unload(true); }

  int Load() {
    // The first callback counts bring-ups and the second counts starts; Load answers 1 when it has
    // a state and 0 when none could be made.
    return module_.Load([](State&) { ++g_counts.broughtUp; }, [](State&) { ++g_counts.started; });
  }
  void Unload(bool threadsEnded) {
    // The predicate answers whether the state's threads have ended; only when it answers true are
    // the take-down callback run and the state deleted.
    module_.Unload(
        "threads still run", [threadsEnded](State&) { return threadsEnded; },
        [](State&) { ++g_counts.takenDown; });
  }

  ModuleState<State> module_;
};

TEST_F(ModuleStateTest, AStateWhoseThreadsEndedIsTakenDownAndTheNextLoadMakesANewOne) {
  EXPECT_EQ(module_.Current(), nullptr);
  ASSERT_EQ(Load(), 1);
  ASSERT_NE(module_.Current(), nullptr);
  EXPECT_EQ(g_counts.broughtUp, 1);
  EXPECT_EQ(g_counts.started, 1);

  Unload(true);
  EXPECT_EQ(module_.Current(), nullptr);
  EXPECT_EQ(g_counts.takenDown, 1);
  EXPECT_EQ(g_counts.deleted, 1);

  ASSERT_EQ(Load(), 1);
  EXPECT_EQ(g_counts.made, 2);
  EXPECT_EQ(g_counts.broughtUp, 2);
  EXPECT_EQ(g_counts.started, 2);
}

// A kept state is handed out again: the second load gives back the same pointer from Current() and
// only starts it, so made and broughtUp stay at 1.
TEST_F(ModuleStateTest, AStateWhoseThreadsStillRunIsKeptAndTheNextLoadStartsItWithoutBringingItUp) {
  ASSERT_EQ(Load(), 1);
  State* first = module_.Current();

  Unload(false);
  EXPECT_EQ(module_.Current(), nullptr);
  EXPECT_EQ(g_counts.takenDown, 0);
  EXPECT_EQ(g_counts.deleted, 0);

  ASSERT_EQ(Load(), 1);
  EXPECT_EQ(module_.Current(), first);
  EXPECT_EQ(g_counts.made, 1);
  EXPECT_EQ(g_counts.broughtUp, 1);
  EXPECT_EQ(g_counts.started, 2);

  Unload(true);
  EXPECT_EQ(g_counts.takenDown, 1);
  EXPECT_EQ(g_counts.deleted, 1);
}

// The constructor throws inside Load, which answers 0 rather than letting the exception out, and
// neither callback runs.
TEST_F(ModuleStateTest, AStateThatCannotBeMadeAnswersZeroWithNothingBroughtUp) {
  g_constructorThrows = true;
  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(module_.Current(), nullptr);
  EXPECT_EQ(g_counts.broughtUp, 0);
  EXPECT_EQ(g_counts.started, 0);

  Unload(true);
  EXPECT_EQ(g_counts.takenDown, 0) << "an unload without a state takes nothing down";
}

}  // namespace
}  // namespace lark::plugin
