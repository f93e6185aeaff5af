// larkuser as a program: tables created in a folder, users added with a
// password from standard input or a private file (never the command line),
// rules stored; what it wrote is then checked through the access checks.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "db_fixture.h"
#include "pluginlib/security.h"
#include "support/text.h"
#include "userdb/user_routines.h"

// Passed to posix_spawn so that larkuser inherits the test's environment.
extern char** environ;

namespace lark::plugin::test {
namespace {

// The three parts of an access key, kept as texts for the address-pattern test.
struct RuleKeyText {
  std::string module, resource, action;
};

// status stays -1 when the spawn failed or the child did not exit normally.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Runs larkuser with the arguments, feeding `input` on standard input.
ToolRun Larkuser(const lark::test::TempDir& tmp, std::vector<std::string> args, std::string_view input = {}) {
  const std::string program = std::string(LARK_BIN_DIR) + "/larkuser";
  // Pointers into `program` and into the by-value `args` stay valid until the spawn, because
  // neither is changed after this point.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Every run reuses the same three files in the temporary folder, truncating the output files
  // each time.
  const std::string in = tmp / "stdin.txt", out = tmp / "stdout.txt", err = tmp / "stderr.txt";
  lark::test::WriteFile(in, input);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Standard input is a file, not a terminal, so larkuser reads the password's first line with no
  // prompt.
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ToolRun r;
  // If the spawn fails, the output files are still read, and status stays -1.
  if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = lark::test::ReadFile(out);
  r.err = lark::test::ReadFile(err);
  return r;
}

class LarkuserTest : public PoolTest {
 protected:
  LarkuserTest() : PoolTest(25, IdlePolicy::kCloseOverLimit, false) {}
  void SetUp() override {
    PoolTest::SetUp();
    data_ = tmp_ / "Data";
    // The alias is pointed at the data folder before it is created, so Verify and Check later read
    // the tables that larkuser writes.
    ASSERT_EQ(dbe::AddAlias("Larkspire", "PATH:" + data_, false), dbe::kOk);
    ToolRun r = Larkuser(tmp_, {"create", data_});
    ASSERT_EQ(r.status, 0) << r.err;
    // A fresh folder reports all four tables as created.
    EXPECT_NE(r.out.find("created USERS, GROUPS, ACCESS, FIELDS"), std::string::npos) << r.out;
  }
  int Verify(const char* login, const char* password) {
    ScopedSessionSlot slot(0);
    return VerifyPassword(login, password);
  }
  int Check(const std::string& resource, const char* login) {
    ScopedSessionSlot slot(0);
    SERVERDATA sd{};
    sd.ClientAddr[0] = 127;
    sd.ClientAddr[3] = 1;
    char name[LARK_NAME_BUF] = {};
    // Copying at most size - 1 bytes into the zeroed buffer keeps it NUL-terminated.
    std::strncpy(name, login, sizeof name - 1);
    sd.LoginName = name;
    // In these tests 1 means access is granted and 0 means it is refused.
    return CheckAccess(&sd, "SERVER", resource, "GET", 0, 1);
  }

  // The user tables as the routines read them, opened for one look (the
  // rebuild of `field` needs USERS to itself).
  std::unique_ptr<userdb::UserDb> Tables() {
    auto db = std::make_unique<userdb::UserDb>();
    // EXPECT is used rather than ASSERT, because ASSERT cannot be used in a function that returns
    // a value; the database is returned either way.
    EXPECT_TRUE(db->OpenUserDB("", data_, "", false)) << db->Reason();
    return db;
  }
  // Runs a command that must succeed.
  void Ok(std::vector<std::string> args, std::string_view input = {}) {
    ToolRun r = Larkuser(tmp_, args, input);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
  }
  // Runs a command that must answer 1 with a message holding `message`.
  void Refused(std::vector<std::string> args, std::string_view message, std::string_view input = {}) {
    ToolRun r = Larkuser(tmp_, args, input);
    // args[2] is usually the user or field the command named.
    EXPECT_EQ(r.status, 1) << args[0] << " " << (args.size() > 2 ? args[2] : "");
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }

