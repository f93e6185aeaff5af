// The user database fixture.
#include "user_db_fixture.h"

#include "userdb/schema.h"

namespace lark::userdb::test {
namespace {

// A cursor closed with the object.
struct Open {
  // A failed open fails the test, but the object is still built with a null cursor, which the
  // destructor skips.
  Open(dbe::Database* db, std::string_view table, bool readOnly = true) {
    EXPECT_EQ(dbe::OpenTable(db, table, readOnly, false, &c), dbe::kOk) << table;
  }
  ~Open() {
    if (c) dbe::CloseCursor(c);
  }
  // Reads every column of r into a map by name. A blank field becomes a default Value whatever
  // GetField left in v.
  Row Read(const dbe::Record& r) {
    Row out;
    std::vector<dbe::FieldDesc> d;
    dbe::GetFieldDescs(c, &d);
    for (const auto& f : d) {
      dbe::Value v;
      bool blank = true;
      dbe::GetField(c, r, f.number, &v, &blank);
      out[f.name] = blank ? dbe::Value() : v;
    }
    return out;
  }
  // Finds the column number by exact name. With no match the test fails and 0 is returned, which
  // no column has, since numbering starts at 1.
  std::uint16_t Number(const std::string& name) {
    std::vector<dbe::FieldDesc> d;
    dbe::GetFieldDescs(c, &d);
    for (const auto& f : d) {
      if (f.name == name) return f.number;
    }
    ADD_FAILURE() << "no field " << name;
    return 0;
  }
  dbe::Cursor* c = nullptr;
};

}  // namespace

// The engine is initialised with the alias file before the database is opened. The tables are
// created next, and only then is the UserDb opened on the same folder.
void UserDbTest::SetUp() {
  folder_ = tmp_ / "data";
  aliasFile_ = tmp_ / "aliases.conf";
  lark::test::MakeDirs(folder_);
  dbe::InitParams params;
  params.aliasFile = aliasFile_;
  ASSERT_EQ(dbe::Init(&params), dbe::kOk);
  ASSERT_EQ(dbe::OpenDatabase(folder_, &db_), dbe::kOk);
  ASSERT_EQ(CreateUserTables(db_, nullptr), dbe::kOk);
  ASSERT_TRUE(udb_.OpenUserDB("", folder_, "", false)) << udb_.Reason();
}

// Exit is repeated until the engine no longer reports itself initialised, so an Init made during
// the test is undone along with SetUp's.
void UserDbTest::TearDown() {
  udb_.CloseUserDB();
  if (db_) dbe::CloseDatabase(db_);
  while (dbe::IsInitialized()) dbe::Exit();
}

// The key's length is passed as the number of key fields to match. Any status other than kOk, not
// only a missing record, gives an empty Row.
Row UserDbTest::Find(std::string_view table, const dbe::Key& key) {
  Open t(db_, table);
  dbe::Record r;
  if (dbe::GetRecordForKey(t.c, static_cast<std::uint16_t>(key.size()), key, dbe::LockReq::None, &r) !=
      dbe::kOk) {
    return {};
  }
  return t.Read(r);
}

// Reads in the table's order until the first status other than kOk.
std::vector<Row> UserDbTest::All(std::string_view table) {
  Open t(db_, table);
  std::vector<Row> out;
  dbe::Record r;
  while (dbe::GetNext(t.c, dbe::LockReq::None, &r) == dbe::kOk) out.push_back(t.Read(r));
  return out;
}

std::vector<dbe::FieldDesc> UserDbTest::Fields(std::string_view table) {
  Open t(db_, table);
  std::vector<dbe::FieldDesc> out;
  EXPECT_EQ(dbe::GetFieldDescs(t.c, &out), dbe::kOk);
  return out;
}

std::vector<dbe::IndexDesc> UserDbTest::Indexes(std::string_view table) {
  Open t(db_, table);
  std::vector<dbe::IndexDesc> out;
  EXPECT_EQ(dbe::GetIndexDescs(t.c, &out), dbe::kOk);
  return out;
}

bool UserDbTest::Exists(std::string_view table) {
  bool exists = false;
  EXPECT_EQ(dbe::TableExists(db_, table, &exists), dbe::kOk);
  return exists;
}

// The record is locked for writing, each named column is set, and then ModifyRecord runs; any
// failing step ends the test.
void UserDbTest::Write(std::string_view table, const dbe::Key& key, const Row& values) {
  Open t(db_, table, false);
  dbe::Record r;
  ASSERT_EQ(dbe::GetRecordForKey(t.c, static_cast<std::uint16_t>(key.size()), key, dbe::LockReq::Write, &r),
            dbe::kOk);
  for (const auto& [name, v] : values) ASSERT_EQ(dbe::PutField(t.c, r, t.Number(name), v), dbe::kOk) << name;
  ASSERT_EQ(dbe::ModifyRecord(t.c, r, true), dbe::kOk);
}

void UserDbTest::Insert(std::string_view table, const std::vector<Row>& rows) {
  Open t(db_, table, false);
  for (const Row& values : rows) {
    dbe::Record r;
    ASSERT_EQ(dbe::InitRecord(t.c, &r), dbe::kOk);
    for (const auto& [name, v] : values)
      ASSERT_EQ(dbe::PutField(t.c, r, t.Number(name), v), dbe::kOk) << name;
    ASSERT_EQ(dbe::InsertRecord(t.c, r, dbe::LockReq::None), dbe::kOk);
  }
}

std::uint32_t UserDbTest::OpenCursors() {
  dbe::Session* s = nullptr;
  dbe::GetCurrentSession(&s);
  dbe::SessionInfo info;
  dbe::GetSessionInfo(s, &info);
  return info.cursors;
}

// A text value is read through text(), so a column of either kind can be compared with the bytes
// given to Blob.
std::string UserDbTest::Bytes(const dbe::Value& v) {
  if (v.kind() == dbe::Value::Kind::Bytes) return std::string(v.bytes().begin(), v.bytes().end());
  return std::string(v.text());
}

}  // namespace lark::userdb::test
