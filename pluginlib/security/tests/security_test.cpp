// The access and password checks over the shared user tables (ALICE in
// SALES and STAFF, BOB in ADMIN, CARL in "sales" CR LF "staff", GUEST), with
// ERIN (a deleted group), the DEFAULT user in MEMBERS, and one rule per case.
#include <arpa/inet.h>

#include <cstring>
#include <map>

#include "db_fixture.h"
#include "pluginlib/security.h"
#include "userdb/password_hash.h"
#include "userdb/schema.h"
#include "userdb/user_routines.h"

namespace lark::plugin::test {
namespace {

using List = std::vector<std::string>;

// Adds to the shared user tables ERIN, whose only group is GONE, a group for DEFAULT, and one
// SERVER/GET rule per resource, each set up for one kind of case below.
class SecurityTest : public UserTablesTest {
 protected:
  void SetUp() override {
    UserTablesTest::SetUp();
    // A fatal failure in the base setup stops here, before rules are written into tables that may
    // not be ready.
    if (HasFatalFailure()) return;
    WithRoutines([](userdb::UserDb& routines) { ASSERT_TRUE(routines.AddUser("erin", "secret", "")); });
    SetGroups("ERIN", "gone\r");
    SetGroups("DEFAULT", "MEMBERS\r");
    Rule("/OPEN/", "I", 0);
    Rule("/ALLOW/", "A", 0, {}, {"10.0.0.*", "192.168.1.?"});
    Rule("/ALLOWBLANK/", "A", 0);
    Rule("/DENY/", "D", 0, {}, {"10.*.5"});
    Rule("/DENYBLANK/", "D", 0);
    // A blank IP letter and a letter other than I, A or D, both of which must refuse.
    Rule("/BLANKIP/", "", 0);
    Rule("/OTHERIP/", "X", 0);
    Rule("/GROUPS/", "I", 1, {"Sales"});
    Rule("/USERS/", "I", 1, {}, {}, {"bob"});
    Rule("/GONE/", "I", 1, {"GONE"});
    Rule("/DELETED/", "I", 1, {}, {}, {"DAN"});
    // A group list holding only an empty name, which must match no one.
    Rule("/EMPTYGROUP/", "I", 1, {""});
    Rule("/DENYSTAFF/", "D", 1, {"staff"}, {"10.*.5"});
    Rule("/LOWERY/", "I", 1, {"ADMIN"});
    // Written directly so the rule holds exactly a lower-case y, which must not count as enforced.
    SetLetter("/LOWERY/", "ENFORCE", "y");
    Rule("/BLANKENFORCE/", "I", 1, {"ADMIN"});
    SetLetter("/BLANKENFORCE/", "ENFORCE", "");
  }

  // Stores a rule keyed SERVER/resource/GET with its enforce flag, groups, IP letter and patterns;
  // a user list is set only when one is given.
  void Rule(const std::string& resource, std::string_view ip, int enforce, const List& groups = {},
            const List& addresses = {}, const List& users = {}) {
    WithRoutines([&](userdb::UserDb& routines) {
      const userdb::RuleKey key{"SERVER", resource, "GET"};
      routines.SetAccess(key, enforce, groups, ip, addresses);
      if (!users.empty()) routines.SetAccessUsers(key, users);
    });
  }
  // Overwrites one letter field of a rule's ACCESS row in place, chosen by field name, so values
  // such as lower case or blank reach the check unchanged.
  void SetLetter(std::string_view resource, std::string_view field, std::string_view letter) {
    Write("ACCESS", {dbe::Value::Text("SERVER"), dbe::Value::Text(resource), dbe::Value::Text("GET")},
          field == "ENFORCE" ? 6 : 4, dbe::Value::Text(letter));
  }

