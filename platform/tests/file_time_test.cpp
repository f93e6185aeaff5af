// File times: a known modification time read back as a Windows file time.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/file_time.h"
#include "temp_dir.h"

namespace {

TEST(FileTime, ReadsTheModificationTimeIn100NanosecondTicksSince1601) {
  lark::test::TempDir dir;
  const std::string file = dir / "page.htm";
  lark::test::WriteFile(file, "x");
  // 2001-09-09 01:46:40.1234567 UTC.
  const timespec times[2] = {{1000000000, 123456700}, {1000000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(lark::platform::FileWriteTime(file), 126444736001234567ull);
  EXPECT_EQ(lark::platform::FileWriteTime(dir / "missing.htm"), std::nullopt);
}

}  // namespace
