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

extern char** environ;

namespace lark::plugin::test {
namespace {

struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Runs larkuser with the arguments, feeding `input` on standard input.
ToolRun Larkuser(const lark::test::TempDir& tmp, std::vector<std::string> args, std::string_view input = {}) {
  const std::string program = std::string(LARK_BIN_DIR) + "/larkuser";
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string in = tmp / "stdin.txt", out = tmp / "stdout.txt", err = tmp / "stderr.txt";
  lark::test::WriteFile(in, input);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ToolRun r;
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
    ASSERT_EQ(dbe::AddAlias("Larkspire", "PATH:" + data_, false), dbe::kOk);
    ToolRun r = Larkuser(tmp_, {"create", data_});
    ASSERT_EQ(r.status, 0) << r.err;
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
    std::strncpy(name, login, sizeof name - 1);
    sd.LoginName = name;
    return CheckAccess(&sd, "SERVER", resource, "GET", 0, 1);
  }

  std::string data_;
};

TEST_F(LarkuserTest, CreateMakesAPrivateFolderOnceAndKeepsWhatIsThere) {
  struct stat st{};
  ASSERT_EQ(::stat(data_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ToolRun r = Larkuser(tmp_, {"create", data_});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("already holds"), std::string::npos);
  EXPECT_EQ(Verify("DEFAULT", ""), 0);
}

TEST_F(LarkuserTest, APasswordComesFromStandardInputOrAPrivateFile) {
  ToolRun r = Larkuser(tmp_, {"adduser", data_, "demo"}, "Open Sesame\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "added DEMO\n");
  EXPECT_EQ(Verify("DEMO", "OPEN SESAME"), 1);

  const std::string file = tmp_ / "pw";
  lark::test::WriteFile(file, "filepass\r\nsecond line\n");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  r = Larkuser(tmp_, {"adduser", data_, "second", "--password-file", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Verify("SECOND", "FILEPASS"), 1);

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
  const Case cases[] = {
      {{"adduser", data_, "u1"}, "", 1, "empty password"},
      {{"adduser", data_, "u1"}, "\n", 1, "empty password"},
      {{"adduser", data_, "u1"}, std::string(80, 'p') + "\n", 1, "at most 79"},
      {{"adduser", data_, "u1", "--password-file", open}, "", 1, "mode 0600"},
      {{"adduser", data_, "u1", "--password-file", tmp_ / "missing"}, "", 1, "cannot open"},
      {{"adduser", data_, "u1", "--password-file", tmp_.path()}, "", 1, "not a regular file"},
      {{"adduser", data_, "u1", "secret"}, "", 2, "wrong number of arguments"},
      {{"adduser", data_, "u1", "--password", "secret"}, "", 2, "unknown option"},
      {{"adduser", data_, "a:b"}, "pw\n", 1, "login name"},
      {{"adduser", data_, "a b"}, "pw\n", 1, "login name"},
      {{"adduser", data_, std::string(32, 'n')}, "pw\n", 1, "login name"},
      {{"adduser", tmp_ / "nowhere", "u1"}, "pw\n", 1, "cannot open the database"},
      {{"frobnicate"}, "", 2, "unknown command"},
      {{}, "", 2, "no command"},
  };
  for (const Case& c : cases) {
    ToolRun r = Larkuser(tmp_, c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(Verify("U1", "PW"), 0);
}

TEST_F(LarkuserTest, RulesForAFolderOrAnyKey) {
  const std::string docs = tmp_ / "docs", members = tmp_ / "docs/Members";
  lark::test::MakeDirs(members);
  ASSERT_EQ(Larkuser(tmp_, {"adduser", data_, "demo"}, "pw\n").status, 0);
  ToolRun r = Larkuser(tmp_, {"rule", data_, "--dir", docs});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Larkuser(tmp_, {"rule", data_, "--dir", members, "--enforce", "y", "--user", "demo"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("added rule SERVER " + UpperAscii(members) + "/ GET"), std::string::npos) << r.out;

  const std::string docsKey = UpperAscii(docs) + "/", membersKey = UpperAscii(members) + "/";
  EXPECT_EQ(Check(docsKey, ""), 1);
  EXPECT_EQ(Check(membersKey, ""), 0);
  EXPECT_EQ(Check(membersKey, "DEMO"), 1);
  EXPECT_EQ(Check(UpperAscii(tmp_.path()) + "/", ""), 0) << "no rule";

  r = Larkuser(tmp_, {"rule", data_, "SERVER", docsKey, "GET", "--ip", "a", "--address", "10.*"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("changed rule"), std::string::npos);
  EXPECT_EQ(Check(docsKey, ""), 0) << "127.0.0.1 is not listed";

  EXPECT_EQ(Larkuser(tmp_, {"rule", data_, "--dir", tmp_ / "nofolder"}).status, 1);
  EXPECT_EQ(Larkuser(tmp_, {"rule", data_, "--dir", docs, "--ip", "Q"}).status, 1);
  EXPECT_EQ(Larkuser(tmp_, {"rule", data_, "--dir", docs, "--enforce", "maybe"}).status, 1);
  EXPECT_EQ(Larkuser(tmp_, {"rule", data_, "SERVER"}).status, 1);
  EXPECT_EQ(Larkuser(tmp_, {"rule", data_, "--dir", docs, "--dir", docs}).status, 2);
}

}  // namespace
}  // namespace lark::plugin::test
