// A board node in another process (kzpeer) holds a record file's header
// lock, with an open-file-description lock or a classic record lock: the
// engine waits and retries, and never writes while the peer holds it.
#include <gtest/gtest.h>

#include "kz/io_state.h"
#include "kz/record_file.h"
#include "support/dataset.h"
#include "support/peer.h"

using namespace lark::kz;
using kz_test::Peer;
using kz_test::ReadBytes;

namespace {

// Parameterized on a bool that each test passes to Peer as its second argument; the instantiation
// at the end labels false OpenFileDescription and true Classic.
class PeerTest : public kz_test::EngineTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Each test creates its record file in this directory, so no state carries from one test to the
  // next.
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
  // The sleeper replaces the engine's pause between lock attempts. Each pause must ask for 500 ms,
  // and the third pause releases the peer's lock, so the fourth attempt finds the lock free.
  SetSleeper([&](int ms) {
    EXPECT_EQ(ms, 500);
    if (++attempts == 3) released = peer.Release();
  });
  // Captured before the waits, so the check after Allocate shows that retrying for a lock added
  // nothing to the error count.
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
  // Raw bytes of the file before the peer locks it, compared after the refused calls to show that
  // nothing was written.
  auto before = ReadBytes(path);
  Peer peer(path, GetParam());
  ASSERT_EQ(peer.Line(), "locked");
  int32_t count = IoErrorCount();
  EXPECT_EQ(f.Allocate(), 0);
  EXPECT_EQ(pauses(), 46);
  EXPECT_EQ(IoErrorCount(), count + 1);
  EXPECT_EQ(LastIoError(), kErrLockViolation);
  // Free and Hold also run while the lock is held: Hold reports false, and the byte comparison
  // below shows that Free wrote nothing.
  f.Free(3);
  EXPECT_FALSE(f.Hold());
  EXPECT_EQ(ReadBytes(path), before) << "nothing written under the peer's lock";
  EXPECT_EQ(peer.Release(), "released");
  // Once the lock is released, the same handle works again and hands out the first record.
  EXPECT_EQ(f.Allocate(), 1);
}

INSTANTIATE_TEST_SUITE_P(LockKinds, PeerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Classic" : "OpenFileDescription"; });
