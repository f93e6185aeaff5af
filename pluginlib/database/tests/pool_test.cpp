// The session pool: the limit rule, idle reuse, bad sessions, the retries of
// a waiting acquire, and the table cache.
#include <atomic>
#include <thread>

#include "db_fixture.h"
#include "pluginlib/cursor.h"

namespace lark::plugin::test {
namespace {

using dbe::FieldType;

// No slot is held, so each test counts slots from zero and CurrentSessionSlot starts at 0.
class LimitPoolTest : public PoolTest {
 protected:
  LimitPoolTest() : PoolTest(25, IdlePolicy::kCloseOverLimit, false) {}
};

// The limit is 15, but under kKeepIdle the test expects more idle sessions than that to stay open.
class KeepIdlePoolTest : public PoolTest {
 protected:
  KeepIdlePoolTest() : PoolTest(15, IdlePolicy::kKeepIdle, false) {}
};

// Every result is pushed, even a failed 0, so the vector always has n entries.
std::vector<int> AcquireMany(int n) {
  std::vector<int> slots;
  for (int i = 0; i < n; ++i) {
    int s = AcquireSessionSlot(0);
    EXPECT_NE(s, 0);
    slots.push_back(s);
  }
  return slots;
}

// Twenty-six acquires start 26 sessions. Releasing the 26th with 26 open goes over the limit of
// 25, so that session closes, and the other 25 stay idle.
TEST_F(LimitPoolTest, TheSessionOverTheLimitIsClosedAtReleaseAndTheRestAreKept) {
  const std::uint32_t before = EngineSessions();
  std::vector<int> slots = AcquireMany(26);
  EXPECT_EQ(EngineSessions(), before + 26);
  EXPECT_EQ(GetSessionStats().slotsInUse, 26u);
  // The 26th open session is closed when it comes back.
  ReleaseSessionSlot(slots.back());
  slots.pop_back();
  EXPECT_EQ(EngineSessions(), before + 25);
  // With 25 open, released sessions stay for reuse.
  while (!slots.empty()) {
    ReleaseSessionSlot(slots.back());
    slots.pop_back();
  }
  EXPECT_EQ(EngineSessions(), before + 25);
  EXPECT_EQ(GetSessionStats().slotsInUse, 0u);
  // The next taker gets an idle session; no new one starts.
  int again = AcquireSessionSlot(0);
  EXPECT_NE(again, 0);
  EXPECT_EQ(EngineSessions(), before + 25);
  ReleaseSessionSlot(again);
}

// All 20 sessions are released, and 19 stay open although the limit is 15. The one marked bad
// closes and counts one error.
TEST_F(KeepIdlePoolTest, IdleSessionsAreKeptWhateverTheirNumberAndOnlyBadOnesClose) {
  const std::uint32_t before = EngineSessions();
  std::vector<int> slots = AcquireMany(20);
  MarkSessionSlotBad(slots[3]);
  for (int s : slots) ReleaseSessionSlot(s);
  EXPECT_EQ(EngineSessions(), before + 19) << "only the bad session closed";
  EXPECT_EQ(GetSessionStats().errors, 1u);
}

TEST_F(LimitPoolTest, ReleasingSlotZeroOrAnIdleSlotDoesNothing) {
  const int s = AcquireSessionSlot(0);
  ASSERT_NE(s, 0);
  ReleaseSessionSlot(s);
  const std::uint32_t sessions = EngineSessions();
  // The values tried are 0, a negative value, 256 and a slot that is already idle; none of them
  // changes the sessions or the slots in use.
  for (int bogus : {0, -1, 256, s}) ReleaseSessionSlot(bogus);
  EXPECT_EQ(EngineSessions(), sessions);
  EXPECT_EQ(GetSessionStats().slotsInUse, 0u);
  // The idle slot is still there to be taken.
  EXPECT_EQ(AcquireSessionSlot(0), s);
  ReleaseSessionSlot(s);
}

// Holding slots nests: releasing b makes a current again, and releasing a goes back to no slot.
TEST_F(LimitPoolTest, ASlotIsTheThreadsCurrentSessionWhileHeldAndThePreviousComesBack) {
  EXPECT_EQ(CurrentSessionSlot(), 0);
  const int a = AcquireSessionSlot(0);
  EXPECT_EQ(CurrentSessionSlot(), a);
  const int b = AcquireSessionSlot(0);
  EXPECT_NE(a, b);
  EXPECT_EQ(CurrentSessionSlot(), b);
  ReleaseSessionSlot(b);
  EXPECT_EQ(CurrentSessionSlot(), a);
  ReleaseSessionSlot(a);
  EXPECT_EQ(CurrentSessionSlot(), 0);
}

TEST_F(LimitPoolTest, AWaitingAcquireTriesTenMoreTimesASecondApartThenCountsAnError) {
  // Every engine session taken by someone else.
  std::vector<dbe::Session*> others;
  dbe::Session* base = nullptr;
  ASSERT_EQ(dbe::GetCurrentSession(&base), dbe::kOk);
  // StartSession is called until the engine refuses, and the test expects 255 extra sessions. Each
  // start changes the current session, so base is restored afterwards.
  for (;;) {
    dbe::Session* s = nullptr;
    if (dbe::StartSession(&s) != dbe::kOk) break;
    others.push_back(s);
  }
  ASSERT_EQ(others.size(), 255u);
  dbe::SetCurrentSession(base);
  // The 0 form fails without any pause. The 1 form records ten pauses of 1000 ms, and each failure
  // counts one error, giving 2.
  EXPECT_EQ(AcquireSessionSlot(0), 0);
  EXPECT_TRUE(Pauses::Taken().empty());
  EXPECT_EQ(AcquireSessionSlot(1), 0);
  const auto pauses = Pauses::Taken();
  EXPECT_EQ(pauses.size(), 10u);
  for (auto p : pauses) EXPECT_EQ(p, std::chrono::milliseconds(1000));
  EXPECT_EQ(GetSessionStats().errors, 2u);
  for (dbe::Session* s : others) dbe::CloseSession(s);
  dbe::SetCurrentSession(base);
  const int s = AcquireSessionSlot(0);
  EXPECT_NE(s, 0);
  ReleaseSessionSlot(s);
}

// The three refusals each count an error: an unknown table, an unknown alias and an empty name. t
// stays null. The slot is marked bad, so its release closes one session.
TEST_F(LimitPoolTest, AFailedTableOpenMarksTheSlotBadAndItsReleaseClosesIt) {
  const int s = AcquireSessionSlot(0);
  ASSERT_NE(s, 0);
  const std::uint32_t sessions = EngineSessions();
  TableType* t = nullptr;
  EXPECT_EQ(GetTablePtr(&t, "NOSUCH", false, "TESTDB"), dbe::kNoSuchTable);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(GetTablePtr(&t, "X", false, "NOALIAS"), dbe::kNoSuchDatabase);
  EXPECT_EQ(GetTablePtr(&t, "", false, "TESTDB"), kLibFailure);
  ReleaseSessionSlot(s);
  EXPECT_EQ(EngineSessions(), sessions - 1);
  EXPECT_EQ(GetSessionStats().errors, 3u);
}

TEST_F(LimitPoolTest, TablesAndDatabasesNeedASlot) {
  TableType* t = nullptr;
  // Without a held slot both calls return kLibFailure, and the test expects errors to rise by 1
  // only.
  EXPECT_EQ(GetTablePtr(&t, "X", false, "TESTDB"), kLibFailure);
  DatabaseType* d = nullptr;
  EXPECT_EQ(GetDatabasePtr(&d, "TESTDB", 0), kLibFailure);
  EXPECT_EQ(GetSessionStats().errors, 1u);
}

TEST_F(PoolTest, OneEntryPerTableNameDatabaseAndFolder) {
  const std::string other = tmp_ / "other";
  lark::test::MakeDirs(other);
  // This gives field 1 NO as Int32 and field 2 WHAT as String(20), with the primary index on field
  // 1.
  const auto def = Table("ORDERS", {{"NO", FieldType::Int32}, {"WHAT", FieldType::String, 20}}, {1});
  Create(def);
  Create(def, other);
  Insert("ORDERS", {dbe::Value::Integer(1), dbe::Value::Text("here")});
  Insert("ORDERS", {dbe::Value::Integer(1), dbe::Value::Text("there")}, other);

  TableType *byAlias = nullptr, *again = nullptr, *lower = nullptr;
  ASSERT_EQ(GetTablePtr(&byAlias, "ORDERS", false, "TESTDB"), dbe::kOk);
  ASSERT_EQ(GetTablePtr(&again, "orders", false, "testdb"), dbe::kOk);
  // Table names and aliases are matched without regard to case, so both lookups return one entry.
  EXPECT_EQ(byAlias, again) << "names and aliases without case";
  TableType *here = nullptr, *there = nullptr, *hereAgain = nullptr, *readOnly = nullptr;
  ASSERT_EQ(GetTablePtr(&here, "ORDERS", false, folder_), dbe::kOk);
  ASSERT_EQ(GetTablePtr(&there, "ORDERS", false, other + "/"), dbe::kOk);
  ASSERT_EQ(GetTablePtr(&hereAgain, "Orders.db", false, folder_ + "/"), dbe::kOk);
  ASSERT_EQ(GetTablePtr(&readOnly, "ORDERS", true, folder_), dbe::kOk);
  // An entry is kept per folder, per read-only flag and per way of reaching the database, so a
  // folder path and the TESTDB alias give different entries.
  EXPECT_NE(here, there) << "one name in two folders: two entries";
  EXPECT_NE(here, byAlias);
  EXPECT_NE(here, readOnly);
  (void)lower;
  // The stored folder ends with "/" even when it was asked for without one.
  EXPECT_EQ(here->folder, folder_ + "/");
  EXPECT_EQ(here->fields.size(), 2u);

  Cursor a("ORDERS", false, folder_);
  Cursor b("ORDERS", false, other);
  ASSERT_EQ(a.Next(), dbe::kOk);
  ASSERT_EQ(b.Next(), dbe::kOk);
  EXPECT_EQ(a.GetFieldTextByName("WHAT"), "here");
  EXPECT_EQ(b.GetFieldTextByName("WHAT"), "there");
}

TEST_F(PoolTest, AFolderPathTooLongIsRefusedNotCut) {
  TableType* t = nullptr;
  // The path is 5002 characters long and is refused with t left null, rather than being shortened.
  const std::string longFolder = "/" + std::string(5000, 'a') + "/";
  EXPECT_EQ(GetTablePtr(&t, "ORDERS", false, longFolder), kLibFailure);
  EXPECT_EQ(t, nullptr);
}

TEST_F(PoolTest, SqlWithoutResultRunsOnTheSlotsDatabase) {
  Create(Table("T", {{"A", FieldType::Int32}}, {1}));
  EXPECT_EQ(ExecSql("INSERT INTO T (A) VALUES (7)", "TESTDB"), dbe::kOk);
  EXPECT_EQ(ExecSql("SELECT * FROM T", "TESTDB"), dbe::kOk);
  EXPECT_EQ(ExecSql("PRAGMA foo", "TESTDB"), dbe::kSqlError);
  Cursor c("T", true, "TESTDB");
  EXPECT_EQ(c.RecordCount(), 1u);
}

TEST_F(LimitPoolTest, ManyThreadsTakeAndGiveBackSlotsWhileReading) {
  {
    // Create and Insert run inside a slot taken for that purpose, because LimitPoolTest holds
    // none.
    const int s = AcquireSessionSlot(0);
    Create(Table("T", {{"A", FieldType::Int32}}, {1}));
    Insert("T", {dbe::Value::Integer(1)});
    ReleaseSessionSlot(s);
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        // Eight threads each take a waiting slot 40 times. The pauses are only recorded, so the
        // waits cost no time, and every failed take or read adds to failures.
        ScopedSessionSlot slot(1);
        if (!slot) {
          ++failures;
          continue;
        }
        Cursor c("T", false, "TESTDB");
        // Each check short-circuits, so a failed open or Next is counted without reading the
        // field.
        if (c.OpenStatus() != dbe::kOk || c.Next() != dbe::kOk || c.GetFieldText(1) != "1") ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  const SessionStats stats = GetSessionStats();
  EXPECT_EQ(stats.slotsInUse, 0u);
  // This is an absolute bound: once every thread is done, the pool never keeps more than its limit
  // of 25.
  EXPECT_LE(EngineSessions(), 25u);
}

}  // namespace
}  // namespace lark::plugin::test
