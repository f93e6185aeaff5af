// Byte-range locks: two open file descriptions in one process, and two
// processes, see each other's locks.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"
#include "temp_dir.h"

using namespace lark::platform;

// Each open() makes its own open file description, so a and b share a process but not a lock
// owner; classic fcntl record locks would never conflict here, since a process does not conflict
// with its own locks.
TEST(FileLock, TwoOpenFileDescriptionsInOneProcessConflict) {
  lark::test::TempDir d;
  std::string f = d / "REC.KZ2";
  lark::test::WriteFile(f, std::string(64, '\0'));
  UniqueFd a(::open(f.c_str(), O_RDWR)), b(::open(f.c_str(), O_RDWR));
  ASSERT_EQ(TryLockRange(a.get(), 0, 12, LockKind::Exclusive), 0);
  int rc = TryLockRange(b.get(), 0, 12, LockKind::Exclusive);
  // POSIX lets a refused non-blocking lock report either EAGAIN or EACCES, so both are accepted.
  EXPECT_TRUE(rc == EAGAIN || rc == EACCES);
  // Offset 12 with length 12 covers bytes 12 to 23, which do not overlap a's bytes 0 to 11.
  EXPECT_EQ(TryLockRange(b.get(), 12, 12, LockKind::Exclusive), 0) << "other bytes are free";
  // a keeps its exclusive lock throughout, so the shared request must still fail once the retries
  // asked for by 3 and one millisecond are used up.
  EXPECT_NE(LockRangeRetry(b.get(), 0, 12, LockKind::Shared, 3, std::chrono::milliseconds(1)), 0);
  ASSERT_EQ(UnlockRange(a.get(), 0, 12), 0);
  // Once a lets go, b gets bytes 0 to 11 next to the bytes 12 to 23 it already holds.
  EXPECT_EQ(TryLockRange(b.get(), 0, 12, LockKind::Exclusive), 0);
}

TEST(FileLock, SharedLocksAgree) {
  lark::test::TempDir d;
  std::string f = d / "x";
  lark::test::WriteFile(f, "0123456789");
  UniqueFd a(::open(f.c_str(), O_RDWR)), b(::open(f.c_str(), O_RDWR));
  EXPECT_EQ(TryLockRange(a.get(), 0, 4, LockKind::Shared), 0);
  EXPECT_EQ(TryLockRange(b.get(), 0, 4, LockKind::Shared), 0);
  EXPECT_NE(TryLockRange(b.get(), 0, 4, LockKind::Exclusive), 0);
}

// The pipes order the two processes: the child reports its result on toParent and then blocks
// reading toChild, so its lock is still held while the parent tests.
TEST(FileLock, TwoProcessesConflict) {
  lark::test::TempDir d;
  std::string f = d / "y";
  lark::test::WriteFile(f, std::string(32, 'z'));
  int toParent[2], toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    UniqueFd fd(::open(f.c_str(), O_RDWR));
    char c = TryLockRange(fd.get(), 0, 12, LockKind::Exclusive) == 0 ? 'L' : 'F';
    (void)!::write(toParent[1], &c, 1);
    (void)!::read(toChild[0], &c, 1);  // hold until told
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');
  UniqueFd fd(::open(f.c_str(), O_RDWR));
  EXPECT_NE(TryLockRange(fd.get(), 0, 12, LockKind::Exclusive), 0);
  // A classic record lock from this process conflicts too.
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 12;
  // With F_SETLK, fcntl returns -1 at once instead of waiting when the range is taken.
  EXPECT_EQ(::fcntl(fd.get(), F_SETLK, &fl), -1);
  (void)!::write(toChild[1], "x", 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // waitpid returns only after the child has exited and its lock has gone with its descriptors, so
  // the waiting call is granted.
  EXPECT_EQ(LockRangeWait(fd.get(), 0, 12, LockKind::Exclusive), 0);
}

TEST(FileLock, ClassicLockOfAnotherProcessBlocksOpenFileDescriptionLock) {
  lark::test::TempDir d;
  std::string f = d / "z";
  lark::test::WriteFile(f, std::string(32, 'z'));
  int toParent[2], toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    UniqueFd fd(::open(f.c_str(), O_RDWR));
    char c = TryLockRangeClassic(fd.get(), 0, 12, LockKind::Exclusive) == 0 ? 'L' : 'F';
    (void)!::write(toParent[1], &c, 1);
    (void)!::read(toChild[0], &c, 1);
    c = UnlockRangeClassic(fd.get(), 0, 12) == 0 ? 'U' : 'F';
    (void)!::write(toParent[1], &c, 1);
    (void)!::read(toChild[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');
  UniqueFd fd(::open(f.c_str(), O_RDWR));
  EXPECT_NE(TryLockRange(fd.get(), 0, 12, LockKind::Exclusive), 0);
  (void)!::write(toChild[1], "x", 1);
  ASSERT_EQ(::read(toParent[0], &c, 1), 1);
  EXPECT_EQ(c, 'U');
  // The child is still blocked on its pipe here, so success shows that the classic unlock alone
  // freed the range, not the process exit.
  EXPECT_EQ(TryLockRange(fd.get(), 0, 12, LockKind::Exclusive), 0) << "released while the child lives";
  (void)!::write(toChild[1], "x", 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
}
