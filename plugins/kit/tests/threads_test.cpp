// Pages call the library at the same time: the generator is the one state
// the pure functions share, under its own lock; dates take the library's
// global lock; every value is the call's own. Random lines share the
// random-file cache (its lock) and log appends under the global lock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/kit.h"
#include "kit_call.h"
#include "temp_dir.h"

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

TEST(KitThreads, RandomLinesAndLogsShareTheCacheAndTheLock) {
  lark::test::TempDir program;
  lark::test::MakeDirs(program / "docs");
  lark::test::MakeDirs(program / "temp");
  lark::test::WriteFile(program / "HTTPSERV.INI",
                        "[Directories]\nHomeDir=" + (program / "docs") + "\nTempDir=temp\n");
  std::set<std::string> lines;
  for (int f = 0; f < 20; ++f) {
    std::string text;
    for (int l = 0; l < 3; ++l) {
      text += "f" + std::to_string(f) + "l" + std::to_string(l) + "\n";
      lines.insert("f" + std::to_string(f) + "l" + std::to_string(l) + "\n");
    }
    lark::test::WriteFile(program / ("docs/f" + std::to_string(f) + ".txt"), text);
  }
  ::setenv("LARK_PROGRAM_DIR", program.path().c_str(), 1);
  StartRandomFiles();
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong, &lines] {
      for (int i = 0; i < 100; ++i) {
        const std::string name = "docs/F" + std::to_string((t * 7 + i) % 20) + ".TXT";
        if (!lines.count(Kit(nullptr, "random " + name))) ++wrong[t];
        Kit(nullptr, "log temp/t.log thread " + std::to_string(t) + "\\n");
      }
    });
  }
  for (auto& th : threads) th.join();
  StopRandomFiles();
  ::unsetenv("LARK_PROGRAM_DIR");
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  std::istringstream log(lark::test::ReadFile(program / "temp/t.log"));
  int count = 0;
  for (std::string line; std::getline(log, line); ++count) EXPECT_EQ(line.rfind("thread ", 0), 0u) << line;
  EXPECT_EQ(count, 800);
}

}  // namespace
}  // namespace lark::kit::test
