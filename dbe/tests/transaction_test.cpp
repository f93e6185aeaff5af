// Transactions: a rebuild of USERS in the way of the user database
// routines is all or nothing, holds USERS exclusively throughout, and
// leaves nothing behind when its process dies midway; a folder's first
// tables can be created in one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixture.h"
#include "helper_process.h"

namespace dbe::test {
namespace {

using V = std::vector<Value>;

// Fixture in which each test starts with a USERS table whose LOGINNAME is a 31-character string
// and primary key, holding ALICE, BOB and DEFAULT with PASSHASH 7.
class TransactionTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Create(MakeDef("USERS", {{"LOGINNAME", FieldType::String, 31}, {"PASSHASH", FieldType::Int32}}, {1}));
    Cursor* c = Open("USERS");
    for (const char* u : {"ALICE", "BOB", "DEFAULT"}) Insert(c, {T(u), I(7)});
    // The cursor is closed so that no cursor of the fixture's session still holds USERS when a
    // test opens it exclusively or begins a transaction.
    ASSERT_TRUE(Ok(CloseCursor(c)));
  }

  // USERS as it stands: its names and its field count.
  std::pair<V, std::size_t> Users() {
    // A fresh cursor on each call reads USERS as it now stands. Comparing the pair checks both the
    // rows and the layout: before any rebuild it is {ALICE, BOB, DEFAULT} with 2 fields.
    Cursor* c = Open("USERS");
    V names = Column(c, 1);
    std::vector<FieldDesc> d;
    EXPECT_TRUE(Ok(GetFieldDescs(c, &d)));
    EXPECT_TRUE(Ok(CloseCursor(c)));
    return {names, d.size()};
  }

  // Copies every record of `from` into `to` by field.
  void CopyAll(Cursor* from, Cursor* to) {
    Record r;
    // Rewinding first makes the copy start at the first record, whatever position `from` was left
    // at.
    ASSERT_TRUE(Ok(SetToBegin(from)));
    // The loop stops at the first status other than kOk, so the end of the table and a read error
    // both end the copy without a failure.
    while (GetNext(from, LockReq::None, &r) == kOk) {
      Record copy;
      ASSERT_TRUE(Ok(InitRecord(to, &copy)));
      // Field numbers run from 1 to the source record's field count. When `to` has more fields, as
      // TEMP has NEWFIELD, the extra fields keep what InitRecord gave them.
      for (std::uint16_t n = 1; n <= r.FieldCount(); ++n) ASSERT_TRUE(Ok(PutField(to, copy, n, r.Field(n))));
      ASSERT_TRUE(Ok(InsertRecord(to, copy, LockReq::None)));
    }
  }

  // The rebuild adding the field NEWFIELD: USERS into TEMP, TEMP back into
  // USERS, then the primary index. `spoil` adds a duplicate login before
  // the index step.
  Status Rebuild(bool spoil) {
    // Every early return leaves the transaction open, so the caller must commit or roll back
    // whatever status comes back.
    if (Status s = BeginTransaction(db_); s != kOk) return s;
    Cursor* users = nullptr;
    // When another session has USERS open, this open answers kTableInUse and the rebuild stops
    // before TEMP exists.
    if (Status s = OpenTable(db_, "USERS", false, true, &users); s != kOk) return s;
    TableDef def;
    def.name = "TEMP";
    // TEMP starts from USERS's own field descriptions, so with NEWFIELD it has three fields:
    // LOGINNAME, PASSHASH and a 20-character NEWFIELD.
    EXPECT_TRUE(Ok(GetFieldDescs(users, &def.fields)));
    FieldDesc extra;
    extra.name = "NEWFIELD";
    extra.type = FieldType::String;
    extra.units1 = 20;
    def.fields.push_back(extra);
    if (Status s = CreateTable(db_, def, true); s != kOk) return s;
    Cursor* temp = Open("TEMP", true);
    CopyAll(users, temp);
    EXPECT_TRUE(Ok(CloseCursor(users)));
    EXPECT_TRUE(Ok(CloseCursor(temp)));
    def.name = "USERS";
    // The same definition, renamed, replaces USERS with the three-field layout. Only its name and
    // fields are set, so the primary index is added as a separate last step.
    if (Status s = CreateTable(db_, def, true); s != kOk) return s;
    users = Open("USERS", true);
    temp = Open("TEMP", true);
    CopyAll(temp, users);
    // A second BOB gives field 1 a duplicate, so the primary index below fails with kKeyViolation.
    if (spoil) Insert(users, {T("BOB"), I(1)});
    IndexDesc primary;
    primary.primary = true;
    primary.fields = {1};
    // Both cursors are still open when AddIndex's status is returned; the transaction's end deals
    // with them.
    return AddIndex(users, primary);
  }
};