  // A connection record from a dotted address and a login.
  struct Connection {
    SERVERDATA sd{};
    char login[LARK_NAME_BUF] = {};
    // The address fills the first four bytes of ClientAddr in network order. The login is copied
    // into the struct's own zeroed buffer, cut to leave room for its terminator, and LoginName
    // points there, so a Connection must stay where it was built.
    Connection(const char* address, const char* name) {
      in_addr a{};
      inet_pton(AF_INET, address, &a);
      std::memcpy(sd.ClientAddr, &a, 4);
      std::strncpy(login, name, sizeof login - 1);
      sd.LoginName = login;
    }
  };
};

TEST_F(SecurityTest, RulesDecideByAddressEnforceGroupsAndUsers) {
  struct Case {
    const char* resource;
    const char* address;
    const char* login;
    int ifNoRule, ifNotEnforced, expected;
  };
  const Case cases[] = {
      // No rule: the caller's answer.
      {"/NORULE/", "10.0.0.1", "", 0, 1, 0},
      {"/NORULE/", "10.0.0.1", "", 1, 1, 1},
      {"/NORULE/", "10.0.0.1", "", 7, 1, 1},
      {"/open/", "10.0.0.1", "", 1, 1, 1},  // a lower-case key finds no rule
      {"/open/", "10.0.0.1", "", 0, 1, 0},
      // Not enforced: the caller's answer once the address passes.
      {"/OPEN/", "10.0.0.1", "", 0, 1, 1},
      {"/OPEN/", "10.0.0.1", "", 0, 0, 0},
      {"/OPEN/", "10.0.0.1", "", 0, 5, 1},
      // "A": only the listed addresses.
      {"/ALLOW/", "10.0.0.77", "", 0, 1, 1},
      {"/ALLOW/", "192.168.1.2", "", 0, 1, 1},
      {"/ALLOW/", "192.168.1.20", "", 0, 1, 0},
      {"/ALLOW/", "192.168.10.1", "", 0, 1, 0},
      {"/ALLOWBLANK/", "10.0.0.1", "ALICE", 1, 1, 0},
      // "D": all but the listed; the glob backtracks.
      {"/DENY/", "10.15.0.5", "", 0, 1, 0},
      {"/DENY/", "10.1.2.5", "", 0, 1, 0},
      {"/DENY/", "10.15.0.6", "", 0, 1, 1},
      {"/DENY/", "11.15.0.5", "", 0, 1, 1},
      {"/DENYBLANK/", "10.15.0.5", "", 0, 1, 1},
      // Any other letter refuses, even when no rule would admit.
      {"/BLANKIP/", "10.0.0.1", "ALICE", 1, 1, 0},
      {"/OTHERIP/", "10.0.0.1", "ALICE", 1, 1, 0},
      // Enforced: a known login in an allowed group, or an allowed user.
      {"/GROUPS/", "10.0.0.1", "", 0, 1, 0},
      {"/GROUPS/", "10.0.0.1", "ALICE", 0, 1, 1},
      {"/GROUPS/", "10.0.0.1", "CARL", 0, 1, 1},  // lower case, CR LF
      {"/GROUPS/", "10.0.0.1", "BOB", 0, 1, 0},
      {"/GROUPS/", "10.0.0.1", "NOBODY", 0, 1, 0},
      {"/USERS/", "10.0.0.1", "BOB", 0, 1, 1},
      {"/USERS/", "10.0.0.1", "ALICE", 0, 1, 0},
      {"/GONE/", "10.0.0.1", "ERIN", 0, 1, 1},  // a deleted group still matches
      {"/DELETED/", "10.0.0.1", "DAN", 1, 1, 0},
      {"/EMPTYGROUP/", "10.0.0.1", "ALICE", 0, 1, 0},
      {"/DENYSTAFF/", "10.15.0.5", "ALICE", 0, 1, 0},
      {"/DENYSTAFF/", "10.15.0.6", "ALICE", 0, 1, 1},
      // Enforced exactly when ENFORCE starts with "Y".
      {"/LOWERY/", "10.0.0.1", "", 0, 1, 1},
      {"/LOWERY/", "10.0.0.1", "", 0, 0, 0},
      {"/BLANKENFORCE/", "10.0.0.1", "", 0, 1, 1},
  };
  // Each case gets a fresh connection, and the failure message names every input of the case.
  for (const Case& c : cases) {
    Connection conn(c.address, c.login);
    EXPECT_EQ(CheckAccess(&conn.sd, "SERVER", c.resource, "GET", c.ifNoRule, c.ifNotEnforced), c.expected)
        << c.resource << " " << c.address << " '" << c.login << "' " << c.ifNoRule << "/" << c.ifNotEnforced;
  }
}

TEST_F(SecurityTest, ADeletedUserIsRefusedEvenWhenTheRuleNamesThem) {
  Connection bob("10.0.0.1", "BOB");
  // BOB is named in the rule's users list, so access is granted while he is in the users table.
  EXPECT_EQ(CheckAccess(&bob.sd, "SERVER", "/USERS/", "GET", 0, 1), 1);
  DeleteUser("BOB");
  // Once his users row is gone the key lookup fails, and the rule refuses even though it still
  // names him.
  EXPECT_EQ(CheckAccess(&bob.sd, "SERVER", "/USERS/", "GET", 0, 1), 0);
}

TEST_F(SecurityTest, AKeyTooLongForItsColumnIsNoRule) {
  Connection conn("10.0.0.1", "");
  // 302 characters do not fit the resource column, so the key cannot be stored and the caller's
  // no-rule answer comes back.
  const std::string longKey = "/" + std::string(300, 'A') + "/";
  EXPECT_EQ(CheckAccess(&conn.sd, "SERVER", longKey, "GET", 0, 1), 0);
  EXPECT_EQ(CheckAccess(&conn.sd, "SERVER", longKey, "GET", 1, 1), 1);
  // Without a connection record the answer is 0, whatever the no-rule answer.
  EXPECT_EQ(CheckAccess(nullptr, "SERVER", "/OPEN/", "GET", 1, 1), 0);
}

TEST_F(SecurityTest, AnEmptyActionIsAKeyPart) {
  WithRoutines([](userdb::UserDb& routines) {
    // A rule whose action is empty: it answers only a request with an empty action.
    routines.SetAccess({"PROFILE", "ADMINISTRATOR", ""}, 1, List{"ADMIN"}, "I", {});
  });
  Connection bob("10.0.0.1", "BOB"), alice("10.0.0.1", "ALICE");
  EXPECT_EQ(CheckAccess(&bob.sd, "PROFILE", "ADMINISTRATOR", "", 0, 0), 1);
  EXPECT_EQ(CheckAccess(&alice.sd, "PROFILE", "ADMINISTRATOR", "", 0, 0), 0);
  // With GET the key differs, no rule is found, and the no-rule answer 0 is given.
  EXPECT_EQ(CheckAccess(&bob.sd, "PROFILE", "ADMINISTRATOR", "GET", 0, 0), 0);
}

TEST_F(SecurityTest, PasswordsOfKnownUsersOnly) {
  WithRoutines([](userdb::UserDb& routines) { ASSERT_TRUE(routines.AddUser("zero", "x", "")); });
  // ZERO's hash is set to 0 here, and BLANK's is set to a blank value below.
  Write("USERS", {dbe::Value::Text("ZERO")}, 3, dbe::Value::Integer(0));
  WithRoutines([](userdb::UserDb& routines) { ASSERT_TRUE(routines.AddUser("blank", "x", "")); });
  Write("USERS", {dbe::Value::Text("BLANK")}, 3, dbe::Value());
  struct Case {
    const char* login;
    const char* password;
    int expected;
  };
  const std::string hundred(100, 'A');
  // Passwords compare after upper-casing, so "secret" and "SECRET" both match while a trailing
  // space does not; logins are looked up exactly, so "alice" finds no row.
  const Case cases[] = {
      {"ALICE", "SECRET", 1},
      {"ALICE", "secret", 1},
      {"ALICE", "secret ", 0},
      {"ALICE", "", 0},
      {"alice", "SECRET", 0},  // the login exactly as given
      {"", "SECRET", 0},
      {nullptr, "SECRET", 0},
      {"ALICE", nullptr, 0},
      {"NOBODY", "SECRET", 0},
      {"ZERO", "", 0},
      {"BLANK", "", 0},
      {"DEFAULT", "", 0},
      {hundred.c_str(), "SECRET", 0},
      {"ALICE", hundred.c_str(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VerifyPassword(c.login, c.password), c.expected)
        << (c.login ? c.login : "(null)") << " / " << (c.password ? c.password : "(null)");
  }
}

TEST_F(SecurityTest, TheDefaultUserNeverLogsInWhateverItsHash) {
  // DEFAULT is given the real hash of "x", yet both spellings of the name are refused before the
  // hash is read.
  Write("USERS", {dbe::Value::Text("DEFAULT")}, 3, dbe::Value::Integer(userdb::PasswordHash("x")));
  EXPECT_EQ(VerifyPassword("DEFAULT", "x"), 0);
  EXPECT_EQ(VerifyPassword("default", "x"), 0);
}

TEST_F(SecurityTest, ChecksFailClosedWithoutASession) {
  // Releasing the fixture's slot leaves the thread with no session, so no table opens.
  ReleaseSessionSlot(slot_);
  slot_ = 0;
  Connection conn("10.0.0.1", "ALICE");
  EXPECT_EQ(CheckAccess(&conn.sd, "SERVER", "/OPEN/", "GET", 0, 1), 0);
  // The failed open gives the caller's no-rule answer, 0 or 1, and the password check refuses.
  EXPECT_EQ(CheckAccess(&conn.sd, "SERVER", "/OPEN/", "GET", 1, 1), 1);
  EXPECT_EQ(VerifyPassword("ALICE", "SECRET"), 0);
}

TEST_F(SecurityTest, ATableHeldExclusivelyElsewhereGivesTheNoRuleAnswerAtOnce) {
  dbe::Session* mine = nullptr;
  ASSERT_EQ(dbe::GetCurrentSession(&mine), dbe::kOk);
  dbe::Session* other = nullptr;
  // A second session opens ACCESS and USERS for its exclusive use, and then the thread switches
  // back to its own session.
  ASSERT_EQ(dbe::StartSession(&other), dbe::kOk);
  dbe::Database* otherDb = nullptr;
  ASSERT_EQ(dbe::OpenDatabase(folder_, &otherDb), dbe::kOk);
  dbe::Cursor* held = nullptr;
  ASSERT_EQ(dbe::OpenTable(otherDb, "ACCESS", false, true, &held), dbe::kOk);
  dbe::Cursor* heldUsers = nullptr;
  ASSERT_EQ(dbe::OpenTable(otherDb, "USERS", false, true, &heldUsers), dbe::kOk);
  ASSERT_EQ(dbe::SetCurrentSession(mine), dbe::kOk);

  // The fixture's slot stays taken, so this is a new session with nothing
  // cached.
  {
    ScopedSessionSlot slot(0);
    ASSERT_TRUE(slot);
    ASSERT_NE(slot.slot(), slot_);
    Connection conn("10.0.0.1", "");
    // Both tables are held elsewhere, so the checks give the no-rule answer and refuse the
    // password at once, without waiting.
    EXPECT_EQ(CheckAccess(&conn.sd, "SERVER", "/OPEN/", "GET", 0, 1), 0);
    EXPECT_EQ(CheckAccess(&conn.sd, "SERVER", "/OPEN/", "GET", 1, 1), 1);
    EXPECT_EQ(VerifyPassword("ALICE", "SECRET"), 0);
  }
  // Closing the other session frees the tables; a new slot then reads the rule and the user as
  // usual.
  dbe::CloseSession(other);
  ASSERT_EQ(dbe::SetCurrentSession(mine), dbe::kOk);
  ScopedSessionSlot slot(0);
  Connection conn("10.0.0.1", "");
  EXPECT_EQ(CheckAccess(&conn.sd, "SERVER", "/OPEN/", "GET", 0, 1), 1) << "once the holder let go";
  EXPECT_EQ(VerifyPassword("ALICE", "SECRET"), 1);
}

TEST_F(SecurityTest, UserFieldKinds) {
  struct Case {
    const char* name;
    int kind;
  };
  // Names compare without case; a prefix such as LOGIN, or an empty name, counts as a custom
  // column.
  const Case cases[] = {{"LOGINNAME", 0}, {"passtype", 1}, {"PassHash", 2}, {"SECGROUPS", 3},
                        {"MAIL_NAME", 4}, {"", 4},         {"LOGIN", 4}};
  for (const Case& c : cases) EXPECT_EQ(UserFieldKind(c.name), c.kind) << c.name;
}

TEST_F(SecurityTest, SyncFieldsTableGivesEveryColumnARowAndDropsStaleRows) {
  // USERS with one custom column; FIELDS with a kept row and a stale one.
  AddUserColumns({{"MAIL_NAME", dbe::FieldType::String, 40, 'W'}});
  // A stale row for a column that USERS does not have.
  Insert("FIELDS", {dbe::Value::Text("OLDFIELD"), dbe::Value::Text("I")});
  EXPECT_EQ(VerifyPassword("BOB", "bob-word"), 1) << "the users stay through the rebuild";

  // Fixed columns get X; MAIL_NAME keeps its W, since only columns without a row are given one;
  // OLDFIELD is deleted.
  EXPECT_TRUE(SyncFieldsTable());
  std::map<std::string, std::string> rows;
  dbe::Cursor* c = nullptr;
  // Reads every FIELDS row into a map from column name to access letter.
  ASSERT_EQ(dbe::OpenTable(db_, "FIELDS", true, false, &c), dbe::kOk);
  dbe::Record r;
  while (dbe::GetNext(c, dbe::LockReq::None, &r) == dbe::kOk) {
    rows[std::string(r.Field(1).text())] = std::string(r.Field(2).text());
  }
  dbe::CloseCursor(c);
  const std::map<std::string, std::string> want{
      {"LOGINNAME", "X"}, {"PASSTYPE", "X"}, {"PASSHASH", "X"}, {"SECGROUPS", "X"}, {"MAIL_NAME", "W"}};
  EXPECT_EQ(rows, want);
}

TEST_F(SecurityTest, SyncFieldsTableWithoutASessionChangesNothing) {
  ReleaseSessionSlot(slot_);
  slot_ = 0;
  // With no session neither table opens, so nothing is written and FIELDS stays empty.
  EXPECT_FALSE(SyncFieldsTable());
  dbe::Cursor* c = nullptr;
  ASSERT_EQ(dbe::OpenTable(db_, "FIELDS", true, false, &c), dbe::kOk);
  std::uint32_t n = 99;
  EXPECT_EQ(dbe::GetRecordCount(c, &n), dbe::kOk);
  EXPECT_EQ(n, 0u);
  dbe::CloseCursor(c);
}

TEST_F(SecurityTest, SyncFieldsTableWhileFieldsIsHeldElsewhereAnswersFalseAndTriesAgain) {
  dbe::Cursor* held = nullptr;
  // The fixture's own database holds FIELDS exclusively through a separate cursor, so the sync's
  // open fails.
  ASSERT_EQ(dbe::OpenTable(db_, "FIELDS", false, true, &held), dbe::kOk);
  EXPECT_FALSE(SyncFieldsTable()) << "FIELDS is another session's alone";
  dbe::CloseCursor(held);
  ReleaseSessionSlot(slot_);  // the failed open marked the slot bad
  // A fresh slot is taken so the next sync runs on a working session.
  slot_ = AcquireSessionSlot(0);
  ASSERT_NE(slot_, 0);
  EXPECT_TRUE(SyncFieldsTable());
  dbe::Cursor* c = nullptr;
  ASSERT_EQ(dbe::OpenTable(db_, "FIELDS", true, false, &c), dbe::kOk);
  std::uint32_t n = 0;
  EXPECT_EQ(dbe::GetRecordCount(c, &n), dbe::kOk);
  EXPECT_EQ(n, 4u) << "a row for each fixed column";
  dbe::CloseCursor(c);
}

TEST(PasswordHashTest, TheChecksHashLikeTheUserTables) {
  // The hash used by the check matches a fixed value, and empty text hashes to 0 from the same
  // start.
  EXPECT_EQ(PasswordHash("secret", userdb::kPasswordStart), 0x1D988EC0u);
  EXPECT_EQ(PasswordHash("", userdb::kPasswordStart), 0u);
}

}  // namespace
}  // namespace lark::plugin::test
