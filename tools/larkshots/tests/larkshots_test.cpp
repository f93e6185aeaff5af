// The larkshots program run as the README runs every command, pointed at
// an instance by LARK_PROGRAM_DIR: it makes its pictures and leaves the
// instance as it found it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "demo_instance.h"
#include "http_client.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Every entry below `root` by its relative path: a file's bytes, a link's
// target, or a mark for a folder.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    if (e.is_symlink()) out[rel] = "link to " + fs::read_symlink(e.path()).string();
    else if (e.is_directory()) out[rel] = "folder";
    else out[rel] = "file " + lark::test::ReadFile(e.path().string());
  }
  return out;
}

TEST(LarkshotsProgram, LeavesTheInstanceItIsPointedAtUnchangedByteForByte) {
  lark::test::TempDir instance, pictures;
  ASSERT_EQ(lark::test::InstallDemoSite(instance.path(), lark::test::FreePort()), "");
  const auto before = Snapshot(instance.path());
  ASSERT_TRUE(before.count("aliases.conf")) << "the demo instance has its aliases";

  const std::string log = pictures / "larkshots.txt";
  const std::string command = "LARK_PROGRAM_DIR='" + instance.path() + "' QT_QPA_PLATFORM=offscreen '" +
                              LARK_BIN_DIR + "/larkshots' '" + (pictures / "out") + "' >'" + log + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << lark::test::ReadFile(log);
  for (const char* picture : {"console-log.png", "settings-network.png", "useradmin-general.png"})
    EXPECT_TRUE(lark::test::FileExists(pictures / ("out/" + std::string(picture)))) << picture;

  const auto after = Snapshot(instance.path());
  for (const auto& [path, was] : before) {
    const auto now = after.find(path);
    if (now == after.end()) ADD_FAILURE() << path << " was removed";
    else EXPECT_TRUE(now->second == was) << path << " changed:\n" << now->second;
  }
  for (const auto& [path, is] : after)
    if (!before.count(path)) ADD_FAILURE() << path << " was added";
}

}  // namespace
