// Test fixtures for the session pool, cursors and the user tables.
#include "db_fixture.h"

#include <mutex>

#include "userdb/schema.h"
#include "userdb/user_routines.h"

namespace lark::plugin::test {
namespace {

std::mutex g_pauseMu;
std::vector<std::chrono::milliseconds> g_pauses;

}  // namespace

void Pauses::Record(std::chrono::milliseconds ms) {
  std::lock_guard lock(g_pauseMu);
  g_pauses.push_back(ms);
}

void Pauses::Reset() {
  std::lock_guard lock(g_pauseMu);
  g_pauses.clear();
}

std::vector<std::chrono::milliseconds> Pauses::Taken() {
  std::lock_guard lock(g_pauseMu);
  return g_pauses;
}

dbe::TableDef Table(std::string name, std::vector<Column> columns, std::vector<std::uint16_t> primary,
                    std::vector<dbe::IndexDesc> secondary) {
  dbe::TableDef def;
  def.name = std::move(name);
  for (const Column& c : columns) {
    dbe::FieldDesc f;
    f.name = c.name;
    f.type = c.type;
    f.units1 = c.size;
    f.blob = c.blob;
    def.fields.push_back(f);
  }
  if (!primary.empty()) {
    dbe::IndexDesc p;
    p.primary = true;
    p.unique = true;
    p.fields = std::move(primary);
    def.indexes.push_back(p);
  }
  for (auto& s : secondary) def.indexes.push_back(std::move(s));
  return def;
}

// Set-up order matters: the engine starts with an alias file inside the temporary directory,
// TESTDB is pointed at the fixture's folder, and only then is the pool started with its limit and
// idle policy. Each ASSERT here returns from SetUp alone, so a derived SetUp must check
// HasFatalFailure before going on.
void PoolTest::SetUp() {
  folder_ = tmp_ / "db";
  lark::test::MakeDirs(folder_);
  dbe::InitParams params;
  params.aliasFile = tmp_ / "aliases.conf";
  ASSERT_EQ(dbe::Init(&params), dbe::kOk);
  ASSERT_EQ(dbe::AddAlias("TESTDB", "PATH:" + folder_, false), dbe::kOk);
  ASSERT_EQ(InitDatabaseLayer(1, limit_, policy_), dbe::kOk);
  // Reset comes before the hook is installed, so Taken never shows pauses asked for by an earlier
  // test.
  Pauses::Reset();
  // The pool's retry pauses go to Record instead of sleeping, so a waiting acquire finishes at
  // once and its pauses can be counted.
  SetDatabaseSleep(&Pauses::Record);
  // With hold_ set, the test starts inside a slot, so that slot's session is current. The 0
  // argument is the no-wait form, which fails at once rather than retrying.
  if (hold_) {
    slot_ = AcquireSessionSlot(0);
    ASSERT_NE(slot_, 0);
  }
}

// Tear-down runs in the reverse order of SetUp. The held slot goes back before the pool exits, and
// the sleep hook is removed while the pool still exists.
void PoolTest::TearDown() {
  if (slot_ != 0) ReleaseSessionSlot(slot_);
  SetDatabaseSleep(nullptr);
  // Exit is called until IsInitialized turns false, so several Init calls still end with the
  // engine stopped.
  ExitDatabaseLayer();
  while (dbe::IsInitialized()) dbe::Exit();
}

// Opens the database straight through the engine, not through the pool; an empty folder means
// folder_. A failed ASSERT returns from this helper only, so the calling test carries on.
void PoolTest::Create(const dbe::TableDef& def, const std::string& folder) {
  dbe::Database* db = nullptr;
  ASSERT_EQ(dbe::OpenDatabase(folder.empty() ? folder_ : folder, &db), dbe::kOk);
  EXPECT_EQ(dbe::CreateTable(db, def, false), dbe::kOk) << def.name;
  dbe::CloseDatabase(db);
}

// values[i] goes into field i + 1, and blank values are skipped, so those fields keep what
// InitRecord gave them. For example, {Integer(1), Text("here")} fills field 1 with 1 and field 2
// with "here".
void PoolTest::Insert(std::string_view table, const std::vector<dbe::Value>& values, const std::string& folder) {
  dbe::Database* db = nullptr;
  ASSERT_EQ(dbe::OpenDatabase(folder.empty() ? folder_ : folder, &db), dbe::kOk);
  dbe::Cursor* c = nullptr;
  ASSERT_EQ(dbe::OpenTable(db, table, false, false, &c), dbe::kOk);
  dbe::Record r;
  ASSERT_EQ(dbe::InitRecord(c, &r), dbe::kOk);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i].blank()) {
      EXPECT_EQ(dbe::PutField(c, r, static_cast<std::uint16_t>(i + 1), values[i]), dbe::kOk) << table << " " << i;
    }
  }
  EXPECT_EQ(dbe::InsertRecord(c, r, dbe::LockReq::None), dbe::kOk);
  dbe::CloseCursor(c);
  dbe::CloseDatabase(db);
}

