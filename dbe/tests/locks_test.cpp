// Record locks and exclusive table use across cursors, sessions and
// processes.
#include <gtest/gtest.h>

#include "fixture.h"
#include "helper_process.h"

namespace dbe::test {
namespace {

// USERS starts with A, B and C at hash 0, ACCESS starts empty, and mine_ keeps the fixture's
// session so helpers can return to it.
class LocksTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Create(MakeDef("USERS", {{"LOGINNAME", FieldType::String, 31}, {"PASSHASH", FieldType::Int32}}, {1}));
    Create(MakeDef("ACCESS", {{"MODULE", FieldType::String, 31}}, {1}));
    Cursor* c = Open("USERS");
    for (const char* u : {"A", "B", "C"}) Insert(c, {T(u), I(0)});
    ASSERT_TRUE(Ok(CloseCursor(c)));
    ASSERT_TRUE(Ok(GetCurrentSession(&mine_)));
  }

  // A cursor on a table in a session of its own.
  Cursor* InOtherSession(std::string_view table, bool exclusive = false, Status want = kOk) {
    // StartSession makes the new session current; SetCurrentSession(mine_) switches back, so later
    // calls run in the fixture's session while the returned cursor stays open in the other.
    Session* s = nullptr;
    EXPECT_TRUE(Ok(StartSession(&s)));
    Database* db = nullptr;
    EXPECT_TRUE(Ok(OpenDatabase(folder_, &db)));
    Cursor* c = nullptr;
    EXPECT_TRUE(Is(want, OpenTable(db, table, false, exclusive, &c)));
    EXPECT_TRUE(Ok(SetCurrentSession(mine_)));
    return c;
  }

  // lockedRead asks for a write lock already at the read; either way the modify must get past any
  // lock held elsewhere.
  Status PutHash(Cursor* c, const char* user, int hash, bool lockedRead = false) {
    Record r;
    if (Status s = GetRecordForKey(c, 0, {T(user)}, lockedRead ? LockReq::Write : LockReq::None, &r); s != kOk) {
      return s;
    }
    if (Status s = PutField(c, r, 2, I(hash)); s != kOk) return s;
    return ModifyRecord(c, r, true);
  }

  Session* mine_ = nullptr;
};

TEST_F(LocksTest, RecordLocksHoldAgainstOtherCursorsAndSessions) {
  Cursor* a = Open("USERS");
  Cursor* sameSession = Open("USERS");
  Cursor* other = InOtherSession("USERS");
  Record r;
  // Cursor a takes a write lock on B.
  ASSERT_TRUE(Ok(GetRecordForKey(a, 0, {T("B")}, LockReq::Write, &r)));
  ASSERT_TRUE(Ok(GetRecord(a, LockReq::Write, &r)));  // the holder may lock again
  // Both another cursor of this session and a cursor of another session are refused on B, whether
  // they modify, read locked or delete.
  for (Cursor* c : {sameSession, other}) {
    EXPECT_TRUE(Is(kRecordLocked, PutHash(c, "B", 1)));
    EXPECT_TRUE(Is(kRecordLocked, PutHash(c, "B", 1, true)));
    ASSERT_TRUE(Ok(GetRecordForKey(c, 0, {T("B")}, LockReq::None, &r)));
    EXPECT_TRUE(Is(kRecordLocked, DeleteRecord(c)));
    EXPECT_TRUE(Ok(PutHash(c, "C", 1)));  // other records are free
  }
  EXPECT_TRUE(Ok(PutHash(a, "B", 5)));  // frees the lock
  // After a's modify, the other session can change B.
  EXPECT_TRUE(Ok(PutHash(other, "B", 6)));
  // A lock taken by a move, released by ReleaseRecordLock.
  ASSERT_TRUE(Ok(SetToBegin(a)));
  ASSERT_TRUE(Ok(GetNext(a, LockReq::Write, &r)));
  EXPECT_TRUE(Is(kRecordLocked, PutHash(other, "A", 1)));
  ASSERT_TRUE(Ok(ReleaseRecordLock(a)));
  EXPECT_TRUE(Ok(PutHash(other, "A", 1)));
  // An insert with a lock; a close releases it.
  Record fresh;
  ASSERT_TRUE(Ok(InitRecord(a, &fresh)));
  ASSERT_TRUE(Ok(PutField(a, fresh, 1, T("D"))));
  // Inserting with LockReq::Write leaves the new record D locked by a.
  ASSERT_TRUE(Ok(InsertRecord(a, fresh, LockReq::Write)));
  EXPECT_TRUE(Is(kRecordLocked, PutHash(other, "D", 1)));
  ASSERT_TRUE(Ok(CloseCursor(a)));
  EXPECT_TRUE(Ok(PutHash(other, "D", 1)));
}

