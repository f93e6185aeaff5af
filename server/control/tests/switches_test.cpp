// The command-line switches and monitored mode's fatal-error handlers.
#include "control/switches.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "control/monitored_mode.h"

using namespace lark::console;

TEST(Switches, MonitoredAndRestartByTheSecondCharacter) {
  struct Case {
    std::vector<std::string> args;
    bool monitored, restart;
  } cases[] = {
      {{}, false, false},
      {{"-M"}, true, false},
      {{"/m"}, true, false},
      {{"-R"}, false, true},
      {{"/R", "-m"}, true, true},
      {{"-Monitor"}, true, false},
      {{"-"}, false, false},
      {{"M"}, false, false},
      {{"x-M"}, false, false},
      {{"/run/x"}, false, true},  // an absolute path starting "/r" counts
  };
  for (const Case& c : cases) {
    Switches s = ParseSwitches(c.args);
    EXPECT_EQ(s.monitored, c.monitored) << ::testing::PrintToString(c.args);
    EXPECT_EQ(s.restart, c.restart) << ::testing::PrintToString(c.args);
  }
}

TEST(MonitoredModeDeathTest, FatalErrorsEndWithStatus0AndTheirReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        InstallMonitoredMode();
        ::raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(0), "Monitored mode: fatal signal SIGSEGV");
  EXPECT_EXIT(
      {
        InstallMonitoredMode();
        std::thread([] { throw std::runtime_error("boom"); }).join();
      },
      ::testing::ExitedWithCode(0), "Monitored mode: uncaught exception: boom");
}