// A rollback after the failed index step must undo both CreateTable calls: USERS keeps its names,
// its two fields and its single primary index, and TEMP is gone.
TEST_F(TransactionTest, ARebuildThatFailsAtTheIndexStepChangesNothing) {
  const auto before = Users();
  ASSERT_TRUE(Is(kKeyViolation, Rebuild(true)));
  ASSERT_TRUE(Ok(RollbackTransaction(db_)));
  EXPECT_EQ(before, Users());
  bool exists = true;
  ASSERT_TRUE(Ok(TableExists(db_, "TEMP", &exists)));
  EXPECT_FALSE(exists);
  Cursor* c = Open("USERS");
  std::vector<IndexDesc> ix;
  ASSERT_TRUE(Ok(GetIndexDescs(c, &ix)));
  ASSERT_EQ(1u, ix.size());
  EXPECT_TRUE(ix[0].primary);
}

// After a commit, the names are unchanged and the field count is 3 because of NEWFIELD. A second
// commit finds no open transaction and answers kTransactionState.
TEST_F(TransactionTest, ARebuildThatSucceedsTakesEffectWhole) {
  ASSERT_TRUE(Ok(Rebuild(false)));
  ASSERT_TRUE(Ok(CommitTransaction(db_)));
  const auto after = Users();
  EXPECT_EQ((V{T("ALICE"), T("BOB"), T("DEFAULT")}), after.first);
  EXPECT_EQ(3u, after.second);
  EXPECT_TRUE(Is(kTransactionState, CommitTransaction(db_)));
}

TEST_F(TransactionTest, USERSStaysExclusiveUntilTheEnd) {
  ASSERT_TRUE(Ok(BeginTransaction(db_)));
  // A transaction is already open on db_, so a nested begin is refused.
  EXPECT_TRUE(Is(kTransactionState, BeginTransaction(db_)));
  Cursor* users = Open("USERS", true);
  // Closing the cursor does not release USERS: the other session's open further down still fails
  // with kTableInUse.
  ASSERT_TRUE(Ok(CloseCursor(users)));
  Session* mine = nullptr;
  ASSERT_TRUE(Ok(GetCurrentSession(&mine)));
  Session* other = nullptr;
  // From here on, `other` is the current session. The test switches back with
  // SetCurrentSession(mine) before it commits.
  ASSERT_TRUE(Ok(StartSession(&other)));
  // A short busy timeout makes the waiting CreateTable give up quickly with kRecordLocked.
  ASSERT_TRUE(Ok(SetBusyTimeout(other, std::chrono::milliseconds(20))));
  Database* db = nullptr;
  ASSERT_TRUE(Ok(OpenDatabase(folder_, &db)));
  Cursor* c = nullptr;
  EXPECT_TRUE(Is(kTableInUse, OpenTable(db, "USERS", false, false, &c)));
  // Writes of other sessions wait for the transaction, then give up.
  EXPECT_TRUE(Is(kRecordLocked, CreateTable(db, MakeDef("OTHER", {{"A", FieldType::Int32}}, {}), false)));
  // The commit has to run in the session that began the transaction.
  ASSERT_TRUE(Ok(SetCurrentSession(mine)));
  ASSERT_TRUE(Ok(CommitTransaction(db_)));
  ASSERT_TRUE(Ok(SetCurrentSession(other)));
  // Once the transaction has ended, the same open succeeds.
  EXPECT_TRUE(Ok(OpenTable(db, "USERS", false, false, &c)));
  ASSERT_TRUE(Ok(SetCurrentSession(mine)));
}

