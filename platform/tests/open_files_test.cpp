// Other processes' open files: a shell that holds a file open is seen under
// any path of the file, this process's own descriptors are not.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/open_files.h"
#include "platform/unique_fd.h"
#include "temp_dir.h"

extern char** environ;

namespace {

using lark::platform::OtherProcessHasOpen;
using lark::platform::UniqueFd;

// A shell that opens `file` for reading, says so, and keeps it open until
// its input ends.
class Holder {
 public:
  explicit Holder(const std::string& file) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string sh = "/bin/sh", c = "-c", script = "exec 3<\"$1\" && echo opened && read x", name = "sh", arg = file;
    char* argv[] = {sh.data(), c.data(), script.data(), name.data(), arg.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, sh.c_str(), &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    toChild_.reset(in[1]);
    fromChild_.reset(out[0]);
  }
  ~Holder() { Close(); }
  // The child's first line, waiting at most 10 s.
  std::string Line() {
    std::string line;
    char ch;
    pollfd p{fromChild_.get(), POLLIN, 0};
    while (::poll(&p, 1, 10000) > 0 && ::read(fromChild_.get(), &ch, 1) == 1 && ch != '\n') line += ch;
    return line;
  }
  // Ends the child's input and waits until it has exited.
  void Close() {
    toChild_.reset();
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  UniqueFd toChild_, fromChild_;
};

TEST(OpenFiles, AnotherProcessHoldingTheFileIsSeenUnderAnyOfItsPaths) {
  lark::test::TempDir dir;
  const std::string file = dir / "AREA.HDR";
  lark::test::WriteFile(file, "x");
  ASSERT_EQ(::symlink(file.c_str(), (dir / "link.hdr").c_str()), 0);
  UniqueFd own(::open(file.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(own);
  EXPECT_FALSE(OtherProcessHasOpen(file)) << "this process's own descriptor";

  Holder holder(file);
  ASSERT_EQ(holder.Line(), "opened");
  EXPECT_TRUE(OtherProcessHasOpen(file));
  EXPECT_TRUE(OtherProcessHasOpen(dir / "link.hdr"));
  EXPECT_TRUE(OtherProcessHasOpen(dir / "./AREA.HDR"));
  lark::test::WriteFile(dir / "other.hdr", "x");
  EXPECT_FALSE(OtherProcessHasOpen(dir / "other.hdr"));
  EXPECT_FALSE(OtherProcessHasOpen(dir / "missing.hdr"));
  holder.Close();
  EXPECT_FALSE(OtherProcessHasOpen(file));
}

}  // namespace