TEST_F(LocksTest, ExclusiveUseAgainstOtherSessions) {
  Cursor* shared = Open("USERS");
  // Exclusive use is refused while this session has the table open shared.
  InOtherSession("USERS", true, kTableInUse);  // another session has it open
  Cursor* own = Open("USERS", true);           // this session's own opens do not count
  ASSERT_NE(nullptr, own);
  ASSERT_TRUE(Ok(CloseCursor(shared)));
  InOtherSession("USERS", false, kTableInUse);  // held exclusively by this session
  InOtherSession("ACCESS", false);              // other tables are free
  ASSERT_TRUE(Ok(CloseCursor(own)));
  Cursor* theirs = InOtherSession("USERS", true);
  ASSERT_NE(nullptr, theirs);
  Cursor* c = nullptr;
  // Even a read-only shared open from this session is refused while the other session holds USERS
  // exclusively.
  EXPECT_TRUE(Is(kTableInUse, OpenTable(db_, "USERS", true, false, &c)));
  // Changes of structure need the table to themselves too.
  TableDef def = MakeDef("USERS", {{"LOGINNAME", FieldType::String, 31}}, {1});
  EXPECT_TRUE(Is(kTableInUse, CreateTable(db_, def, true)));
  EXPECT_TRUE(Is(kTableInUse, DeleteTable(db_, "USERS")));
  Cursor* access = Open("ACCESS");
  InOtherSession("ACCESS");
  // Adding an index is refused while another session has ACCESS open.
  EXPECT_TRUE(Is(kTableInUse, AddIndex(access, Index("BYMODULE", {1}))));
  ASSERT_TRUE(Ok(CloseCursor(theirs)));
  // With the other session's exclusive cursor closed, the same open succeeds.
  EXPECT_TRUE(Ok(OpenTable(db_, "USERS", true, false, &c)));
}

TEST_F(LocksTest, AnotherProcessKeepsItsRecordLock) {
  HelperProcess other(aliasFile_);
  // The helper prints 0 for success; other statuses come back as the engine's numbers.
  ASSERT_EQ(0, other.Send("open " + folder_ + " USERS shared"));
  ASSERT_EQ(0, other.Send("lock B"));
  Cursor* c = Open("USERS");
  EXPECT_TRUE(Is(kRecordLocked, PutHash(c, "B", 1)));
  EXPECT_TRUE(Is(kRecordLocked, PutHash(c, "B", 1, true)));
  EXPECT_TRUE(Ok(PutHash(c, "A", 1)));
  ASSERT_EQ(0, other.Send("release"));
  EXPECT_TRUE(Ok(PutHash(c, "B", 1)));
  // And the other way round.
  Record r;
  ASSERT_TRUE(Ok(GetRecordForKey(c, 0, {T("C")}, LockReq::Write, &r)));
  // The helper's modify is refused while this process holds the lock on C.
  EXPECT_EQ(kRecordLocked, other.Send("modify C 9"));
  ASSERT_TRUE(Ok(ReleaseRecordLock(c)));
  EXPECT_EQ(0, other.Send("modify C 9"));
  ASSERT_TRUE(Ok(GetRecord(c, LockReq::None, &r)));
  // The helper's write is visible in this process.
  EXPECT_EQ(I(9), r.Field(2));
}

TEST_F(LocksTest, ExclusiveUseIsRefusedWhileAnotherProcessHasTheTableOpen) {
  HelperProcess other(aliasFile_);
  ASSERT_EQ(0, other.Send("open " + folder_ + " USERS shared"));  // and then stays idle
  Cursor* c = nullptr;
  EXPECT_TRUE(Is(kTableInUse, OpenTable(db_, "USERS", false, true, &c)));
  EXPECT_TRUE(Is(kTableInUse, CreateTable(db_, MakeDef("USERS", {{"X", FieldType::Int32}}, {}), true)));
  ASSERT_EQ(0, other.Send("close"));
  ASSERT_TRUE(Ok(OpenTable(db_, "USERS", false, true, &c)));
  // This process now holds USERS exclusively, so the helper's shared open is refused while its
  // exclusive open of ACCESS succeeds.
  EXPECT_EQ(kTableInUse, other.Send("open " + folder_ + " USERS shared"));
  EXPECT_EQ(0, other.Send("open " + folder_ + " ACCESS exclusive"));
}

TEST_F(LocksTest, AKilledProcessLeavesNoStaleLock) {
  {
    HelperProcess other(aliasFile_);
    ASSERT_EQ(0, other.Send("open " + folder_ + " USERS exclusive"));
    ASSERT_EQ(0, other.Send("lock A"));
    Cursor* c = nullptr;
    EXPECT_TRUE(Is(kTableInUse, OpenTable(db_, "USERS", false, false, &c)));
    // Killed while holding exclusive use and a record lock on A.
    other.Kill();
  }
  // Both the exclusive use and the lock on A died with the helper: this session can open USERS
  // exclusively and modify A.
  Cursor* c = Open("USERS", true);
  ASSERT_NE(nullptr, c);
  EXPECT_TRUE(Ok(PutHash(c, "A", 3)));
}

TEST_F(LocksTest, AnAliasAddedByAnotherProcessIsSeen) {
  std::string f;
  // The alias does not exist before the helper adds it.
  EXPECT_TRUE(Is(kNoSuchDatabase, GetAliasPath("LarkDB", &f)));
  HelperProcess other(aliasFile_);
  ASSERT_EQ(0, other.Send("alias LarkDB " + folder_));
  // The alias is found with a different letter case, and its path comes back with a trailing
  // slash.
  ASSERT_TRUE(Ok(GetAliasPath("larkdb", &f)));
  EXPECT_EQ(folder_ + "/", f);
  Database* db = nullptr;
  EXPECT_TRUE(Ok(OpenDatabase("LARKDB", &db)));
}

}  // namespace
}  // namespace dbe::test