// A second session holds USERS open under the name "users.db". The rebuild fails at its exclusive
// open with kTableInUse after BeginTransaction has already succeeded, which is why a rollback
// follows.
TEST_F(TransactionTest, ARebuildIsRefusedWhileAnotherSessionHasUSERSOpen) {
  Session* mine = nullptr;
  ASSERT_TRUE(Ok(GetCurrentSession(&mine)));
  Session* server = nullptr;
  ASSERT_TRUE(Ok(StartSession(&server)));
  Database* db = nullptr;
  ASSERT_TRUE(Ok(OpenDatabase(folder_, &db)));
  Cursor* idle = nullptr;
  ASSERT_TRUE(Ok(OpenTable(db, "users.db", true, false, &idle)));
  ASSERT_TRUE(Ok(SetCurrentSession(mine)));
  const auto before = Users();
  EXPECT_TRUE(Is(kTableInUse, Rebuild(false)));
  ASSERT_TRUE(Ok(RollbackTransaction(db_)));
  EXPECT_EQ(before, Users());
}

// A helper process runs the rebuild and is killed while it holds USERS. Afterwards USERS must be
// as before, TEMP must not exist, and an exclusive open and an insert must work.
TEST_F(TransactionTest, AProcessKilledMidCopyChangesNothing) {
  const auto before = Users();
  {
    HelperProcess other(aliasFile_);
    ASSERT_EQ(0, other.Send("rebuild " + folder_));
    Cursor* c = nullptr;
    // While the helper's rebuild runs, this process cannot open USERS.
    EXPECT_TRUE(Is(kTableInUse, OpenTable(db_, "USERS", true, false, &c)));
    other.Kill();
  }
  // These checks run after the helper's scope has closed.
  EXPECT_EQ(before, Users());
  bool exists = true;
  ASSERT_TRUE(Ok(TableExists(db_, "TEMP", &exists)));
  EXPECT_FALSE(exists);
  Cursor* c = Open("USERS", true);
  Insert(c, {T("CAROL"), I(1)});  // no lock of any kind was left behind
}

TEST_F(TransactionTest, AFolderWithoutTablesTakesItsFirstTablesInATransaction) {
  // A folder with no tables yet, apart from the fixture's folder_.
  const std::string empty = tmp_ / "empty";
  lark::test::MakeDirs(empty);
  Database* db = nullptr;
  ASSERT_TRUE(Ok(OpenDatabase(empty, &db)));
  // The rollback pass runs first, so the commit pass creates FIRST again in a folder the
  // rolled-back create must have left empty.
  for (bool commit : {false, true}) {
    ASSERT_TRUE(Ok(BeginTransaction(db)));
    ASSERT_TRUE(Ok(CreateTable(db, MakeDef("FIRST", {{"A", FieldType::Int32}}, {1}), false)));
    ASSERT_TRUE(Ok(commit ? CommitTransaction(db) : RollbackTransaction(db)));
    // `exists` starts opposite to the expected answer, so the check cannot pass on a value
    // TableExists never wrote.
    bool exists = !commit;
    ASSERT_TRUE(Ok(TableExists(db, "FIRST", &exists)));
    EXPECT_EQ(exists, commit);
  }
  ASSERT_TRUE(Ok(CloseDatabase(db)));
}

