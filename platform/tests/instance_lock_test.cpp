// The instance lock: one holder per folder, whatever happens to its file
// or to other descriptors of it, and nothing another user can do about it.
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/file_lock.h"
#include "platform/unique_fd.h"
#include "temp_dir.h"

using namespace lark::platform;

namespace {

struct Attempt {
  bool held = false;
  pid_t holder = 0;
};

// What an InstanceLock of `folder` gets in another process (the caller's
// locks stay as they are).
Attempt TryInChild(const std::string& folder) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    const InstanceLock lock(folder);
    const Attempt a{lock.Held(), lock.Holder()};
    (void)!::write(out[1], &a, sizeof a);
    ::_exit(0);
  }
  ::close(out[1]);
  Attempt a;
  if (::read(out[0], &a, sizeof a) != sizeof a) a = Attempt{false, -1};
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  return a;
}

std::string LockFile(const lark::test::TempDir& d) { return d / kInstanceLockFile; }

}  // namespace

TEST(InstanceLock, ASecondHolderIsRefusedWithTheFirstsProcess) {
  lark::test::TempDir d;
  const InstanceLock first(d.path());
  ASSERT_TRUE(first.Held()) << first.Error();
  EXPECT_TRUE(first.Note().empty()) << first.Note();
  const Attempt second = TryInChild(d.path() + "/");
  EXPECT_FALSE(second.held);
  EXPECT_EQ(second.holder, ::getpid());
}

// The file is only where a start looks first: with it removed (and made
// anew by the next start) the folder still has its server.
TEST(InstanceLock, ASecondStartIsRefusedAfterTheLockFileWasRemoved) {
  lark::test::TempDir d;
  const InstanceLock first(d.path());
  ASSERT_TRUE(first.Held()) << first.Error();
  ASSERT_EQ(::unlink(LockFile(d).c_str()), 0);
  const Attempt second = TryInChild(d.path());
  EXPECT_FALSE(second.held) << "a second server on the instance";
  EXPECT_EQ(second.holder, ::getpid());
  ASSERT_TRUE(lark::test::FileExists(LockFile(d))) << "the refused start made the file anew";
  EXPECT_FALSE(TryInChild(d.path()).held) << "and a later one is refused as well";
}

// The locks belong to their open files: the process opening and closing
// the file or the folder once more keeps them.
TEST(InstanceLock, ClosingAnotherDescriptorOfTheFileKeepsTheLock) {
  lark::test::TempDir d;
  const InstanceLock first(d.path());
  ASSERT_TRUE(first.Held()) << first.Error();
  for (const std::string& path : {LockFile(d), d.path()}) {
    UniqueFd other(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(other) << path;
  }
  const Attempt second = TryInChild(d.path());
  EXPECT_FALSE(second.held) << "the lock went with another descriptor";
  EXPECT_EQ(second.holder, ::getpid());
}

TEST(InstanceLock, TheFileIsTheUsersAloneAndAnOlderWiderOneIsNarrowed) {
  lark::test::TempDir d;
  lark::test::WriteFile(LockFile(d), "");
  ASSERT_EQ(::chmod(LockFile(d).c_str(), 0644), 0);
  {
    const InstanceLock lock(d.path());
    ASSERT_TRUE(lock.Held()) << lock.Error();
  }
  struct stat st;
  ASSERT_EQ(::stat(LockFile(d).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  const InstanceLock again(d.path());
  EXPECT_TRUE(again.Held()) << "the lock was let go with its holder: " << again.Error();
}

// Another local user who may read the program folder tries what kept the
// server from starting: a lock on the lock file (he cannot even open it)
// and one on the folder (passed over). Acting as another user needs root.
TEST(InstanceLock, AnotherUserCannotKeepTheServerFromStarting) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  // A folder of its own in /tmp: the other user must be able to reach it.
  std::string folder = "/tmp/lark-lock-XXXXXX";
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  const std::string file = folder + "/" + kInstanceLockFile;
  { const InstanceLock made(folder); ASSERT_TRUE(made.Held()) << made.Error(); }

  int report[2], hold[2];
  ASSERT_EQ(::pipe(report), 0);
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t other = ::fork();
  if (other == 0) {
    char result[3] = {'-', '-', '-'};
    if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
      // The file: opened and share-locked as the attack did it.
      const int fd = ::open(file.c_str(), O_RDONLY);
      result[0] = fd < 0 && errno == EACCES ? 'n' : 'o';
      if (fd >= 0 && TryLockRangeClassic(fd, 0, kToEndOfFile, LockKind::Shared) == 0) result[0] = 'L';
      // The folder: held whole.
      const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      result[1] = dir >= 0 && ::flock(dir, LOCK_EX | LOCK_NB) == 0 ? 'F' : 'f';
    }
    (void)!::write(report[1], result, 3);
    char c;
    (void)!::read(hold[0], &c, 1);  // holds until told
    ::_exit(0);
  }
  char result[3] = {};
  ASSERT_EQ(::read(report[0], result, 3), 3);
  EXPECT_EQ(result[0], 'n') << "the other user opened the lock file";
  EXPECT_EQ(result[1], 'F') << "the other user could not even lock the folder";
  {
    const InstanceLock server(folder);
    EXPECT_TRUE(server.Held()) << "another user kept the server from starting: " << server.Error();
    EXPECT_NE(server.Note().find("another user"), std::string::npos) << server.Note();
  }
  (void)!::write(hold[1], "x", 1);
  ::waitpid(other, nullptr, 0);
  for (int fd : {report[0], report[1], hold[0], hold[1]}) ::close(fd);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
