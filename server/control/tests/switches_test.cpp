// The command-line switches and monitored mode's fatal-error handlers.
#include "control/switches.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "control/monitored_mode.h"

using namespace lark::console;

// Each case gives the arguments and the expected result: an 'M' or 'R' second character, in either
// case, after '-' or '/' sets monitored or restart, and refused holds the first argument that sets
// neither, such as "x-M" or "--help".
TEST(Switches, MonitoredAndRestartByTheSecondCharacterAndTheFirstOtherArgumentRefused) {
  struct Case {
    std::vector<std::string> args;
    bool monitored, restart;
    std::optional<std::string> refused;
  } cases[] = {
      {{}, false, false, std::nullopt},
      {{"-M"}, true, false, std::nullopt},
      {{"/m"}, true, false, std::nullopt},
      {{"-R"}, false, true, std::nullopt},
      {{"/R", "-m"}, true, true, std::nullopt},
      {{"-Monitor"}, true, false, std::nullopt},
      {{"/run/x"}, false, true, std::nullopt},  // an absolute path starting "/r" counts
      {{"-"}, false, false, "-"},
      {{"M"}, false, false, "M"},
      {{"-M", "x-M", "--help"}, true, false, "x-M"},
      {{"--help"}, false, false, "--help"},
      {{""}, false, false, ""},
  };
  // The arguments are printed with each failed expectation to show which case failed.
  for (const Case& c : cases) {
    Switches s = ParseSwitches(c.args);
    EXPECT_EQ(s.monitored, c.monitored) << ::testing::PrintToString(c.args);
    EXPECT_EQ(s.restart, c.restart) << ::testing::PrintToString(c.args);
    EXPECT_EQ(s.refused, c.refused) << ::testing::PrintToString(c.args);
  }
}

TEST(MonitoredModeDeathTest, FatalErrorsEndWithStatus0AndTheirReason) {
  // The threadsafe style reruns the test binary up to the statement instead of forking, as gtest
  // advises when threads may run; the second statement starts one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        InstallMonitoredMode();
        ::raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(0), "Monitored mode: fatal signal SIGSEGV");
  // The exception escaping the thread ends in std::terminate; monitored mode must report its
  // what() text and still exit with status 0.
  EXPECT_EXIT(
      {
        InstallMonitoredMode();
        std::thread([] { throw std::runtime_error("boom"); }).join();
      },
      ::testing::ExitedWithCode(0), "Monitored mode: uncaught exception: boom");
}
