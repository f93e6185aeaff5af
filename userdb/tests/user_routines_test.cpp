// The user tables created in a folder, and the routines that add users and
// store access rules, read back through the engine.
#include <gtest/gtest.h>

#include <map>

#include "dbe/dbe.h"
#include "temp_dir.h"
#include "userdb/password_hash.h"
#include "userdb/schema.h"
#include "userdb/text_list.h"
#include "userdb/user_routines.h"

namespace lark::userdb {
namespace {

using List = std::vector<std::string>;

class UserRoutinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = tmp_ / "data";
    lark::test::MakeDirs(folder_);
    dbe::InitParams params;
    params.aliasFile = tmp_ / "aliases.conf";
    ASSERT_EQ(dbe::Init(&params), dbe::kOk);
    ASSERT_EQ(dbe::OpenDatabase(folder_, &db_), dbe::kOk);
    std::vector<std::string> created;
    ASSERT_EQ(CreateUserTables(db_, &created), dbe::kOk);
    EXPECT_EQ(created, (List{"USERS", "GROUPS", "ACCESS", "FIELDS"}));
  }
  void TearDown() override {
    while (dbe::IsInitialized()) dbe::Exit();
  }

  // The fields of the record with that key, by name; empty when missing.
  std::map<std::string, dbe::Value> Row(std::string_view table, const dbe::Key& key) {
    std::map<std::string, dbe::Value> out;
    dbe::Cursor* c = nullptr;
    EXPECT_EQ(dbe::OpenTable(db_, table, true, false, &c), dbe::kOk);
    dbe::Record r;
    if (dbe::GetRecordForKey(c, static_cast<std::uint16_t>(key.size()), key, dbe::LockReq::None, &r) == dbe::kOk) {
      std::vector<dbe::FieldDesc> d;
      dbe::GetFieldDescs(c, &d);
      for (const auto& f : d) {
        dbe::Value v;
        bool blank = true;
        dbe::GetField(c, r, f.number, &v, &blank);
        out[f.name] = v;
      }
    }
    dbe::CloseCursor(c);
    return out;
  }
  static std::string Text(const dbe::Value& v) {
    if (v.kind() == dbe::Value::Kind::Bytes) return std::string(v.bytes().begin(), v.bytes().end());
    return std::string(v.text());
  }

  lark::test::TempDir tmp_;
  std::string folder_;
  dbe::Database* db_ = nullptr;
};

TEST_F(UserRoutinesTest, TheTablesComeWithTheDefaultUserWhoHasNoPassword) {
  auto def = Row("users.db", {dbe::Value::Text("DEFAULT")});
  ASSERT_FALSE(def.empty());
  EXPECT_EQ(def["PASSTYPE"].integer(), 1);
  EXPECT_TRUE(def["PASSHASH"].blank());
  EXPECT_TRUE(def["SECGROUPS"].blank());
  // A second run creates nothing and loses nothing.
  std::vector<std::string> created;
  EXPECT_EQ(CreateUserTables(db_, &created), dbe::kOk);
  EXPECT_TRUE(created.empty());
  EXPECT_FALSE(Row("USERS", {dbe::Value::Text("DEFAULT")}).empty());
}

TEST_F(UserRoutinesTest, AddUserUpperCasesTheNameHashesThePasswordAndCopiesTheTemplate) {
  {
    // DEFAULT carries groups for new users.
    dbe::Cursor* c = nullptr;
    ASSERT_EQ(dbe::OpenTable(db_, "USERS", false, false, &c), dbe::kOk);
    dbe::Record r;
    ASSERT_EQ(dbe::GetRecordForKey(c, 1, {dbe::Value::Text("DEFAULT")}, dbe::LockReq::Write, &r), dbe::kOk);
    ASSERT_EQ(dbe::PutField(c, r, 4, dbe::Value::Text("MEMBERS\r")), dbe::kOk);
    ASSERT_EQ(dbe::ModifyRecord(c, r, true), dbe::kOk);
    dbe::CloseCursor(c);
  }
  EXPECT_EQ(AddUser(db_, "alice", "secret", "DEFAULT"), dbe::kOk);
  auto alice = Row("USERS", {dbe::Value::Text("ALICE")});
  ASSERT_FALSE(alice.empty());
  EXPECT_EQ(alice["PASSTYPE"].integer(), 1);
  EXPECT_EQ(alice["PASSHASH"].integer(), 0x1D988EC0);
  EXPECT_EQ(Text(alice["SECGROUPS"]), "MEMBERS\r");

  EXPECT_EQ(AddUser(db_, "bob", "pw", ""), dbe::kOk);
  EXPECT_TRUE(Row("USERS", {dbe::Value::Text("BOB")})["SECGROUPS"].blank()) << "no template: no groups";
  EXPECT_EQ(AddUser(db_, "carl", "pw", "NOBODY"), dbe::kOk) << "an unknown template is no template";

  EXPECT_EQ(AddUser(db_, "Alice", "other", ""), dbe::kKeyViolation);
  EXPECT_EQ(Row("USERS", {dbe::Value::Text("ALICE")})["PASSHASH"].integer(), 0x1D988EC0) << "unchanged";
  EXPECT_EQ(AddUser(db_, "dave", "", ""), dbe::kInvalidValue) << "an empty password never logs in";
  EXPECT_EQ(AddUser(db_, "", "pw", ""), dbe::kInvalidValue);
  EXPECT_EQ(AddUser(db_, std::string(32, 'n'), "pw", ""), dbe::kInvalidValue);
  EXPECT_TRUE(Row("USERS", {dbe::Value::Text("DAVE")}).empty());
}

