// Replacing a file whole: the new contents and mode, a failed write and a
// failed rename that keep the old file and leave no temporary file, planted
// links, and the removal of temporary files a crash left.
#include "platform/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "file_size_limit.h"
#include "temp_dir.h"

namespace lark::platform {
namespace {

using test::FileExists;
using test::ReadFile;
using test::WriteFile;

// Names in the folder other than the ones given.
std::vector<std::string> Others(const test::TempDir& dir, std::initializer_list<std::string> known) {
  // Lists the folder itself, so a temporary file left next to the target shows up;
  // directory_iterator skips "." and "..".
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
  }
  return out;
}

unsigned ModeOf(const std::string& path) {
  // The zeroed stat makes a path that cannot be read give mode 0.
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(ReplaceFile, WritesNewContentsAndKeepsTheOldMode) {
  test::TempDir dir;
  const std::string path = dir / "STATS.DAT";
  std::string error;
  ASSERT_TRUE(ReplaceFile(path, "first", 0640, &error)) << error;
  EXPECT_EQ(ReadFile(path), "first");
  EXPECT_EQ(ModeOf(path), 0640u);
  ::chmod(path.c_str(), 0600);
  ASSERT_TRUE(ReplaceFile(path, std::string(50000, 'x'), 0644, &error)) << error;
  EXPECT_EQ(ReadFile(path), std::string(50000, 'x'));
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_TRUE(Others(dir, {"STATS.DAT"}).empty());
}

TEST(ReplaceFile, FailuresKeepTheOldFileAndLeaveNoTemporaryFile) {
  test::TempDir dir;
  const std::string path = dir / "STATS.DAT";
  WriteFile(path, "old contents");
  std::string error;
  {
    // The limit lasts to the end of this block, so the 5000-byte write fails and the error carries
    // the system's message for a file too large.
    test::FileSizeLimit limit(1000);
    EXPECT_FALSE(ReplaceFile(path, std::string(5000, 'n'), 0644, &error));
  }
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  EXPECT_NE(error.find("File too large"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(path), "old contents");
  EXPECT_TRUE(Others(dir, {"STATS.DAT"}).empty());

  const std::string folder = dir / "FOLDER.DAT";
  test::MakeDirs(folder + "/inside");
  // A folder holding a file cannot be replaced: the error names the path, the folder and its
  // contents stay, and no temporary file is left.
  EXPECT_FALSE(ReplaceFile(folder, "new", 0644, &error));
  EXPECT_NE(error.find("cannot replace " + folder), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
  EXPECT_TRUE(Others(dir, {"STATS.DAT", "FOLDER.DAT"}).empty());

  // With the folder missing, the temporary file cannot even be made.
  EXPECT_FALSE(ReplaceFile(dir / "missing/STATS.DAT", "new", 0644, &error));
  EXPECT_NE(error.find("cannot create a temporary file"), std::string::npos) << error;
}

TEST(ReplaceFile, PlantedLinksAreNeitherFollowedNorRemoved) {
  test::TempDir dir;
  const std::string path = dir / "STATS.DAT";
  const std::string victim = dir / "victim";
  WriteFile(victim, "keep");
  for (const char* name : {"STATS.DAT.tmp", "STATS.DAT.tmp-AAAAAA", "STATS.DAT.tmp-XXXXXX"})
    ASSERT_EQ(::symlink(victim.c_str(), (dir / name).c_str()), 0);
  WriteFile(dir / "STATS.DAT.tmp-Q1w2E3", "left by a crash");
  WriteFile(dir / "STATS.DAT.tmp-toolong", "not ours");
  WriteFile(dir / "OTHER.DAT.tmp-Q1w2E3", "not ours");
  test::MakeDirs(dir / "STATS.DAT.tmp-folder");

  // Only the regular file named after the target plus ".tmp-" and six characters goes; links,
  // longer suffixes, other targets and folders stay, and symlink_status checks each link itself,
  // not its end.
  RemoveStaleReplacements(path);
  EXPECT_FALSE(FileExists(dir / "STATS.DAT.tmp-Q1w2E3"));
  for (const char* name : {"STATS.DAT.tmp-AAAAAA", "STATS.DAT.tmp-toolong", "OTHER.DAT.tmp-Q1w2E3",
                           "STATS.DAT.tmp-folder"})
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir / name))) << name;

  std::string error;
  // Twenty replacements never write through a planted link: the victim keeps its text and the link
  // stays a link.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(ReplaceFile(path, "new " + std::to_string(i), 0644, &error)) << error;
  EXPECT_EQ(ReadFile(victim), "keep");
  EXPECT_EQ(ReadFile(path), "new 19");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "STATS.DAT.tmp-AAAAAA"));
}

}  // namespace
}  // namespace lark::platform
