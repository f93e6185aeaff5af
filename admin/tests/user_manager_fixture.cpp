// The User Manager's controller fixture.
#include "user_manager_fixture.h"

#include "dbe/dbe.h"
#include "support/text.h"
#include "userdb/schema.h"

namespace lark::admin::test {

// The tables are made straight through the database engine, then filled through UserDb: the groups
// Staff and Admins, the users ALICE and BOB, DEFAULT placed in Staff, two custom fields, access
// 'X' on four fixed columns, and one SERVER rule for "/SRV/WWW/" that allows Staff.
void MakeFixtureTables(const std::string& folder) {
  lark::test::MakeDirs(folder);
  dbe::Database* db = nullptr;
  ASSERT_EQ(dbe::OpenDatabase(folder, &db), dbe::kOk);
  ASSERT_EQ(userdb::CreateUserTables(db, nullptr), dbe::kOk);
  dbe::CloseDatabase(db);
  userdb::UserDb u;
  ASSERT_TRUE(u.OpenUserDB("", folder, "", false)) << u.Reason();
  ASSERT_TRUE(u.CreateGroup("Staff"));
  ASSERT_TRUE(u.CreateGroup("Admins"));
  ASSERT_TRUE(u.AddUser("ALICE", "alice", ""));
  ASSERT_TRUE(u.AddUser("BOB", "bob", ""));
  ASSERT_TRUE(u.SetUserGroups("DEFAULT", Names{"Staff"}));
  ASSERT_TRUE(u.AddUserField("EMAIL", 40, 1, 'W')) << u.Reason();
  ASSERT_TRUE(u.AddUserField("AGE", 0, 3, 'X')) << u.Reason();
  for (const char* fixed : {"LOGINNAME", "PASSTYPE", "PASSHASH", "SECGROUPS"}) {
    ASSERT_TRUE(u.SetColumnAccess(fixed, 'X')) << fixed;
  }
  u.SetAccess({"SERVER", "/SRV/WWW/", "GET"}, 1, Names{"Staff"}, "I", Names{});
}

void UserManagerTest::SetUp() {
  // folder_ ends in a slash, matching the "Data\" setting written to the INI below.
  folder_ = tmp_ / "Data/";
  aliasFile_ = tmp_ / "aliases.conf";
  dbe::InitParams params;
  params.aliasFile = aliasFile_;
  // The engine is started with an alias file inside the temporary folder before any table is made.
  ASSERT_EQ(dbe::Init(&params), dbe::kOk);
  MakeFixtureTables(folder_);
  lark::test::WriteFile(tmp_ / "HTTPSERV.INI", "[Directories]\nDataDir=Data\\\n");
  ini_ = std::make_unique<platform::IniFile>(tmp_ / "HTTPSERV.INI");
}

void UserManagerTest::TearDown() {
  // The manager goes first, then the fixture's database handle; the engine is left until none of
  // them use it.
  manager_.reset();
  db_.CloseUserDB();
  while (dbe::IsInitialized()) dbe::Exit();
}

void UserManagerTest::Start() {
  UserManagerOptions o;
  o.httpServ = ini_.get();
  o.programDir = tmp_.path() + "/";
  // The lambda reads serverStopped_ when it is called, so a test can change it after Start.
  o.serverStopped = [this] { return serverStopped_; };
  manager_ = std::make_unique<UserManager>(db_, view_, operator_, boxes_, boxes_, std::move(o));
  view_.manager = manager_.get();
  manager_->Create();
  manager_->FirstShow();
}

// Opens a separate UserDb for each call, so the result is what is stored, not what the manager
// holds; only the groups the user belongs to are returned.
Names UserManagerTest::Groups(const std::string& user) {
  userdb::UserDb u;
  EXPECT_TRUE(u.OpenUserDB("", folder_, "", false)) << u.Reason();
  Names members, others;
  u.GetUserGroups(user, &members, &others);
  return members;
}

std::string UserManagerTest::Value(const std::string& user, const std::string& field) {
  userdb::UserDb u;
  EXPECT_TRUE(u.OpenUserDB("", folder_, "", false)) << u.Reason();
  std::vector<userdb::FieldValue> values;
  u.GetUserFieldValues(user, &values);
  for (const auto& v : values) {
    if (v.field == field) return v.text;
  }
  // A user with no value for the field gives this text, which no real value is expected to match.
  return "<no field>";
}

std::string UserManagerTest::Raw(std::string_view table, const std::vector<std::string>& key,
                                 std::string_view field) {
  return RawField(folder_, table, key, field);
}

// Gives "<no database>" when the folder does not open, and "<missing>" when the table, the row or
// the field is not found; integers come back as decimal text and byte fields as their raw bytes,
// "\r" terminators included.
std::string RawField(const std::string& folder, std::string_view table, const std::vector<std::string>& key,
                     std::string_view field) {
  dbe::Database* db = nullptr;
  if (dbe::OpenDatabase(folder, &db) != dbe::kOk) return "<no database>";
  dbe::Cursor* c = nullptr;
  std::string out = "<missing>";
  if (dbe::OpenTable(db, table, true, false, &c) == dbe::kOk) {
    dbe::Key k;
    for (const std::string& part : key) k.push_back(dbe::Value::Text(part));
    dbe::Record r;
    std::vector<dbe::FieldDesc> fields;
    dbe::GetFieldDescs(c, &fields);
    // The key length given is the number of key parts supplied, three for an ACCESS rule.
    if (dbe::GetRecordForKey(c, static_cast<std::uint16_t>(k.size()), k, dbe::LockReq::None, &r) == dbe::kOk) {
      for (const auto& f : fields) {
        if (f.name != field) continue;
        dbe::Value v;
        bool blank = true;
        dbe::GetField(c, r, f.number, &v, &blank);
        if (v.kind() == dbe::Value::Kind::Integer) {
          out = std::to_string(v.integer());
        } else if (v.kind() == dbe::Value::Kind::Bytes) {
          out.assign(v.bytes().begin(), v.bytes().end());
        } else {
          out = std::string(v.text());
        }
      }
    }
    dbe::CloseCursor(c);
  }
  dbe::CloseDatabase(db);
  return out;
}

Names UserManagerTest::FieldNames() const { return manager_->CustomFields(); }

void UserManagerTest::Select(UserList list, const Names& names) {
  std::vector<std::size_t> rows;
  const Names& items = Items(list);
  for (const std::string& n : names) {
    const auto it = std::find(items.begin(), items.end(), n);
    ASSERT_NE(it, items.end()) << n;
    rows.push_back(static_cast<std::size_t>(it - items.begin()));
  }
  manager_->SelectItems(list, rows);
}

std::function<bool(UserForm&)> UserManagerTest::NewUser(std::string name, std::string password) {
  // The same password is typed into both boxes, so the confirmation always matches.
  return [name, password](UserForm& f) { return f.Ok(name, password, password); };
}

std::function<bool(FieldForm&)> UserManagerTest::NewField(std::string name, int type, int length) {
  // Name, type and length are filled in before Ok, and Ok's result is the dialog's answer.
  return [name, type, length](FieldForm& f) {
    f.SetName(name);
    f.SetType(type);
    f.SetLength(length);
    return f.Ok();
  };
}

}  // namespace lark::admin::test