TEST_F(UserRoutinesTest, SetAccessStoresARuleUpperCasedAndKeepsEnforceForOtherValues) {
  bool existed = true;
  const RuleKey key{"server", "/srv/www/docs/", "get"};
  EXPECT_EQ(SetAccess(db_, key, 1, List{"Sales", "staff"}, "d", List{"10.*.5"}, &existed), dbe::kOk);
  EXPECT_FALSE(existed);
  const dbe::Key stored{dbe::Value::Text("SERVER"), dbe::Value::Text("/SRV/WWW/DOCS/"), dbe::Value::Text("GET")};
  auto rule = Row("access.db", stored);
  ASSERT_FALSE(rule.empty());
  EXPECT_EQ(rule["IPACTION"].text(), "D");
  EXPECT_EQ(rule["ENFORCE"].text(), "Y");
  EXPECT_EQ(Text(rule["GROUPS"]), "Sales\rstaff\r") << "groups keep their display form";
  EXPECT_EQ(Text(rule["IPADDR"]), "10.*.5\r");

  EXPECT_EQ(SetAccess(db_, key, 2, List{}, "I", List{}, &existed), dbe::kOk);
  EXPECT_TRUE(existed);
  rule = Row("ACCESS", stored);
  EXPECT_EQ(rule["ENFORCE"].text(), "Y") << "enforce 2 keeps the letter";
  EXPECT_EQ(rule["IPACTION"].text(), "I");
  EXPECT_TRUE(rule["GROUPS"].blank()) << "an empty list is an empty BLOB";
  EXPECT_EQ(SetAccess(db_, key, 0, List{}, "I", List{}, &existed), dbe::kOk);
  EXPECT_EQ(Row("ACCESS", stored)["ENFORCE"].text(), "N");

  // An empty action is a key part like any other.
  EXPECT_EQ(SetAccess(db_, {"profile", "administrator", ""}, 1, List{"ADMIN"}, "I", List{}, &existed), dbe::kOk);
  EXPECT_FALSE(Row("ACCESS", {dbe::Value::Text("PROFILE"), dbe::Value::Text("ADMINISTRATOR"), dbe::Value::Text("")})
                   .empty());
  // A key part longer than its column is refused, not cut.
  EXPECT_EQ(SetAccess(db_, {"SERVER", "/" + std::string(300, 'x') + "/", "GET"}, 1, List{}, "I", List{}, &existed),
            dbe::kInvalidValue);
}

TEST_F(UserRoutinesTest, SetAccessUsersCreatesTheKeyOnlyOrReplacesTheList) {
  bool existed = true;
  const RuleKey key{"SERVER", "/X/", "GET"};
  EXPECT_EQ(SetAccessUsers(db_, key, List{"ALICE", "bob"}, &existed), dbe::kOk);
  EXPECT_FALSE(existed);
  const dbe::Key stored{dbe::Value::Text("SERVER"), dbe::Value::Text("/X/"), dbe::Value::Text("GET")};
  auto rule = Row("ACCESS", stored);
  EXPECT_EQ(Text(rule["USERS"]), "ALICE\rbob\r");
  EXPECT_TRUE(rule["ENFORCE"].blank());
  EXPECT_TRUE(rule["IPACTION"].blank());
  EXPECT_EQ(SetAccess(db_, key, 1, List{}, "I", List{}, &existed), dbe::kOk);
  EXPECT_EQ(SetAccessUsers(db_, key, List{"CARL"}, &existed), dbe::kOk);
  EXPECT_TRUE(existed);
  rule = Row("ACCESS", stored);
  EXPECT_EQ(Text(rule["USERS"]), "CARL\r");
  EXPECT_EQ(rule["ENFORCE"].text(), "Y") << "the rest of the rule stays";
}

}  // namespace
}  // namespace lark::userdb