  std::string data_;
};

TEST_F(LarkuserTest, CreateMakesAPrivateFolderOnceAndKeepsWhatIsThere) {
  struct stat st{};
  ASSERT_EQ(::stat(data_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ToolRun r = Larkuser(tmp_, {"create", data_});
  EXPECT_EQ(r.status, 0);
  // A second create leaves the tables as they are, and DEFAULT still cannot log in with the empty
  // password.
  EXPECT_NE(r.out.find("already holds"), std::string::npos);
  EXPECT_EQ(Verify("DEFAULT", ""), 0);
}

TEST_F(LarkuserTest, APasswordComesFromStandardInputOrAPrivateFile) {
  ToolRun r = Larkuser(tmp_, {"adduser", data_, "demo"}, "Open Sesame\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "added DEMO\n");
  // The login name is stored upper-cased, and the hash is of the upper-cased password, so "OPEN
  // SESAME" matches the typed "Open Sesame".
  EXPECT_EQ(Verify("DEMO", "OPEN SESAME"), 1);

  const std::string file = tmp_ / "pw";
  // Only the first line counts, and its CR is stripped.
  lark::test::WriteFile(file, "filepass\r\nsecond line\n");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  r = Larkuser(tmp_, {"adduser", data_, "second", "--password-file", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Verify("SECOND", "FILEPASS"), 1);

  // Adding an existing user fails with 1 and keeps the old password.
  r = Larkuser(tmp_, {"adduser", data_, "demo"}, "again\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("exists already"), std::string::npos) << r.err;
  EXPECT_EQ(Verify("DEMO", "OPEN SESAME"), 1) << "unchanged";
}

TEST_F(LarkuserTest, BadPasswordsAndNamesAreRefusedWithAReason) {
  const std::string open = tmp_ / "open";
  lark::test::WriteFile(open, "pw\n");
  ASSERT_EQ(::chmod(open.c_str(), 0644), 0);
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string message;
  };
  // Empty input, a bare newline and 80 characters all break the 1 to 79 rule. A password on the
  // command line is a usage error with status 2.
  const Case cases[] = {
      {{"adduser", data_, "u1"}, "", 1, "1 to 79 characters"},
      {{"adduser", data_, "u1"}, "\n", 1, "1 to 79 characters"},
      {{"adduser", data_, "u1"}, std::string(80, 'p') + "\n", 1, "1 to 79 characters"},
      {{"adduser", data_, "u1", "--password-file", open}, "", 1, "mode 0600"},
      {{"adduser", data_, "u1", "--password-file", tmp_ / "missing"}, "", 1, "cannot open"},
      {{"adduser", data_, "u1", "--password-file", tmp_.path()}, "", 1, "not a regular file"},
      {{"adduser", data_, "u1", "secret"}, "", 2, "wrong number of arguments"},
      {{"adduser", data_, "u1", "--password", "secret"}, "", 2, "unknown option"},
      {{"adduser", data_, "a:b"}, "pw\n", 1, "login name"},
      {{"adduser", data_, "a b"}, "pw\n", 1, "login name"},
      {{"adduser", data_, std::string(32, 'n')}, "pw\n", 1, "login name"},
      {{"adduser", data_, "\xC9lise"}, "pw\n", 1, "login name"},
      {{"adduser", tmp_ / "nowhere", "u1"}, "pw\n", 1, "cannot open the database"},
      {{"frobnicate"}, "", 2, "unknown command"},
      {{}, "", 2, "no command"},
  };
  for (const Case& c : cases) {
    ToolRun r = Larkuser(tmp_, c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // None of the refused runs left a user U1 behind.
  EXPECT_EQ(Verify("U1", "PW"), 0);
}

TEST_F(LarkuserTest, RulesForAFolderOrAnyKey) {
  const std::string docs = tmp_ / "docs", members = tmp_ / "docs/Members";
  lark::test::MakeDirs(members);
  ASSERT_EQ(Larkuser(tmp_, {"adduser", data_, "demo"}, "pw\n").status, 0);
  // A rule given only --dir does not enforce: anonymous access to docs is granted below.
  ToolRun r = Larkuser(tmp_, {"rule", data_, "--dir", docs});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Larkuser(tmp_, {"rule", data_, "--dir", members, "--enforce", "y", "--user", "demo"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The resource key is the upper-cased absolute folder path followed by "/".
  EXPECT_NE(r.out.find("added rule SERVER " + UpperAscii(members) + "/ GET"), std::string::npos) << r.out;

  const std::string docsKey = UpperAscii(docs) + "/", membersKey = UpperAscii(members) + "/";
  EXPECT_EQ(Check(docsKey, ""), 1);
  // The enforced rule refuses an anonymous client and admits DEMO.
  EXPECT_EQ(Check(membersKey, ""), 0);
  EXPECT_EQ(Check(membersKey, "DEMO"), 1);
  EXPECT_EQ(Check(UpperAscii(tmp_.path()) + "/", ""), 0) << "no rule";
  // A folder reached through a symbolic link or a roundabout path has its target's rule.
  ASSERT_EQ(::symlink(members.c_str(), (tmp_ / "link").c_str()), 0);
  // Both paths resolve to Members, so each run changes the existing rule instead of adding a
  // second one.
  for (const std::string& other : {tmp_ / "link", tmp_ / "docs//./Members/../Members/"}) {
    r = Larkuser(tmp_, {"rule", data_, "--dir", other, "--enforce", "y", "--user", "demo"});
    EXPECT_NE(r.out.find("changed rule SERVER " + membersKey + " GET"), std::string::npos) << other << r.out;
  }

  r = Larkuser(tmp_, {"rule", data_, "SERVER", docsKey, "GET", "--ip", "a", "--address", "10.*"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("changed rule"), std::string::npos);
  EXPECT_EQ(Check(docsKey, ""), 0) << "127.0.0.1 is not listed";

  // --if-missing adds a rule only where there is none.
  r = Larkuser(tmp_, {"rule", data_, "SERVER", docsKey, "GET", "--if-missing", "--enforce", "N"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("kept rule SERVER"), std::string::npos) << r.out;
  EXPECT_EQ(Check(docsKey, ""), 0) << "the rule stays as it was";
  // Options may come before the key.
  r = Larkuser(tmp_, {"rule", data_, "--if-missing", "SERVER", UpperAscii(tmp_.path()) + "/", "GET"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("added rule"), std::string::npos) << r.out;
  EXPECT_EQ(Check(UpperAscii(tmp_.path()) + "/", ""), 1);

  // A missing folder, a bad IP letter, a bad enforce value and a partial key all fail with 1; a
  // repeated --dir is a usage error with 2.
  EXPECT_EQ(Larkuser(tmp_, {"rule", data_, "--dir", tmp_ / "nofolder"}).status, 1);
  EXPECT_EQ(Larkuser(tmp_, {"rule", data_, "--dir", docs, "--ip", "Q"}).status, 1);
  EXPECT_EQ(Larkuser(tmp_, {"rule", data_, "--dir", docs, "--enforce", "maybe"}).status, 1);
  EXPECT_EQ(Larkuser(tmp_, {"rule", data_, "SERVER"}).status, 1);
  EXPECT_EQ(Larkuser(tmp_, {"rule", data_, "--dir", docs, "--dir", docs}).status, 2);
}

TEST_F(LarkuserTest, GroupsMembershipAndDeletingAUser) {
  Ok({"adduser", data_, "alice"}, "pw\n");
  Ok({"group", data_, "staff"});
  Ok({"group", data_, "admin", "Admin"});
  // Group names match without regard to case, and the list keeps each group's display form.
  Ok({"member", data_, "alice", "STAFF", "admin"});
  {
    auto db = Tables();
    std::vector<std::string> members, others;
    ASSERT_TRUE(db->GetUserGroups("ALICE", &members, &others));
    EXPECT_EQ(members, (std::vector<std::string>{"staff", "Admin"})) << "the display forms";
  }
  Refused({"member", data_, "alice", "staff", "nogroup"}, "there is no group NOGROUP");
  Refused({"member", data_, "nobody", "staff"}, "there is no user NOBODY");
  Refused({"group", data_, "STAFF"}, "exists already");
  Refused({"group", data_, std::string(32, 'g')}, "group name");
  Refused({"group", data_, "a\x01"}, "group name");
  // "Admin" was accepted for admin, but "crew" for team is refused.
  Refused({"group", data_, "team", "crew"}, "display form");
  Refused({"group", tmp_ / "nowhere", "x"}, "cannot open the database");
  // Running member with no groups clears the user's list.
  Ok({"member", data_, "alice"});
  {
    auto db = Tables();
    std::vector<std::string> members, others;
    ASSERT_TRUE(db->GetUserGroups("ALICE", &members, &others));
    EXPECT_TRUE(members.empty()) << "no group empties the list";
  }

  Ok({"adduser", data_, "bob"}, "pw\n");
  Ok({"rule", data_, "SERVER", "/M/", "GET", "--enforce", "Y", "--user", "alice", "--user", "bob"});
  // deluser matches the name without regard to case.
  Ok({"deluser", data_, "Alice"});
  Refused({"deluser", data_, "alice"}, "there is no user ALICE");
  // A new ALICE shows whether the rule still names the old one.
  Ok({"adduser", data_, "alice"}, "pw\n");
  auto db = Tables();
  std::vector<std::string> allowed, others;
  // The rule's allowed list keeps only bob, so deleting alice removed her entry. The new ALICE
  // appears only among the others.
  ASSERT_TRUE(db->GetAccessUsers({"SERVER", "/M/", "GET"}, &allowed, &others, false));
  EXPECT_EQ(allowed, std::vector<std::string>{"bob"});
  EXPECT_EQ(others, (std::vector<std::string>{"ALICE", "DEFAULT"}));
}

TEST_F(LarkuserTest, CustomFieldsTheirAccessAndValues) {
  Ok({"adduser", data_, "alice"}, "pw\n");
  Ok({"field", data_, "NICK", "string", "20"});
  // Type names match without regard to case, and a number field needs no size.
  Ok({"field", data_, "VISITS", "Number"});
  Ok({"set", data_, "ALICE", "NICK", "x"});
  Ok({"set", data_, "alice", "visits", "12"});
  Ok({"fieldaccess", data_, "NICK", "w"});
  Ok({"fieldaccess", data_, "LOGINNAME", "I"});
  {
    auto db = Tables();
    std::vector<userdb::FieldValue> values;
    ASSERT_TRUE(db->GetUserFieldValues("ALICE", &values));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].field + "=" + values[0].text, "NICK=x");
    EXPECT_EQ(values[1].field + "=" + values[1].text, "VISITS=12");
    char letter = 0;
    EXPECT_TRUE(db->GetFieldAccess("NICK", &letter));
    EXPECT_EQ(letter, 'W');
    EXPECT_TRUE(db->GetFieldAccess("VISITS", &letter));
    // A new field starts at X until fieldaccess changes it.
    EXPECT_EQ(letter, 'X') << "a new field is fixed until fieldaccess says otherwise";
    EXPECT_TRUE(db->GetFieldAccess("LOGINNAME", &letter)) << "a fixed column gets its row";
    EXPECT_EQ(letter, 'I');
  }
  // Fixed columns are refused in any case of their name.
  Refused({"set", data_, "alice", "PASSHASH", "0"}, "not a custom field");
  Refused({"set", data_, "alice", "passhash", "0"}, "not a custom field");
  Refused({"set", data_, "alice", "SECGROUPS", "ADMIN"}, "not a custom field");
  Refused({"set", data_, "alice", "CITY", "Rome"}, "no field CITY");
  Refused({"set", data_, "nobody", "NICK", "x"}, "there is no user NOBODY");
  // A text that is not a number is refused, and the message names the field.
  Refused({"set", data_, "alice", "VISITS", "many"}, "VISITS");
  Refused({"field", data_, "NICK", "string", "20"}, "already");
  Refused({"field", data_, "A B", "string", "5"}, "field name");
  Refused({"field", data_, "ROWID", "number"}, "field name");
  Refused({"field", data_, "CITY", "string"}, "1 to 255");
  Refused({"field", data_, "CITY", "string", "x"}, "not a size");
  Refused({"field", data_, "CITY", "text"}, "field type");
  Refused({"fieldaccess", data_, "CITY", "W"}, "no field CITY");
  Refused({"fieldaccess", data_, "NICK", "Q"}, "access letter");
  Refused({"set", tmp_ / "nowhere", "alice", "NICK", "x"}, "cannot open the database");
  auto db = Tables();
  std::vector<userdb::FieldValue> values;
  ASSERT_TRUE(db->GetUserFieldValues("ALICE", &values));
  // The refused runs left the stored value as it was.
  EXPECT_EQ(values[1].text, "12") << "a refused value changes nothing";
}

TEST_F(LarkuserTest, PasswdChangesAPasswordReadAsAdduserReadsIt) {
  Ok({"adduser", data_, "demo"}, "first\n");
  Ok({"passwd", data_, "DEMO"}, "second\n");
  EXPECT_EQ(Verify("DEMO", "SECOND"), 1);
  // passwd reads its password as adduser does, so an empty line breaks the length rule.
  Refused({"passwd", data_, "demo"}, "1 to 79 characters", "\n");
  Refused({"passwd", data_, "nobody"}, "there is no user NOBODY", "x\n");
  const std::string open = tmp_ / "open";
  lark::test::WriteFile(open, "third\n");
  Refused({"passwd", data_, "demo", "--password-file", open}, "mode 0600");
  // An extra positional argument is a usage error, so a password can never come from the command
  // line.
  EXPECT_EQ(Larkuser(tmp_, {"passwd", data_, "demo", "third"}).status, 2) << "never from the command line";
  EXPECT_EQ(Verify("DEMO", "SECOND"), 1) << "unchanged";
}

TEST_F(LarkuserTest, AddressPatternsAreCheckedBeforeAnythingIsStored) {
  const RuleKeyText key{"SERVER", "/IP/", "GET"};
  // Letters, an embedded CR and 256 characters each fail the address-pattern rule.
  Refused({"rule", data_, key.module, key.resource, key.action, "--ip", "A", "--address", "abc"},
          "address pattern");
  Refused(
      {"rule", data_, key.module, key.resource, key.action, "--ip", "D", "--address", "10.0.0.1\r10.0.0.2"},
      "address pattern");
  Refused({"rule", data_, key.module, key.resource, key.action, "--address", std::string(256, '1')},
          "address pattern");
  auto db = Tables();
  userdb::AccessRule rule;
  EXPECT_FALSE(db->GetAccess({key.module, key.resource, key.action}, &rule)) << "nothing stored";
  // The tables are closed before larkuser runs again.
  db.reset();
  Ok({"rule", data_, key.module, key.resource, key.action, "--ip", "A", "--address", "10.*.?", "--address",
      "127.0.0.1"});
  EXPECT_EQ(Check("/IP/", ""), 1);
}

}  // namespace
}  // namespace lark::plugin::test