// A handle of a session of its own sees every commit of another session or
// process in its data version, each as it ends, and nothing else.
TEST_F(TransactionTest, TheDataVersionMovesWithEachCommitOfAnotherSessionOrProcess) {
  Session* mine = nullptr;
  ASSERT_TRUE(Ok(GetCurrentSession(&mine)));
  Session* watching = nullptr;
  // `watcher` is opened while `watching` is the current session, so it belongs to that session and
  // not to `mine`.
  ASSERT_TRUE(Ok(StartSession(&watching)));
  Database* watcher = nullptr;
  ASSERT_TRUE(Ok(OpenDatabase(folder_, &watcher)));
  ASSERT_TRUE(Ok(SetCurrentSession(mine)));
  std::uint64_t seen = 0;
  ASSERT_TRUE(Ok(GetDataVersion(watcher, &seen)));
  // Answers whether the version moved since the last call.
  auto moved = [&] {
    std::uint64_t now = 0;
    EXPECT_TRUE(Ok(GetDataVersion(watcher, &now)));
    const bool changed = now != seen;
    seen = now;
    return changed;
  };
  EXPECT_FALSE(moved()) << "read only";
  Cursor* c = Open("USERS");
  // Opening a cursor is not a commit.
  EXPECT_FALSE(moved());
  // An insert outside a transaction commits on its own, so the version moves.
  Insert(c, {T("CAROL"), I(1)});
  EXPECT_TRUE(moved()) << "a commit of this process";
  Insert(c, {T("DAVE"), I(1)});
  Insert(c, {T("ERIN"), I(1)});
  // Two commits between checks show as one move, because moved() reports only whether the version
  // changed, not by how much.
  EXPECT_TRUE(moved()) << "two at once";
  ASSERT_TRUE(Ok(CloseCursor(c)));
  ASSERT_TRUE(Ok(BeginTransaction(db_)));
  c = Open("USERS");
  Insert(c, {T("FRANK"), I(1)});
  // Until the commit, FRANK's insert does not show in the version.
  EXPECT_FALSE(moved()) << "not committed yet";
  ASSERT_TRUE(Ok(CommitTransaction(db_)));
  EXPECT_TRUE(moved());
  ASSERT_TRUE(Ok(CloseCursor(c)));
  {
    HelperProcess other(aliasFile_);
    ASSERT_EQ(0, other.Send("open " + folder_ + " USERS shared"));
    // The helper's shared open commits nothing.
    EXPECT_FALSE(moved());
    ASSERT_EQ(0, other.Send("modify ALICE 9"));
    EXPECT_TRUE(moved()) << "a commit of another process";
  }
  Database* empty = nullptr;
  lark::test::MakeDirs(tmp_ / "notables");
  ASSERT_TRUE(Ok(OpenDatabase(tmp_ / "notables", &empty)));
  // A folder without tables has no version to give.
  EXPECT_TRUE(Is(kNoSuchTable, GetDataVersion(empty, &seen)));
  EXPECT_TRUE(Is(kInvalidHandle, GetDataVersion(nullptr, &seen)));
}

}  // namespace
// Every commit, of this process or another, writes one of the files that
// GetDataFiles names before it shows in the data version; reading writes
// none of them.
TEST_F(TransactionTest, EveryCommitWritesTheNamedDataFiles) {
  Database* watcher = nullptr;
  ASSERT_TRUE(Ok(OpenDatabase(folder_, &watcher)));
  std::vector<std::string> files;
  ASSERT_TRUE(Ok(GetDataFiles(watcher, &files)));
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files.front(), folder_ + "/tables.sqlite");
  // Builds one string from each named file's path, size and modification time down to nanoseconds.
  // Any change to any file changes the string.
  auto stamps = [&] {
    std::string all;
    for (const std::string& f : files) {
      struct stat st {};
      // A file that cannot be stat'ed is left out, so one that appears later also changes the
      // string.
      if (::stat(f.c_str(), &st) == 0)
        all += f + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec) + ";";
    }
    return all;
  };
  std::string before = stamps();
  Cursor* c = Open("USERS");
  EXPECT_EQ(stamps(), before) << "read only";
  // Each insert is compared with the stamps taken after the one before it.
  for (const char* name : {"CAROL", "DAVE"}) {
    Insert(c, {T(name), I(1)});
    const std::string after = stamps();
    EXPECT_NE(after, before) << name;
    before = after;
  }
  ASSERT_TRUE(Ok(CloseCursor(c)));
  {
    HelperProcess other(aliasFile_);
    ASSERT_EQ(0, other.Send("open " + folder_ + " USERS shared"));
    // The stamps are taken after the helper's open, so only its modify is measured.
    before = stamps();
    ASSERT_EQ(0, other.Send("modify ALICE 9"));
    EXPECT_NE(stamps(), before) << "a commit of another process";
  }
  EXPECT_TRUE(Is(kInvalidHandle, GetDataFiles(nullptr, &files)));
  ASSERT_TRUE(Ok(CloseDatabase(watcher)));
}

}  // namespace dbe::test
