// A board node in another process (kzpeer) holds a record file's header
// lock, with an open-file-description lock or a classic record lock: the
// engine waits and retries, and never writes while the peer holds it.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kz/io_state.h"
#include "kz/record_file.h"
#include "support/dataset.h"

extern char** environ;

using namespace lark::kz;
using kz_test::ReadBytes;

namespace {

// kzpeer holding bytes 0..11 of a file until told to let go.
class Peer {
 public:
  Peer(const std::string& file, bool classic) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string exe = std::string(LARK_BIN_DIR) + "/kzpeer";
    std::vector<std::string> args = {exe, "lock", file, "60"};
    if (classic) args.push_back("--classic");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    toPeer_ = in[1];
    fromPeer_ = out[0];
  }
  ~Peer() {
    Release();
    if (fromPeer_ >= 0) ::close(fromPeer_);
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }
  // The next line the peer prints ("locked", "released"), waiting at most 10 s.
  std::string Line() {
    std::string line;
    char c;
    while (true) {
      pollfd p{fromPeer_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return line + "<timeout>";
      if (::read(fromPeer_, &c, 1) != 1) return line + "<eof>";
      if (c == '\n') return line;
      line += c;
    }
  }
  // Tells the peer to unlock and waits until it has.
  std::string Release() {
    if (toPeer_ < 0) return "";
    ::close(toPeer_);
    toPeer_ = -1;
    return Line();
  }

 private:
  pid_t pid_ = -1;
  int toPeer_ = -1;
  int fromPeer_ = -1;
};

class PeerTest : public kz_test::EngineTest, public ::testing::WithParamInterface<bool> {
 protected:
  lark::test::TempDir dir_;
};

}  // namespace

TEST_P(PeerTest, EngineRetriesAndSucceedsAfterThePeerReleases) {
  std::string path = dir_ / "SUBBOARD.KZ2";
  RecordFile f;
  ASSERT_TRUE(f.Create(path, 160, 12, 16, CreateMode::kTruncate));
  Peer peer(path, GetParam());
  ASSERT_EQ(peer.Line(), "locked");
  int attempts = 0;
  std::string released;
  SetSleeper([&](int ms) {
    EXPECT_EQ(ms, 500);
    if (++attempts == 3) released = peer.Release();
  });
  int32_t before = IoErrorCount();
  EXPECT_EQ(f.Allocate(), 1);
  EXPECT_EQ(released, "released");
  EXPECT_EQ(attempts, 3) << "three pauses, then the fourth attempt had the lock";
  EXPECT_EQ(IoErrorCount(), before) << "waiting for a lock is no failure";
}

TEST_P(PeerTest, LockHeldPastTheRetriesFailsCleanlyAndChangesNothing) {
  std::string path = dir_ / "SUBBOARD.KZ2";
  RecordFile f;
  ASSERT_TRUE(f.Create(path, 160, 12, 16, CreateMode::kTruncate));
  auto before = ReadBytes(path);
  Peer peer(path, GetParam());
  ASSERT_EQ(peer.Line(), "locked");
  int32_t count = IoErrorCount();
  EXPECT_EQ(f.Allocate(), 0);
  EXPECT_EQ(pauses(), 46);
  EXPECT_EQ(IoErrorCount(), count + 1);
  EXPECT_EQ(LastIoError(), kErrLockViolation);
  f.Free(3);
  EXPECT_FALSE(f.Hold());
  EXPECT_EQ(ReadBytes(path), before) << "nothing written under the peer's lock";
  EXPECT_EQ(peer.Release(), "released");
  EXPECT_EQ(f.Allocate(), 1);
}

INSTANTIATE_TEST_SUITE_P(LockKinds, PeerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Classic" : "OpenFileDescription"; });