// Tests compare this count before and after acquires and releases to see whether the pool started
// or closed engine sessions.
std::uint32_t PoolTest::EngineSessions() {
  dbe::SysInfo info;
  EXPECT_EQ(dbe::GetSysInfo(&info), dbe::kOk);
  return info.sessions;
}

void UserTablesTest::SetUp() {
  PoolTest::SetUp();
  // PoolTest::SetUp's ASSERTs only returned from that call, so the user tables are not built on a
  // failed base.
  if (HasFatalFailure()) return;
  ASSERT_EQ(dbe::AddAlias(userdb::kAlias, "PATH:" + folder_, false), dbe::kOk);
  // The slot's session is saved first because StartSession leaves admin_ current. db_ is opened
  // under admin_, and the slot's session is then put back.
  dbe::Session* slotSession = nullptr;
  ASSERT_EQ(dbe::GetCurrentSession(&slotSession), dbe::kOk);
  ASSERT_EQ(dbe::StartSession(&admin_), dbe::kOk);
  ASSERT_EQ(dbe::OpenDatabase(folder_, &db_), dbe::kOk);
  ASSERT_EQ(dbe::SetCurrentSession(slotSession), dbe::kOk);
  ASSERT_EQ(userdb::CreateUserTables(db_, nullptr), dbe::kOk);
  // Users are added through the routines in admin_'s session, with an empty third argument.
  WithRoutines([](userdb::UserDb& routines) {
    for (const TestUser& u : kTestUsers) ASSERT_TRUE(routines.AddUser(u.name, u.password, "")) << u.name;
  });
  // SetGroups writes each list into field 4 exactly as given, keeping CARL's lower-case CR LF
  // form.
  for (const TestUser& u : kTestUsers) SetGroups(u.name, u.groups);
}

// The current session is swapped to admin_ for the body and restored afterwards. A DbError is
// turned into a non-fatal failure, so the restore at the end still runs.
void UserTablesTest::WithRoutines(const std::function<void(userdb::UserDb&)>& body) {
  dbe::Session* current = nullptr;
  ASSERT_EQ(dbe::GetCurrentSession(&current), dbe::kOk);
  ASSERT_EQ(dbe::SetCurrentSession(admin_), dbe::kOk);
  {
    userdb::UserDb routines;
    if (routines.OpenUserDB("", folder_, "", false)) {
      try {
        body(routines);
      } catch (const userdb::DbError& e) {
        ADD_FAILURE() << e.what();
      }
    } else {
      ADD_FAILURE() << routines.Reason();
    }
  }
  ASSERT_EQ(dbe::SetCurrentSession(current), dbe::kOk);
}

// admin_ is closed before the base TearDown exits the engine. Both pointers are reset so that no
// stale pointer survives.
void UserTablesTest::TearDown() {
  if (admin_) dbe::CloseSession(admin_);
  admin_ = nullptr;
  db_ = nullptr;
  PoolTest::TearDown();
}

