// The user database routines over a folder made with CreateUserTables:
// users and passwords, groups, access rules with their lists, deleting a
// user from the rules' user lists, opening, the User Manager's user list
// and custom-field values.
#include <gtest/gtest.h>

#include "support/text.h"
#include "user_db_fixture.h"
#include "userdb/names.h"
#include "userdb/password_hash.h"
#include "userdb/schema.h"

namespace lark::userdb::test {
namespace {

using dbe::Value;

// CreateUserTables leaves a DEFAULT user with PASSTYPE 1 and no hash or groups. A second call
// finds every table present and reports none created.
TEST_F(UserDbTest, TheTablesComeWithTheDefaultUserWhoHasNoPassword) {
  Row def = User("DEFAULT");
  ASSERT_FALSE(def.empty());
  EXPECT_EQ(def["PASSTYPE"].integer(), 1);
  EXPECT_TRUE(def["PASSHASH"].blank());
  EXPECT_TRUE(def["SECGROUPS"].blank());
  std::vector<std::string> created;
  // A list is passed here so the call can report what it made; SetUp passed null.
  EXPECT_EQ(CreateUserTables(db_, &created), dbe::kOk);
  EXPECT_TRUE(created.empty()) << "a second run creates nothing";
  EXPECT_EQ(udb_.LoginNames(), List{"DEFAULT"});
}

// A login name of 1 to 31 characters built from letters and the marks ' - . _ is stored. An empty
// name, 32 characters, a space, a colon, a tab or a byte above 127 is refused with kLoginNameRule,
// and the row count stays the same.
TEST_F(UserDbTest, AddUserRefusesNamesThatWouldBeCutOrSplitAndStoresTheRest) {
  struct Case {
    std::string name;
    bool stored;
  };
  // 8 characters plus 23 gives 31, the longest accepted length; 32 characters are refused.
  const std::string longest = "A'B-C.D_" + std::string(23, 'e');
  ASSERT_EQ(longest.size(), 31u);
  const Case cases[] = {
      {"", false},     {std::string(32, 'n'), false}, {"A B", false},  {"A:B", false},
      {"A\tB", false}, {"\xC9LISE", false},           {longest, true}, {"x", true},
  };
  for (const Case& c : cases) {
    const std::size_t before = All("USERS").size();
    EXPECT_EQ(udb_.AddUser(c.name, "pw", ""), c.stored) << c.name;
    if (c.stored) {
      EXPECT_TRUE(udb_.Reason().empty());
      // Rows are stored under the upper-cased name, so the lookup upper-cases too.
      EXPECT_FALSE(User(UpperAscii(c.name)).empty()) << c.name;
    } else {
      EXPECT_EQ(udb_.Reason(), kLoginNameRule) << c.name;
      EXPECT_EQ(All("USERS").size(), before) << c.name;
    }
  }
}

// NICK is added first so the template has a custom column to copy along with SECGROUPS.
TEST_F(UserDbTest, AddUserHashesThePasswordAndCopiesTheTemplate) {
  ASSERT_TRUE(udb_.AddUserField("NICK", 20, 1, 'W'));
  Write("USERS", {Value::Text("DEFAULT")},
        {{"SECGROUPS", Blob("MEMBERS\r")}, {"NICK", Value::Text("newbie")}});

  ASSERT_TRUE(udb_.AddUser("alice", "secret", "DEFAULT")) << udb_.Reason();
  Row alice = User("ALICE");
  EXPECT_EQ(alice["PASSTYPE"].integer(), 1);
  // The hash of the password as given, the same value the password hash test fixes.
  EXPECT_EQ(alice["PASSHASH"].integer(), 0x1D988EC0);
  EXPECT_EQ(Bytes(alice["SECGROUPS"]), "MEMBERS\r");
  EXPECT_EQ(alice["NICK"].text(), "newbie");

  // No template, or one that does not exist: the three fields only.
  for (const char* tpl : {"", "NOBODY"}) {
    // The two names differ, unone and uNOBODY, so each case makes its own user.
    const std::string name = std::string("u") + (*tpl ? tpl : "none");
    ASSERT_TRUE(udb_.AddUser(name, "pw", tpl));
    Row u = User(UpperAscii(name));
    EXPECT_EQ(u["PASSHASH"].integer(), PasswordHash("pw"));
    EXPECT_TRUE(u["SECGROUPS"].blank()) << tpl;
    EXPECT_TRUE(u["NICK"].blank()) << tpl;
  }

  // A name that exists in another case, and passwords outside 1..79.
  EXPECT_FALSE(udb_.AddUser("Alice", "other", ""));
  // The reason names the user upper-cased, whatever case the caller used.
  EXPECT_EQ(udb_.Reason(), "the user ALICE exists already");
  EXPECT_EQ(User("ALICE")["PASSHASH"].integer(), 0x1D988EC0) << "unchanged";
  const std::size_t users = All("USERS").size();
  // The empty password fails with kPasswordRule and 80 characters fail too, so only the
  // 79-character call adds a row.
  EXPECT_FALSE(udb_.AddUser("dave", "", ""));
  EXPECT_EQ(udb_.Reason(), kPasswordRule);
  EXPECT_FALSE(udb_.AddUser("dave", std::string(80, 'p'), ""));
  EXPECT_TRUE(udb_.AddUser("dave", std::string(79, 'p'), ""));
  EXPECT_EQ(All("USERS").size(), users + 1);
}

// The user is looked up without regard to case. An empty password is refused before anything is
// written, and an unknown user fails with a reason naming it upper-cased.
TEST_F(UserDbTest, ChangePasswordFindsOldRowsAndRefusesAnEmptyPassword) {
  ASSERT_TRUE(udb_.AddUser("alice", "old", ""));
  EXPECT_FALSE(udb_.ChangePassword("alice", ""));
  EXPECT_EQ(User("ALICE")["PASSHASH"].integer(), PasswordHash("old")) << "nothing stored";
  EXPECT_TRUE(udb_.ChangePassword("Alice", "secret"));
  EXPECT_EQ(User("ALICE")["PASSHASH"].integer(), 0x1D988EC0);
  EXPECT_FALSE(udb_.ChangePassword("nobody", "x"));
  EXPECT_EQ(udb_.Reason(), "there is no user NOBODY");

  // A row stored before the login-name rule keeps working.
  Insert("USERS", {{"LOGINNAME", Value::Text("OLD NAME")}, {"PASSTYPE", Value::Integer(1)}});
  EXPECT_TRUE(udb_.ChangePassword("old name", "pw"));
  // The hash of pw equals that of PW, because the hash ignores ASCII case.
  EXPECT_EQ(User("OLD NAME")["PASSHASH"].integer(), PasswordHash("PW"));
  EXPECT_TRUE(udb_.DeleteUser("old name"));
  EXPECT_TRUE(User("OLD NAME").empty());
}

// The group key is stored upper-cased. DISPLAY keeps the name as given, or the separate display
// name.
TEST_F(UserDbTest, GroupsAndMembership) {
  for (const char* g : {"Staff", "ADMIN", "sales"}) ASSERT_TRUE(udb_.CreateGroup(g)) << udb_.Reason();
  EXPECT_EQ(Find("GROUPS", {Value::Text("STAFF")})["DISPLAY"].text(), "Staff");
  EXPECT_TRUE(udb_.CreateGroup("users", "Users"));
  EXPECT_EQ(Find("GROUPS", {Value::Text("USERS")})["DISPLAY"].text(), "Users");

  const std::size_t groups = All("GROUPS").size();
  // Empty, 32 characters, a 0x01 byte and a 0x7F byte are each refused. The first literal is split
  // so that B is not read as part of the \x01 escape.
  for (const std::string& bad : {std::string(), std::string(32, 'g'),
                                 std::string("A\x01"
                                             "B"),
                                 std::string("A\x7F")}) {
    EXPECT_FALSE(udb_.CreateGroup(bad));
    EXPECT_EQ(udb_.Reason(), kGroupNameRule);
  }
  EXPECT_FALSE(udb_.CreateGroup("STAFF"));
  EXPECT_EQ(udb_.Reason(), "the group STAFF exists already");
  // A display name is accepted above only when it differs from the group name in case alone; team
  // with Other is refused.
  EXPECT_FALSE(udb_.CreateGroup("team", "Other"));
  EXPECT_EQ(All("GROUPS").size(), groups);

  ASSERT_TRUE(udb_.AddUser("alice", "pw", ""));
  // Groups are written as given, not upper-cased, each followed by a CR.
  ASSERT_TRUE(udb_.SetUserGroups("alice", List{"Staff", "sales"}));
  EXPECT_EQ(Bytes(User("ALICE")["SECGROUPS"]), "Staff\rsales\r");
  List members{"keep"}, others{"keep"};
  // For an unknown user both output lists are left as they were.
  EXPECT_FALSE(udb_.GetUserGroups("nobody", &members, &others));
  EXPECT_EQ(members, List{"keep"}) << "untouched";
  ASSERT_TRUE(udb_.GetUserGroups("ALICE", &members, &others));
  EXPECT_EQ(members, (List{"Staff", "sales"}));
  EXPECT_EQ(others, (List{"ADMIN", "Users"})) << "key order";

  // Deleting a group leaves the lists as stored; the read drops it.
  EXPECT_TRUE(udb_.DeleteGroup("staff"));
  EXPECT_FALSE(udb_.DeleteGroup("staff"));
  EXPECT_EQ(Bytes(User("ALICE")["SECGROUPS"]), "Staff\rsales\r");
  // Staff is stored but no longer in GROUPS, so the read leaves it out; the lookup ignores case,
  // as staff and STAFF show.
  ASSERT_TRUE(udb_.GetUserGroups("alice", &members, &others));
  EXPECT_EQ(members, List{"sales"});
  EXPECT_EQ(others, (List{"ADMIN", "Users"}));

  // An entry that would split the list raises the error and writes nothing.
  EXPECT_THROW(udb_.SetUserGroups("alice", List{"a\rb"}), DbError);
  EXPECT_THROW(udb_.SetUserGroups("alice", List{std::string("a\0b", 3)}), DbError);
  EXPECT_EQ(Bytes(User("ALICE")["SECGROUPS"]), "Staff\rsales\r");
  // An empty list blanks SECGROUPS rather than storing an empty BLOB.
  EXPECT_TRUE(udb_.SetUserGroups("alice", List{}));
  EXPECT_TRUE(User("ALICE")["SECGROUPS"].blank());
  EXPECT_FALSE(udb_.SetUserGroups("nobody", List{}));
}

TEST_F(UserDbTest, AccessRules) {
  for (const char* g : {"Admin", "Sales", "Staff"}) ASSERT_TRUE(udb_.CreateGroup(g));
  // The key is given in lower case; the stored key shows it upper-cased.
  const RuleKey key{"server", "/srv/docs/", "get"};
  AccessRule rule;
  rule.groups = {"x"};
  EXPECT_FALSE(udb_.GetAccess(key, &rule));
  EXPECT_TRUE(rule.enforce);
  EXPECT_EQ(rule.ipAction, "I");
  EXPECT_TRUE(rule.groups.empty());
  EXPECT_TRUE(rule.addresses.empty());
  EXPECT_EQ(rule.otherGroups, (List{"Admin", "Sales", "Staff"}));

  const std::string longLine(300, '1');
  // The call returns false, yet the rule is written: the IP action is upper-cased, the
  // 300-character address is cut to 255, and the unknown group is kept in GROUPS.
  EXPECT_FALSE(udb_.SetAccess(key, 1, List{"sales", "gone"}, "d", List{"10.*", "", longLine}));
  const dbe::Key stored{Value::Text("SERVER"), Value::Text("/SRV/DOCS/"), Value::Text("GET")};
  Row row = Find("ACCESS", stored);
  EXPECT_EQ(row["IPACTION"].text(), "D");
  EXPECT_EQ(row["ENFORCE"].text(), "Y");
  EXPECT_EQ(Bytes(row["GROUPS"]), "sales\rgone\r");
  EXPECT_EQ(Bytes(row["IPADDR"]), "10.*\r\r" + std::string(255, '1') + "\r") << "a line keeps 255 characters";
  ASSERT_TRUE(udb_.GetAccess(key, &rule));
  EXPECT_EQ(rule.groups, List{"sales"}) << "filtered by GROUPS";
  EXPECT_EQ(rule.otherGroups, (List{"Admin", "Staff"}));
  EXPECT_EQ(rule.addresses, (List{"10.*", "", std::string(255, '1')}));

  // Enforce 2 keeps the letter; 0 writes "N".
  EXPECT_TRUE(udb_.SetAccess(key, 2, List{}, "I", List{}));
  EXPECT_EQ(Find("ACCESS", stored)["ENFORCE"].text(), "Y");
  EXPECT_TRUE(udb_.SetAccess(key, 0, List{}, "I", List{}));
  EXPECT_EQ(Find("ACCESS", stored)["ENFORCE"].text(), "N");

  // ENFORCE is read as the server reads it; an unterminated address tail
  // is reported.
  struct Letter {
    const char* stored;
    bool enforced;
  };
  // Only an upper-case Y counts as enforced; lower-case y, N and an empty text do not.
  for (const Letter& l : {Letter{"Y", true}, Letter{"y", false}, Letter{"N", false}, Letter{"", false}}) {
    Write("ACCESS", stored, {{"ENFORCE", Value::Text(l.stored)}});
    ASSERT_TRUE(udb_.GetAccess(key, &rule));
    EXPECT_EQ(rule.enforce, l.enforced) << l.stored;
  }
  // With no CR after the last address, the read reports that address in droppedAddress instead of
  // the list.
  Write("ACCESS", stored, {{"IPADDR", Blob("10.*\r\r192.168.*")}});
  ASSERT_TRUE(udb_.GetAccess(key, &rule));
  EXPECT_EQ(rule.addresses, (List{"10.*", ""}));
  EXPECT_EQ(rule.droppedAddress, "192.168.*");

  // A list entry holding CR raises the error and writes nothing.
  const Row before = Find("ACCESS", stored);
  EXPECT_THROW(udb_.SetAccess(key, 1, List{}, "A", List{"10.0.0.1\r10.0.0.2"}), DbError);
  EXPECT_THROW(udb_.SetAccessUsers(key, List{"A\rB"}), DbError);
  // Both throwing calls leave the row exactly as it was.
  EXPECT_EQ(Find("ACCESS", stored), before);
  // A key part longer than its column is refused, not cut.
  EXPECT_THROW(udb_.SetAccess({"SERVER", "/" + std::string(300, 'x') + "/", "GET"}, 1, List{}, "I", List{}),
               DbError);
}

TEST_F(UserDbTest, ALongerENFORCETextCountsByItsFirstLetter) {
  // Stored by another writer, longer than the one letter of the column.
  Insert("ACCESS", {{"MODULE", Value::Text("M")}, {"RESOURCE", Value::Text("R")}});
  // The SQL update stores a three-letter text in the one-letter column, as the read back confirms.
  ASSERT_EQ(dbe::ExecSql(db_, "UPDATE \"ACCESS\" SET \"ENFORCE\" = 'YES'", nullptr), dbe::kOk);
  // The key's third part is empty because the insert set only MODULE and RESOURCE.
  ASSERT_EQ(Find("ACCESS", {Value::Text("M"), Value::Text("R"), Value::Text("")})["ENFORCE"].text(), "YES");
  AccessRule rule;
  const RuleKey key{"M", "R", ""};
  ASSERT_TRUE(udb_.GetAccess(key, &rule));
  EXPECT_TRUE(rule.enforce) << "\"YES\" is enforced";
}

// 44 users plus DEFAULT make 45 rows. With progress on, the gauge is set to 0, then to each even
// number up to 44, then to 45.
TEST_F(UserDbTest, AccessUsersAndTheirProgress) {
  for (int i = 1; i <= 44; ++i) ASSERT_TRUE(udb_.AddUser("user" + std::to_string(100 + i), "pw", ""));
  const RuleKey key{"SERVER", "/M/", "GET"};
  List allowed{"x"}, others;
  // With no rule, the call returns false, clears allowed, and lists all 45 users as others.
  EXPECT_FALSE(udb_.GetAccessUsers(key, &allowed, &others, true));
  EXPECT_TRUE(allowed.empty());
  EXPECT_EQ(others.size(), 45u);
  EXPECT_EQ(progress_.calls, (List{"caption Loading User List...", "max 45", "show", "hide"}));
  std::vector<int> gauge{0};
  for (int p = 2; p <= 44; p += 2) gauge.push_back(p);
  gauge.push_back(45);
  EXPECT_EQ(progress_.positions, gauge);

  // As with SetAccess above, the first write of the rule returns false and the same call again
  // returns true.
  EXPECT_FALSE(udb_.SetAccessUsers(key, List{"user101", "NOBODY", "User102"}));
  EXPECT_TRUE(udb_.SetAccessUsers(key, List{"user101", "NOBODY", "User102"}));
  progress_.calls.clear();
  ASSERT_TRUE(udb_.GetAccessUsers(key, &allowed, &others, false));
  EXPECT_TRUE(progress_.calls.empty());
  EXPECT_EQ(allowed, (List{"user101", "User102"})) << "filtered by USERS";
  // 45 users less the two allowed leave 43 others, in key order, so DEFAULT comes before the USER
  // names.
  EXPECT_EQ(others.size(), 43u);
  EXPECT_EQ(others.front(), "DEFAULT");
}

// DeleteUser removes the user, then every line naming them from each rule's USERS list, whatever
// the case or line ending. IPADDR is left alone even when it holds the same name.
TEST_F(UserDbTest, DeleteUserTakesTheNameOutOfEveryRulesUserList) {
  ASSERT_TRUE(udb_.AddUser("bob", "pw", ""));
  std::string lines;
  // 140 lines with BOB as the 130th, well past 255 bytes in all, so the name sits far from the
  // start of the BLOB.
  for (int i = 1; i <= 140; ++i) lines += (i == 130 ? std::string("BOB") : "U" + std::to_string(i)) + "\r";
  std::string withoutBob;
  for (int i = 1; i <= 140; ++i) withoutBob += i == 130 ? std::string() : "U" + std::to_string(i) + "\r";
  struct Case {
    std::string module, resource, stored, left;
  };
  const Case cases[] = {
      {"SERVER", "/A/", "ALICE\rBOB\rCAROL\r", "ALICE\rCAROL\r"},
      {"FORUMS", "ADMINISTRATOR", "BOB\r", ""},
      {"SERVER", "/LOWER/", "bob\rALICE\r", "ALICE\r"},
      {"SERVER", "/LF/", "ALICE\r\nBOB\r", "ALICE\r\n"},
      {"SERVER", "/TAIL/", "ALICE\rBOB", "ALICE\r"},
      {"SERVER", "/NUL/", std::string("BOB\0ALICE\0", 10), std::string("ALICE\0", 6)},
      {"SERVER", "/TWICE/", "BOB\r\nBOBBY\rBob\r", "BOBBY\r"},
      {"SERVER", "/LONG/", lines, withoutBob},
      {"SERVER", "/OTHER/", "ALICE\rCAROL", "ALICE\rCAROL"},
  };
  for (const Case& c : cases) {
    Insert("ACCESS", {{"MODULE", Value::Text(c.module)},
                      {"RESOURCE", Value::Text(c.resource)},
                      {"USERS", Blob(c.stored)},
                      {"IPADDR", Blob("BOB\r")}});
  }
  // The mixed-case name still finds the user and every listed line.
  EXPECT_TRUE(udb_.DeleteUser("Bob"));
  EXPECT_TRUE(User("BOB").empty());
  for (const Case& c : cases) {
    Row rule = Find("ACCESS", {Value::Text(c.module), Value::Text(c.resource), Value::Text("")});
    EXPECT_EQ(Bytes(rule["USERS"]), c.left) << c.resource;
    EXPECT_EQ(Bytes(rule["IPADDR"]), "BOB\r") << "no other list changes";
  }
  // A second delete finds no user and returns false.
  EXPECT_FALSE(udb_.DeleteUser("bob"));
}

// Only rules whose list names the user are written. A write lock held on another rule therefore
// does not make DeleteUser fail.
TEST_F(UserDbTest, AListThatDoesNotNameTheUserIsNotRewritten) {
  ASSERT_TRUE(udb_.AddUser("bob", "pw", ""));
  Insert("ACCESS",
         {{"MODULE", Value::Text("SERVER")}, {"RESOURCE", Value::Text("/X/")}, {"USERS", Blob("ALICE\r")}});
  // A lock on the rule that names no BOB does not stand in the way.
  dbe::Cursor* c = nullptr;
  ASSERT_EQ(dbe::OpenTable(db_, "ACCESS", false, false, &c), dbe::kOk);
  dbe::Record r;
  // A separate cursor holds a write lock on the only ACCESS record, the /X/ rule, until
  // CloseCursor.
  ASSERT_EQ(dbe::GetNext(c, dbe::LockReq::Write, &r), dbe::kOk);
  EXPECT_TRUE(udb_.DeleteUser("BOB"));
  dbe::CloseCursor(c);
}

// The LARKSPIRE alias keeps pointing at its own empty folder, so the open fails there. The missing
// LARKDB alias is added for the pages folder.
TEST_F(UserDbTest, OpenKeepsAnExistingAliasAndReportsWhatIsMissing) {
  const std::string elsewhere = tmp_ / "elsewhere";
  lark::test::MakeDirs(elsewhere);
  ASSERT_EQ(dbe::AddAlias("Larkspire", "PATH:" + elsewhere, true), dbe::kOk);
  const std::string pages = tmp_ / "pages";
  lark::test::MakeDirs(pages);
  EXPECT_FALSE(udb_.OpenUserDB("", folder_, pages, true)) << "the alias still names the other folder";
  EXPECT_EQ(udb_.DatabaseName(), "LARKSPIRE");
  std::string path;
  ASSERT_EQ(dbe::GetAliasPath("LARKSPIRE", &path), dbe::kOk);
  // Alias paths come back with a trailing slash.
  EXPECT_EQ(path, elsewhere + "/");
  ASSERT_EQ(dbe::GetAliasPath("LARKDB", &path), dbe::kOk) << "a missing alias is added";
  EXPECT_EQ(path, pages + "/");

  // Through another alias, and by folder found without regard to case.
  ASSERT_EQ(dbe::AddAlias("USERTABLES", "PATH:" + folder_, false), dbe::kOk);
  // The alias name is matched without regard to case.
  EXPECT_TRUE(udb_.OpenUserDB("UserTables", "", "", true)) << udb_.Reason();
  EXPECT_TRUE(udb_.OpenUserDB("", tmp_ / "DATA", "", false)) << udb_.Reason();
  EXPECT_EQ(udb_.UserCount(), 1u);

  // A folder without FIELDS: false, every table closed, and why.
  udb_.CloseUserDB();
  // FIELDS is deleted through the fixture's handle while the UserDb is closed.
  ASSERT_EQ(dbe::DeleteTable(db_, "FIELDS"), dbe::kOk);
  EXPECT_FALSE(udb_.OpenUserDB("", folder_, "", false));
  EXPECT_FALSE(udb_.IsOpen());
  EXPECT_EQ(OpenCursors(), 0u);
  // The reason names the table and includes the engine's message for kNoSuchTable.
  EXPECT_NE(udb_.Reason().find("FIELDS"), std::string::npos) << udb_.Reason();
  EXPECT_NE(udb_.Reason().find(dbe::StatusMessage(dbe::kNoSuchTable)), std::string::npos) << udb_.Reason();
  EXPECT_THROW(udb_.UserCount(), DbError) << "no routine runs on a closed database";
  EXPECT_FALSE(udb_.OpenUserDB("", tmp_ / "missing", "", false));
}

// Login names come back upper-cased in key order. NearestLoginName gives the first name at or
// after the text, and the last name when there is none.
TEST_F(UserDbTest, TheUserListOfTheUserManager) {
  for (const char* u : {"carol", "alice", "bob"}) ASSERT_TRUE(udb_.AddUser(u, "pw", ""));
  EXPECT_EQ(udb_.LoginNames(), (List{"ALICE", "BOB", "CAROL", "DEFAULT"}));
  EXPECT_EQ(udb_.UserCount(), 4u);
  EXPECT_EQ(udb_.NearestLoginName("b"), "BOB");
  // BOBBY sorts after BOB, so the next name, CAROL, is returned.
  EXPECT_EQ(udb_.NearestLoginName("BOBBY"), "CAROL");
  EXPECT_EQ(udb_.NearestLoginName(""), "ALICE");
  EXPECT_EQ(udb_.NearestLoginName("zed"), "DEFAULT") << "the last one when none is at or after";
}

// SetUserFieldValues parses each text by its column's type and stores all the values or none.
// GetUserFieldValues returns every FIELDS row, sorted by name, as text.
TEST_F(UserDbTest, CustomFieldValuesAsText) {
  ASSERT_TRUE(udb_.AddUserField("NICK", 5, 1, 'W'));
  ASSERT_TRUE(udb_.AddUserField("VISITS", 0, 3, 'X'));
  ASSERT_TRUE(udb_.AddUserField("ACTIVE", 0, 5, 'W'));
  ASSERT_TRUE(udb_.AddUserField("BIRTHDAY", 0, 9, 'W'));
  ASSERT_TRUE(udb_.AddUserField("WAKE", 0, 10, 'W'));
  // A FIELDS row with no column behind it: reads give it empty text and writes refuse it.
  Insert("FIELDS", {{"FIELD", Value::Text("GHOST")}, {"ACCESS", Value::Text("W")}});
  ASSERT_TRUE(udb_.AddUser("alice", "pw", ""));

  struct Case {
    const char* field;
    std::string text;
    bool accepted;
    std::string shown;  // what reads back when accepted
  };
  // NICK was declared with size 5, so 5 characters fit and 6 are refused, not cut. Integers take
  // one optional sign and must fit in 32 bits. A two-digit year 00 to 39 becomes 20xx and 40 to 99
  // becomes 19xx, while a four-digit year stays as written. Times need two-digit minutes and
  // seconds and an hour below 24.
  const Case cases[] = {
      {"NICK", "Al", true, "Al"},
      {"NICK", "Alice", true, "Alice"},
      {"NICK", "Alicia", false, ""},
      {"NICK", "", true, ""},
      {"VISITS", "42", true, "42"},
      {"VISITS", "-7", true, "-7"},
      {"VISITS", "+7", true, "7"},
      {"VISITS", "2147483647", true, "2147483647"},
      {"VISITS", "2147483648", false, ""},
      {"VISITS", "4x", false, ""},
      {"VISITS", " 4", false, ""},
      {"VISITS", "+-4", false, ""},
      {"ACTIVE", "true", true, "True"},
      {"ACTIVE", "T", true, "True"},
      {"ACTIVE", "Yes", true, "True"},
      {"ACTIVE", "y", true, "True"},
      {"ACTIVE", "1", true, "True"},
      {"ACTIVE", "FALSE", true, "False"},
      {"ACTIVE", "f", true, "False"},
      {"ACTIVE", "no", true, "False"},
      {"ACTIVE", "N", true, "False"},
      {"ACTIVE", "0", true, "False"},
      {"ACTIVE", "maybe", false, ""},
      {"ACTIVE", "", true, ""},
      {"BIRTHDAY", "3/15/1997", true, "3/15/1997"},
      {"BIRTHDAY", "3/15/97", true, "3/15/1997"},
      {"BIRTHDAY", "03/05/05", true, "3/5/2005"},
      {"BIRTHDAY", "12/31/39", true, "12/31/2039"},
      {"BIRTHDAY", "1/1/40", true, "1/1/1940"},
      {"BIRTHDAY", "2/29/2024", true, "2/29/2024"},
      {"BIRTHDAY", "2/29/2023", false, ""},
      {"BIRTHDAY", "13/1/2000", false, ""},
      {"BIRTHDAY", "1/2/0150", true, "1/2/0150"},  // four digits as written
      {"BIRTHDAY", "1/2/0039", true, "1/2/0039"},
      {"BIRTHDAY", "1/2/150", false, ""},  // a year of 1 or 3 digits
      {"BIRTHDAY", "1/2/5", false, ""},
      {"BIRTHDAY", "1/2/20240", false, ""},
      {"BIRTHDAY", "3/15", false, ""},
      {"BIRTHDAY", "3-15-1997", false, ""},
      {"BIRTHDAY", "2450523", false, ""},
      {"WAKE", "7:05", true, "7:05:00"},
      {"WAKE", "23:59:59", true, "23:59:59"},
      {"WAKE", "0:00:00", true, "0:00:00"},
      {"WAKE", "24:00", false, ""},
      {"WAKE", "7:60", false, ""},
      {"WAKE", "7:5", false, ""},
      {"WAKE", "7:05:60", false, ""},
      {"WAKE", "7", false, ""},
      {"WAKE", "", true, ""},
  };
  for (const Case& c : cases) {
    // Each case starts from NICK set to keep, so a refused write can be checked against a known
    // row.
    ASSERT_TRUE(udb_.SetUserFieldValues("alice", std::vector<FieldValue>{{"NICK", "keep"}}));
    const Row before = User("ALICE");
    // NICK is changed in the same call, so a refusal must also leave NICK at keep.
    const std::vector<FieldValue> values{{"NICK", "new"}, {c.field, c.text}};
    EXPECT_EQ(udb_.SetUserFieldValues("alice", values), c.accepted) << c.field << " " << c.text;
    // Taken before the read below, so the check sees the write's own reason.
    const std::string reason = udb_.Reason();
    std::vector<FieldValue> read;
    ASSERT_TRUE(udb_.GetUserFieldValues("ALICE", &read));
    std::map<std::string, std::string> byName;
    for (const auto& v : read) byName[v.field] = v.text;
    if (c.accepted) {
      EXPECT_EQ(byName[c.field], c.shown) << c.field << " " << c.text;
      // An empty text blanks the column rather than storing an empty value.
      if (c.text.empty()) {
        EXPECT_TRUE(User("ALICE")[c.field].blank()) << c.field;
      }
    } else {
      // The reason for a refusal names the field that failed.
      EXPECT_NE(reason.find(c.field), std::string::npos) << reason;
      EXPECT_EQ(User("ALICE"), before) << "nothing of the user changes: " << c.field << " " << c.text;
    }
  }

  std::vector<FieldValue> read;
  ASSERT_TRUE(udb_.GetUserFieldValues("alice", &read));
  List names;
  for (const auto& v : read) names.push_back(v.field);
  // Sorted by name, GHOST included though it has no column, which puts GHOST at index 2.
  EXPECT_EQ(names, (List{"ACTIVE", "BIRTHDAY", "GHOST", "NICK", "VISITS", "WAKE"}));
  EXPECT_EQ(read[2].text, "") << "a FIELDS row without a column reads empty";
  // GHOST has no column, the four fixed columns are refused in any case, and NOSUCH is not in
  // FIELDS.
  for (const char* refused :
       {"GHOST", "PASSHASH", "passhash", "LOGINNAME", "SECGROUPS", "PASSTYPE", "NOSUCH"}) {
    EXPECT_FALSE(udb_.SetUserFieldValues("alice", std::vector<FieldValue>{{refused, "1"}})) << refused;
  }
  // An unknown user fails both the write and the read.
  EXPECT_FALSE(udb_.SetUserFieldValues("nobody", std::vector<FieldValue>{{"NICK", "x"}}));
  EXPECT_FALSE(udb_.GetUserFieldValues("nobody", &read));
}

}  // namespace
}  // namespace lark::userdb::test
