// Test main: isolates each test process in a scratch folder of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "temp_dir.h"

namespace lark::test {
namespace {
// Holds the scratch folder for the whole run; ProcessScratch dereferences it, so it must not be
// called before main creates the folder.
std::unique_ptr<TempDir> g_scratch;
}

const std::string& ProcessScratch() { return g_scratch->path(); }

}  // namespace lark::test

int main(int argc, char** argv) {
  using namespace lark::test;
  g_scratch = std::make_unique<TempDir>();
  const std::string& s = g_scratch->path();
  MakeDirs(s + "/config");
  MakeDirs(s + "/runtime");
  MakeDirs(s + "/home");
  // Owner-only access (0700), the mode expected of an XDG runtime folder.
  std::filesystem::permissions(s + "/runtime", std::filesystem::perms::owner_all);
  ::setenv("XDG_CONFIG_HOME", (s + "/config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (s + "/runtime").c_str(), 1);
  ::setenv("HOME", (s + "/home").c_str(), 1);
  ::setenv("LARK_NO_AFFINITY", "1", 1);
  ::unsetenv("LARK_PROGRAM_DIR");
  ::testing::InitGoogleMock(&argc, argv);
  int rc = RUN_ALL_TESTS();
  // Resetting here removes the scratch folder and everything in it before main returns the test
  // result.
  g_scratch.reset();
  return rc;
}