// Every USERS row is first copied into memory. USERS is then created again from its own definition
// plus the new columns, the rows are written back, and one FIELDS row is added per column, all
// inside one transaction. For example, UserColumn{"PHONE"} adds a String(40) field and the FIELDS
// row ("PHONE", "W").
void UserTablesTest::AddUserColumns(const std::vector<UserColumn>& columns) {
  dbe::Cursor* c = nullptr;
  ASSERT_EQ(dbe::OpenTable(db_, userdb::kUsersTable, true, false, &c), dbe::kOk);
  std::vector<std::vector<dbe::Value>> rows;
  dbe::Record r;
  // The loop stops at the first result other than kOk.
  while (dbe::GetNext(c, dbe::LockReq::None, &r) == dbe::kOk) {
    // Through the engine's GetField, which reads a BLOB (SECGROUPS) whole.
    std::vector<dbe::Value> row;
    for (std::uint16_t n = 1; n <= r.FieldCount(); ++n) {
      dbe::Value v;
      bool blank = true;
      ASSERT_EQ(dbe::GetField(c, r, n, &v, &blank), dbe::kOk);
      // A blank field is stored as a default Value, so the write-back loop skips it.
      row.push_back(blank ? dbe::Value() : v);
    }
    rows.push_back(std::move(row));
  }
  dbe::CloseCursor(c);

  // The new fields are appended after USERS' own fields, so the field numbers in the saved rows
  // still line up. The new fields stay blank.
  dbe::TableDef users = userdb::UserTableDefs()[0];
  for (const UserColumn& col : columns) {
    dbe::FieldDesc f;
    f.name = col.name;
    f.type = col.type;
    // Only String columns take a size, and Blob columns are made memos. Other types keep the
    // FieldDesc defaults.
    if (col.type == dbe::FieldType::String) f.units1 = col.size;
    if (col.type == dbe::FieldType::Blob) f.blob = dbe::BlobKind::Memo;
    users.fields.push_back(f);
  }
  ASSERT_EQ(dbe::BeginTransaction(db_), dbe::kOk);
  ASSERT_EQ(dbe::CreateTable(db_, users, true), dbe::kOk);
  ASSERT_EQ(dbe::OpenTable(db_, userdb::kUsersTable, false, false, &c), dbe::kOk);
  for (const auto& row : rows) {
    ASSERT_EQ(dbe::InitRecord(c, &r), dbe::kOk);
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (row[i].blank()) continue;
      ASSERT_EQ(dbe::PutField(c, r, static_cast<std::uint16_t>(i + 1), row[i]), dbe::kOk);
    }
    ASSERT_EQ(dbe::InsertRecord(c, r, dbe::LockReq::None), dbe::kOk);
  }
  dbe::CloseCursor(c);
  ASSERT_EQ(dbe::OpenTable(db_, userdb::kFieldsTable, false, false, &c), dbe::kOk);
  for (const UserColumn& col : columns) {
    ASSERT_EQ(dbe::InitRecord(c, &r), dbe::kOk);
    ASSERT_EQ(dbe::PutField(c, r, 1, dbe::Value::Text(col.name)), dbe::kOk);
    // The access letter is stored as one-character text in field 2.
    ASSERT_EQ(dbe::PutField(c, r, 2, dbe::Value::Text(std::string(1, col.access))), dbe::kOk);
    ASSERT_EQ(dbe::InsertRecord(c, r, dbe::LockReq::None), dbe::kOk);
  }
  dbe::CloseCursor(c);
  ASSERT_EQ(dbe::CommitTransaction(db_), dbe::kOk);
}

// key.size() is passed as the number of key fields; SetGroups' one-value key gives 1. The record
// is read with a write lock before the field is changed.
void UserTablesTest::Write(std::string_view table, const dbe::Key& key, std::uint16_t field, const dbe::Value& v) {
  dbe::Cursor* c = nullptr;
  ASSERT_EQ(dbe::OpenTable(db_, table, false, false, &c), dbe::kOk);
  dbe::Record r;
  ASSERT_EQ(dbe::GetRecordForKey(c, static_cast<std::uint16_t>(key.size()), key, dbe::LockReq::Write, &r),
            dbe::kOk);
  ASSERT_EQ(dbe::PutField(c, r, field, v), dbe::kOk);
  ASSERT_EQ(dbe::ModifyRecord(c, r, true), dbe::kOk);
  dbe::CloseCursor(c);
}

void UserTablesTest::SetGroups(std::string_view user, std::string_view list) {
  Write(userdb::kUsersTable, {dbe::Value::Text(user)}, 4, dbe::Value::Text(list));
}

void UserTablesTest::DeleteUser(std::string_view user) {
  dbe::Cursor* c = nullptr;
  ASSERT_EQ(dbe::OpenTable(db_, userdb::kUsersTable, false, false, &c), dbe::kOk);
  dbe::Record r;
  ASSERT_EQ(dbe::GetRecordForKey(c, 1, {dbe::Value::Text(user)}, dbe::LockReq::None, &r), dbe::kOk);
  // DeleteRecord takes only the cursor, so it acts on the record GetRecordForKey positioned it on.
  ASSERT_EQ(dbe::DeleteRecord(c), dbe::kOk);
  dbe::CloseCursor(c);
}

}  // namespace lark::plugin::test
