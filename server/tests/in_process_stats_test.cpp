// The console's statistics in-process, with the real store on a driven
// date-time: the samples of the 500 ms timer, STATS.DAT from the 300 s
// timer and from Exit, both idle while Stopping, and failed saves reported
// (in monitored mode, the end of the program).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <filesystem>

#include "file_size_limit.h"
#include "in_process.h"

using namespace lark::test;
using lark::stats::kConnections;
using lark::stats::kHits;
using lark::stats::kLogins;
using lark::stats::kUsers;

namespace {

std::string Request(lark::platform::UniqueFd c) {
  // A null descriptor means Connect failed; the marker string makes a caller's find("404") fail
  // with a readable value instead of sending on a bad socket.
  if (!c) return "<no connection>";
  SendAll(c.get(), "GET /x HTTP/1.0\r\n\r\n");
  return ReadAll(c.get());
}

// Serves until `ready` holds on the loop thread (at most 5 s).
template <typename F>
bool ServeUntil(InProcessServer& srv, F ready) {
  // 500 passes with a 10 ms sleep give the bound. The predicate runs inside Run so it reads
  // loop-thread state without a race, and the sleep happens outside Run so the loop can serve in
  // between.
  for (int i = 0; i < 500; ++i) {
    bool done = false;
    srv.Run([&] { done = ready(); });
    if (done) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The lock keeps the loop thread from adding a notice during the scan. Any substring matches, so
// callers pass a fragment of the message.
bool Notified(InProcessServer& srv, std::string_view text) {
  std::lock_guard lock(srv.view.mutex);
  for (const auto& n : srv.view.notices)
    if (n.find(text) != std::string::npos) return true;
  return false;
}

TEST(InProcessStats, TheSampleTimerCountsConnectionsAndRealmEntries) {
  InProcessServer srv;
  srv.UseRealStatistics();
  srv.Boot();
  EXPECT_NE(Request(Connect(srv.port)).find("404"), std::string::npos);
  EXPECT_NE(Request(Connect(srv.port, "127.0.0.2")).find("404"), std::string::npos);
  srv.Run([&] {
    for (int length = 0; length < 4; ++length) {
      EXPECT_EQ(srv.store->Record(kHits, length).sums[1], 2);
      EXPECT_EQ(srv.store->Record(kLogins, length).sums[1], 2) << "two new realm entries";
    }
  });
  // This connection stays open without a request, so each sample sees one active connection.
  // ServeUntil waits until the loop has counted it before the clock moves.
  auto idle = Connect(srv.port);
  ASSERT_TRUE(ServeUntil(srv, [&] { return srv.con->Engine().Sockets().ActiveConnections() == 1; }));
  // Two 500 ms steps fire the sample timer twice, so the counts reach 2 at every length. The
  // connection sums grow by 1 per sample (1 + 1 = 2), and the user sums grow by the realm's 2
  // entries per sample (2 + 2 = 4).
  srv.Advance(500);
  srv.Advance(500);
  srv.Run([&] {
    for (int length = 0; length < 4; ++length) {
      const auto& connections = srv.store->Record(kConnections, length);
      EXPECT_EQ(connections.sums, (std::array<int32_t, 3>{0, 2, 0})) << length;
      EXPECT_EQ(connections.counts, (std::array<int32_t, 3>{2, 2, 0}));
      const auto& users = srv.store->Record(kUsers, length);
      EXPECT_EQ(users.sums, (std::array<int32_t, 3>{0, 4, 0})) << "one realm of 2 entries, sampled twice";
      EXPECT_EQ(users.counts, (std::array<int32_t, 3>{2, 2, 0}));
    }
  });
}

// Every request is a hit, counted in the bucket of its own time: those
// before a minute's end in that minute, those after in the next.
TEST(InProcessStats, EveryHitIsCountedInTheBucketOfItsTime) {
  InProcessServer srv;
  srv.UseRealStatistics();
  srv.Boot();
  srv.Run([&] { srv.dateTime.AdvanceMs(59000); });
  for (int i = 0; i < 30; ++i) ASSERT_NE(Request(Connect(srv.port)).find("404"), std::string::npos) << i;
  // At 59.999 s, the 7 hits from a new address still belong to the first minute, giving 30 + 7 =
  // 37 in buckets[1][0].
  srv.Run([&] { srv.dateTime.AdvanceMs(999); });
  for (int i = 0; i < 7; ++i) ASSERT_NE(Request(Connect(srv.port, "127.0.0.2")).find("404"), std::string::npos) << i;
  // The last millisecond crosses the minute's end, so current moves to 1 and the next 20 hits go
  // to the new bucket.
  srv.Run([&] { srv.dateTime.AdvanceMs(1); });
  for (int i = 0; i < 20; ++i) ASSERT_NE(Request(Connect(srv.port)).find("404"), std::string::npos) << i;
  srv.Run([&] {
    const auto& minute = srv.store->Record(kHits, 0);
    EXPECT_EQ(minute.current, 1);
    EXPECT_EQ(minute.buckets[1][0], 37) << "the first minute's hits";
    EXPECT_EQ(minute.sums[1], 20) << "the second minute's";
    EXPECT_EQ(srv.store->Record(kLogins, 0).sums[1], 2) << "two new realm entries, both in the first minute";
    // The longer lengths cover both minutes and hold all 30 + 7 + 20 = 57 hits.
    for (int length = 1; length < 4; ++length) EXPECT_EQ(srv.store->Record(kHits, length).sums[1], 57) << length;
  });
}

TEST(InProcessStats, SaveTimerAndExitWriteTheFileButNotWhileStopping) {
  InProcessServer srv;
  srv.UseRealStatistics();
  srv.Boot();
  const std::string file = srv.dir / "STATS.DAT";
  // 299.5 s is one step short of the 300 s save timer, so no file exists yet; the next 500 ms
  // reaches 300 s and fires it.
  srv.Advance(299500);
  EXPECT_FALSE(FileExists(file));
  srv.Advance(500);
  ASSERT_TRUE(FileExists(file));
  EXPECT_EQ(std::filesystem::file_size(file), 42800u);
  // Removing the file lets the final check tell whether the exit wrote a new one.
  std::filesystem::remove(file);

  bool checked = false;
  srv.Run([&] {
    // onPump runs inside the loop's pump, so the exit is asked for in the middle of an event and
    // the handlers can be called while Stopping holds, before the exit finishes.
    srv.view.onPump = [&] {
      // onPump fires on every pump; the flag limits the body to the first one.
      if (checked) return;
      srv.con->ExitCommand();
      ASSERT_TRUE(srv.con->Stopping());
      // The counts are copied before the calls, so any sample taken by StatTimerTick would show up
      // as a difference.
      const auto before = srv.store->Record(kConnections, 0).counts;
      // The three handlers are called directly rather than through their timers, so each one's own
      // Stopping check is what gets tested.
      srv.con->StatTimerTick();
      srv.con->SaveStatTimerTick();
      srv.con->WriteStats(false);
      EXPECT_EQ(srv.store->Record(kConnections, 0).counts, before) << "no sample while Stopping";
      EXPECT_FALSE(FileExists(file)) << "no save while Stopping";
      checked = true;
    };
  });
  // The new connection gives the loop an event to pump, which runs the hook.
  auto c = Connect(srv.port);
  // Terminated turns true only after the deferred exit has run, and that exit writes the file
  // again.
  ASSERT_TRUE(ServeUntil(srv, [&] { return srv.con->Terminated(); }));
  // The hook captures this test's locals by reference, so it is cleared before they go out of
  // scope.
  srv.Run([&] { srv.view.onPump = nullptr; });
  EXPECT_TRUE(checked);
  EXPECT_TRUE(FileExists(file)) << "the exit wrote it";
}

TEST(InProcessStats, AFailedSaveIsLoggedAndNoticedAndTheExitGoesOn) {
  InProcessServer srv;
  srv.UseRealStatistics();
  srv.Boot();
  const std::string file = srv.dir / "STATS.DAT";
  // A directory at the file's path makes the timer's replacement fail with "Is a directory".
  MakeDirs(file);
  srv.Advance(300000);
  // The log line and the notice name the same path; the notice also carries the system's error
  // text.
  EXPECT_TRUE(srv.view.Logged("The statistics could not be saved: cannot replace " + file));
  EXPECT_TRUE(Notified(srv, "cannot replace " + file + ": Is a directory"));
  std::filesystem::remove(file);

  // With the directory gone, this save succeeds, and its file serves as the baseline.
  srv.Advance(300000);
  const std::string before = ReadFile(file);
  // One more hit changes the data, so a save that succeeded would change the file.
  srv.Run([&] { srv.store->CountHit(1, true); });
  {
    // The limit object lives only for this block, so only this save runs under it; later writes
    // are not held to it.
    FileSizeLimit limit(1000);
    srv.Advance(300000);
  }
  EXPECT_TRUE(Notified(srv, "File too large"));
  // Comparing with the baseline shows the failed save left the earlier file untouched.
  EXPECT_EQ(ReadFile(file), before) << "the old file stays";

  std::filesystem::remove(file);
  MakeDirs(file);
  // The exit's save fails on the directory, yet the console still terminates exactly once: the
  // failure is reported but does not stop the exit.
  srv.Run([&] { srv.con->ExitCommand(); });
  EXPECT_TRUE(Notified(srv, "Is a directory"));
  srv.Run([&] { EXPECT_TRUE(srv.con->Terminated()); });
  EXPECT_EQ(srv.view.terminations, 1);
}

TEST(InProcessStatsDeathTest, MonitoredModeEndsTheProgramWhenTheSaveFails) {
  // The threadsafe style re-runs the test binary for the child, which suits a test whose server
  // runs its own loop thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In monitored mode, the 300 s save that fails ends the process with code 0, and the matched
  // stderr text names monitored mode.
  EXPECT_EXIT(
      {
        InProcessServer srv;
        srv.UseRealStatistics();
        srv.Boot({"-M"});
        MakeDirs(srv.dir / "STATS.DAT");
        srv.Advance(300000);
      },
      ::testing::ExitedWithCode(0), "Monitored mode: The statistics could not be saved");
}

}  // namespace
