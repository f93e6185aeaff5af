// The buffered page writer.
#include "pluginlib/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "file_size_limit.h"
#include "platform/page_write_faults.h"
#include "temp_dir.h"

using namespace lark::plugin;
using lark::test::ReadFile;
using lark::test::TempDir;
using lark::test::WriteFile;

namespace {
// Reports the size on disk, or -1 when stat fails, so a test can see what has reached the file
// while the writer is still open.
off_t SizeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}
}  // namespace

TEST(OutputFile, WritesAFullBufferOnlyWhenMoreTextComes) {
  TempDir dir;
  std::string path = dir / "out.htm";
  {
    OutputFile out(path.c_str());
    ASSERT_TRUE(out.IsValid());
    out.Write(std::string(5000, 'x'));
    // Of the 5000 bytes, one 4096-byte buffer's worth reaches the file and 904 stay held.
    EXPECT_EQ(SizeOf(path), 4096);
    out.Write(std::string(4096 - 904, 'y'));  // the buffer ends exactly full
    // 904 + 3192 fill the buffer to exactly 4096, and a full buffer is not written yet.
    EXPECT_EQ(SizeOf(path), 4096);
    out.Write('z');
    // One more byte forces the full buffer out: 4096 + 4096 = 8192, with 'z' now held.
    EXPECT_EQ(SizeOf(path), 8192);
    out.WriteInt(-42);
    // -42 counts as three bytes, so the total is 5000 + 3192 + 1 + 3 = 8196.
    EXPECT_EQ(out.BytesAccepted(), 5000u + 3192u + 1u + 3u);
  }
  // Closing the writer at the end of the scope wrote the held "z-42" after byte 8192.
  std::string text = ReadFile(path);
  EXPECT_EQ(text.size(), 8196u);
  EXPECT_EQ(text.substr(8192), "z-42");
}

TEST(OutputFile, ReplacesAnOldFileAndNeverFollowsALink) {
  TempDir dir;
  std::string path = dir / "out.htm";
  WriteFile(path, "an older and longer page");
  { OutputFile(path.c_str()).Write("new"); }
  EXPECT_EQ(ReadFile(path), "new");
  { OutputFile(path.c_str()).Write("a page longer than the last"); }
  EXPECT_EQ(ReadFile(path), "a page longer than the last");
  { OutputFile empty(path.c_str()); }
  // A writer that is opened and closed with nothing written still leaves the file empty.
  EXPECT_EQ(ReadFile(path), "");
  {
    // What a Flush wrote is the whole file until more is written.
    WriteFile(path, std::string(10000, 'o'));
    OutputFile out(path.c_str());
    out.Write("first");
    out.Flush();
    // The 10000 old bytes are gone after the flush, not just overwritten at the front.
    EXPECT_EQ(ReadFile(path), "first");
    out.Write(std::string(5000, 's'));
  }
  EXPECT_EQ(ReadFile(path), "first" + std::string(5000, 's'));

  std::string target = dir / "target";
  WriteFile(target, "keep");
  ASSERT_EQ(::symlink(target.c_str(), (dir / "link").c_str()), 0);
  OutputFile viaLink((dir / "link").c_str());
  // Opening through a symbolic link fails, and the later write and flush leave the target
  // untouched.
  EXPECT_FALSE(viaLink.IsValid());
  viaLink.Write("lost");
  viaLink.Flush();
  EXPECT_EQ(ReadFile(target), "keep");
}

TEST(OutputFile, AFileThatCannotBeCreatedDiscardsWrites) {
  TempDir dir;
  // The folder does not exist, so the writer is invalid; writing more than a buffer and then
  // flushing must still return without effect.
  OutputFile out((dir / "missing/out.htm").c_str());
  EXPECT_FALSE(out.IsValid());
  out.Write(std::string(10000, 'x'));
  out.Flush();
}

TEST(OutputFile, WritesToADescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    OutputFile out{lark::platform::UniqueFd(fds[1])};
    out.Write("through a pipe");
  }
  char buf[64] = {};
  ssize_t n = ::read(fds[0], buf, sizeof buf);
  ::close(fds[0]);
  // n is checked so that a failed read (-1) gives an empty string instead of a bad length.
  EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0), "through a pipe");
}

// A file that cannot be written whole (a full disk, here a file-size
// limit) or not created at all is noted for the server with the reason;
// writing the path again clears the note.
TEST(OutputFile, AFileNotWrittenWholeIsNotedForTheServer) {
  TempDir dir;
  const std::string path = dir / "page.htm";
  {
    // Under a 6000-byte size limit a 20000-byte page cannot be written whole, and the writer
    // reports EFBIG.
    lark::test::FileSizeLimit limit(6000);
    OutputFile out(path.c_str());
    out.Write(std::string(20000, 'x'));
    out.Flush();
    EXPECT_EQ(out.Error(), EFBIG);
  }
  EXPECT_EQ(lark::platform::TakePageWriteFault(path), EFBIG);
  // The note is handed out once; taking it again finds nothing.
  EXPECT_EQ(lark::platform::TakePageWriteFault(path), std::nullopt) << "taken once";

  const std::string missing = dir / "no/such/folder.htm";
  {
    OutputFile out(missing.c_str());
    EXPECT_EQ(out.Error(), ENOENT);
  }
  EXPECT_EQ(lark::platform::TakePageWriteFault(missing), ENOENT);

  {
    lark::test::FileSizeLimit limit(6000);
    OutputFile out(path.c_str());
    // Failing again with no Flush call still leaves a note for this path, which the whole write
    // below must clear.
    out.Write(std::string(20000, 'x'));
  }
  {
    OutputFile again(path.c_str());
    again.Write("whole");
    EXPECT_EQ(again.Error(), 0);
  }
  // The whole write of the same path removed the note left by the failed one above.
  EXPECT_EQ(lark::platform::TakePageWriteFault(path), std::nullopt) << "the whole page replaced the note";
  EXPECT_EQ(ReadFile(path), "whole");
}
