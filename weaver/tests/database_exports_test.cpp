// The engine module's database exports as the server calls them: the
// password and access checks (never waiting on another program), the
// aliases, and the installation-path set-up.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "dbe/dbe.h"
#include "lark/weaver32.h"
#include "platform/event_loop.h"
#include "platform/library.h"
#include "platform/program_dir.h"
#include "platform/threads.h"
#include "platform/unique_fd.h"
#include "support/text.h"
#include "temp_dir.h"
#include "userdb/schema.h"
#include "userdb/user_routines.h"

namespace {

using List = std::vector<std::string>;
using lark::platform::Library;

// A program folder with the user tables in Data/ (ALICE with the password
// SECRET, one open rule) and the engine loaded from the build.
class DatabaseExportsTest : public ::testing::Test {
 protected:
  // home_ and data_ end in "/" because folder names are appended to them directly; HTTPSERV.INI
  // points HomeDir at htdocs, which the installation-path test relies on.
  void SetUp() override {
    home_ = dir_.path() + "/";
    data_ = home_ + "Data/";
    lark::test::MakeDirs(data_);
    lark::test::WriteFile(dir_ / "HTTPSERV.INI", "[Directories]\nHomeDir=" + (dir_ / "htdocs") + "\n");
    ::setenv(lark::platform::kProgramDirEnv, dir_.path().c_str(), 1);
    dbe::InitParams params;
    params.aliasFile = dir_ / "aliases.conf";
    // Aliases are stored in aliases.conf inside the temp folder, which the alias test reads back
    // to see that an alias was written.
    ASSERT_EQ(dbe::Init(&params), dbe::kOk);
    ASSERT_EQ(dbe::OpenDatabase(data_, &db_), dbe::kOk);
    ASSERT_EQ(lark::userdb::CreateUserTables(db_, nullptr), dbe::kOk);
    // The user is added as "alice"/"secret" while every check asks for "ALICE"/"SECRET", so the
    // tests expect names and passwords to match whatever their case.
    ASSERT_TRUE(users_.OpenUserDB("", data_, "", false)) << users_.Reason();
    ASSERT_TRUE(users_.AddUser("alice", "secret", "DEFAULT")) << users_.Reason();
    // Enforce 0 leaves /OPEN/ open to anyone: the tests expect Check("/OPEN/") to answer 1 with no
    // login.
    Rule("/OPEN/", "I", 0);
    Load();
    // ADDALIAS takes the alias name and a value of the form "PATH:<folder>" and answers 1 once the
    // alias is stored.
    ASSERT_EQ(addAlias_("Larkspire", ("PATH:" + data_).c_str()), 1);
  }
  // The engine is unloaded before the user database and the database it reads are closed; Exit is
  // repeated until IsInitialized is false, so every Init counted in the process is undone before
  // the next test's Init.
  void TearDown() override {
    engine_.Unload();
    users_.CloseUserDB();
    if (db_) dbe::CloseDatabase(db_);
    while (dbe::IsInitialized()) dbe::Exit();
    ::unsetenv(lark::platform::kProgramDirEnv);
  }

  // Each export is fetched by name with the type of its header declaration, so a changed signature
  // in the header changes these pointer types as well.
  void Load() {
    std::string error;
    engine_ = Library::LoadPath(std::string(LARK_BIN_DIR) + "/weaver32.so", &error);
    ASSERT_TRUE(engine_) << error;
    checkPassword_ = engine_.Get<decltype(&CHECKPASSWORD)>("CHECKPASSWORD");
    securityCheck_ = engine_.Get<decltype(&SECURITYCHECK)>("SECURITYCHECK");
    dbInitialize_ = engine_.Get<decltype(&DBINITIALIZE)>("DBINITIALIZE");
    addAlias_ = engine_.Get<decltype(&ADDALIAS)>("ADDALIAS");
    ASSERT_TRUE(checkPassword_ && securityCheck_ && dbInitialize_ && addAlias_);
  }

  // As the tests use it: enforce 0 opens the resource, enforce 1 limits it to the listed users,
  // and ip "D" with an address pattern refuses clients that match it.
  void Rule(const std::string& resource, std::string_view ip, int enforce, const List& users = {},
            const List& addresses = {}) {
    const lark::userdb::RuleKey key{"SERVER", resource, "GET"};
    users_.SetAccess(key, enforce, {}, ip, addresses);
    users_.SetAccessUsers(key, users);
  }

  int Check(const std::string& resource, const char* login = "", int ifNoRule = 0) {
    SERVERDATA sd{};
    sd.Version = LARK_INTERFACE_VERSION;
    sd.ClientAddr[0] = 127;
    sd.ClientAddr[3] = 1;
    char name[LARK_NAME_BUF] = {};
    std::strncpy(name, login, sizeof name - 1);
    sd.LoginName = name;
    return securityCheck_(&sd, "SERVER", resource.c_str(), "GET", ifNoRule, 1);
  }

  lark::test::TempDir dir_;
  std::string home_, data_;
  dbe::Database* db_ = nullptr;
  lark::userdb::UserDb users_;
  Library engine_;
  decltype(&CHECKPASSWORD) checkPassword_ = nullptr;
  decltype(&SECURITYCHECK) securityCheck_ = nullptr;
  decltype(&DBINITIALIZE) dbInitialize_ = nullptr;
  decltype(&ADDALIAS) addAlias_ = nullptr;
};

TEST_F(DatabaseExportsTest, PasswordsAndRulesOfTheUserDatabase) {
  // A 100-character name or password must be refused rather than truncated into a match.
  const std::string hundred(100, 'A');
  EXPECT_EQ(checkPassword_("ALICE", "SECRET"), 1);
  EXPECT_EQ(checkPassword_("ALICE", "WRONG"), 0);
  // DEFAULT exists as a group, not as a user with an empty password, so it never passes.
  EXPECT_EQ(checkPassword_("DEFAULT", ""), 0);
  EXPECT_EQ(checkPassword_(hundred.c_str(), "SECRET"), 0);
  EXPECT_EQ(checkPassword_("ALICE", hundred.c_str()), 0);
  EXPECT_EQ(checkPassword_(nullptr, nullptr), 0);

  Rule("/MEMBERS/", "I", 1, {"ALICE"});
  EXPECT_EQ(Check("/OPEN/"), 1);
  EXPECT_EQ(Check("/NORULE/"), 0);
  EXPECT_EQ(Check("/NORULE/", "", 1), 1);
  EXPECT_EQ(Check("/MEMBERS/"), 0);
  EXPECT_EQ(Check("/MEMBERS/", "ALICE"), 1);
  // Without a SERVERDATA record the answer is 0, even for a resource that is open to all.
  EXPECT_EQ(securityCheck_(nullptr, "SERVER", "/OPEN/", "GET", 0, 1), 0);
  EXPECT_EQ(securityCheck_(nullptr, nullptr, nullptr, nullptr, 0, 1), 0);
}

// Held tables are answered like a missing rule: 0 by default, the ifNoRule value when given, and 0
// for every password.
TEST_F(DatabaseExportsTest, TablesHeldByAnotherProgramAnswerAtOnce) {
  // Before any check has the tables open: another session takes both for
  // itself.
  dbe::Cursor* access = nullptr;
  dbe::Cursor* users = nullptr;
  // The last argument true is how this test takes the table for itself while it stays open.
  ASSERT_EQ(dbe::OpenTable(db_, "ACCESS", false, true, &access), dbe::kOk);
  ASSERT_EQ(dbe::OpenTable(db_, "USERS", false, true, &users), dbe::kOk);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Check("/OPEN/"), 0);
  EXPECT_EQ(Check("/OPEN/", "", 1), 1);
  EXPECT_EQ(checkPassword_("ALICE", "SECRET"), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "no busy wait";
  dbe::CloseCursor(access);
  dbe::CloseCursor(users);
  // Once the cursors are closed, the next checks open and read the tables again.
  EXPECT_EQ(Check("/OPEN/"), 1);
  EXPECT_EQ(checkPassword_("ALICE", "SECRET"), 1);

  // A write in progress elsewhere: the checks read what was there before.
  ASSERT_EQ(dbe::BeginTransaction(db_), dbe::kOk);
  ASSERT_EQ(dbe::OpenTable(db_, "ACCESS", false, false, &access), dbe::kOk);
  dbe::Record rule;
  ASSERT_EQ(dbe::InitRecord(access, &rule), dbe::kOk);
  const char* values[] = {"SERVER", "/LATER/", "GET", "I"};
  // PutField numbers fields from 1 (SERVER, resource, method, ip), hence values[n - 1].
  for (std::uint16_t n = 1; n <= 4; ++n) {
    ASSERT_EQ(dbe::PutField(access, rule, n, dbe::Value::Text(values[n - 1])), dbe::kOk);
  }
  ASSERT_EQ(dbe::InsertRecord(access, rule, dbe::LockReq::None), dbe::kOk);
  dbe::CloseCursor(access);
  EXPECT_EQ(Check("/LATER/"), 0);
  EXPECT_EQ(checkPassword_("ALICE", "SECRET"), 1);
  ASSERT_EQ(dbe::CommitTransaction(db_), dbe::kOk);
  EXPECT_EQ(Check("/LATER/"), 1);
}

// The answers of the checks are kept, and every change committed since is
// seen by the next check, also one that follows another at once.
TEST_F(DatabaseExportsTest, EveryCommittedChangeIsSeenByTheNextCheck) {
  // Columns of each step: /OPEN/ anonymous and as ALICE, /MEMBERS/ anonymous and as ALICE, then
  // ALICE's password as SECRET and as "new"; each change is made before the request that must see
  // it.
  Rule("/MEMBERS/", "I", 1, {"ALICE"});
  struct Step {
    const char* what;
    std::function<void()> change;
    int open, openAsAlice, members, membersAsAlice, alice, aliceNew;
  } steps[] = {
      {"as set up", [] {}, 1, 1, 0, 1, 1, 0},
      {"asked again", [] {}, 1, 1, 0, 1, 1, 0},
      {"everyone to members only", [&] { Rule("/OPEN/", "I", 1, {"ALICE"}); }, 0, 1, 0, 1, 1, 0},
      {"an address refused", [&] { Rule("/OPEN/", "D", 1, {"ALICE"}, {"127.0.*"}); }, 0, 0, 0, 1, 1, 0},
      {"two changes at once", [&] {
         // Two commits in a row: only the second, which reopens /OPEN/, may be reflected in the
         // answers.
         Rule("/OPEN/", "I", 1, {});
         Rule("/OPEN/", "I", 0);
       }, 1, 1, 0, 1, 1, 0},
      {"a new password", [&] { ASSERT_TRUE(users_.ChangePassword("ALICE", "NEW")) << users_.Reason(); },
       1, 1, 0, 1, 0, 1},
      {"the user deleted", [&] { ASSERT_TRUE(users_.DeleteUser("ALICE")) << users_.Reason(); }, 1, 1, 0, 0, 0, 0},
      {"added again, no longer in the rule's list", [&] {
         // Deleting ALICE also took her out of /MEMBERS/'s list, so adding her again lets her log
         // in but not into /MEMBERS/.
         ASSERT_TRUE(users_.AddUser("alice", "secret", "DEFAULT")) << users_.Reason();
       }, 1, 1, 0, 0, 1, 0},
  };
  // As on the server's thread: a request is read after each change, then
  // its checks (and the others of the same pass) are asked.
  lark::platform::EventLoop loop;
  // One byte written on one end and read through the loop's Recv on the other stands for the
  // server reading a request, which is where a check may look for changes.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const lark::platform::UniqueFd reader(pair[0]), writer(pair[1]);
  auto readRequest = [&] {
    char c = 'G';
    ASSERT_EQ(::send(writer.get(), &c, 1, 0), 1);
    ASSERT_EQ(loop.Recv(reader.get(), &c, 1), 1);
  };
  for (const Step& step : steps) {
    step.change();
    readRequest();
    EXPECT_EQ(Check("/OPEN/"), step.open) << step.what;
    EXPECT_EQ(Check("/OPEN/", "ALICE"), step.openAsAlice) << step.what;
    EXPECT_EQ(Check("/MEMBERS/"), step.members) << step.what;
    EXPECT_EQ(Check("/MEMBERS/", "ALICE"), step.membersAsAlice) << step.what;
    EXPECT_EQ(checkPassword_("ALICE", "SECRET"), step.alice) << step.what;
    EXPECT_EQ(checkPassword_("ALICE", "new"), step.aliceNew) << step.what;
  }
  // No request read here since the last check; another thread still asks.
  Rule("/OPEN/", "I", 1, {"ALICE"});
  // A thread that read no request still sees the change committed just before it.
  std::thread([&] { EXPECT_EQ(Check("/OPEN/"), 0); }).join();
  readRequest();
  EXPECT_EQ(Check("/OPEN/"), 0);
  // Long after the last change (the version is then asked only when the
  // tables' files were written, or once a second), a change is still seen
  // by the next request.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  // After 1300 ms without a change the first request still sees the rule set before the sleep.
  readRequest();
  EXPECT_EQ(Check("/OPEN/"), 0);
  // Three more requests with no change in between: the answer must not flip.
  for (int round = 0; round < 3; ++round) {
    readRequest();
    EXPECT_EQ(Check("/OPEN/"), 0) << "unchanged";
  }
  // A change after this quiet stretch must be seen by the very next request.
  Rule("/OPEN/", "I", 0);
  readRequest();
  EXPECT_EQ(Check("/OPEN/"), 1) << "changed";
}

// The checks run where they are called: the server's own thread keeps the
// processor it was pinned to, and the engine's workers keep theirs.
TEST_F(DatabaseExportsTest, TheChecksLeaveTheCallingThreadOnItsProcessor) {
  // cpus[1] is where the engine's workers are expected, so at least two allowed processors are
  // needed.
  const std::vector<int> cpus = lark::platform::ProcessCpus();
  if (cpus.size() < 2) GTEST_SKIP() << "needs two allowed processors; this machine allows " << cpus.size();
  ::unsetenv("LARK_NO_AFFINITY");
  struct Restore {
    ~Restore() { ::setenv("LARK_NO_AFFINITY", "1", 1); }
  } restore;
  // Loaded again, so that its workers pin themselves as in the server.
  engine_.Unload();
  Load();
  ASSERT_EQ(addAlias_("Larkspire", ("PATH:" + data_).c_str()), 1);
  // sched_getaffinity with tid 0 reads the mask of the calling thread.
  auto affinity = [](pid_t tid) {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(::sched_getaffinity(tid, sizeof set, &set), 0);
    return set;
  };
  auto only = [](int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return set;
  };
  // The engine's threads, pinned to the second processor of the list.
  auto workers = [&] {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      cpu_set_t set = affinity(std::stoi(task.path().filename()));
      cpu_set_t second = only(cpus[1]);
      n += CPU_EQUAL(&set, &second) ? 1 : 0;
    }
    return n;
  };
  // Each worker pins itself as it starts.
  int pinned = workers();
  // Polls up to 500 times 10 ms, about 5 s, until at least 32 workers have pinned themselves.
  for (int i = 0; i < 500 && pinned < 32; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pinned = workers();
  }
  ASSERT_GE(pinned, 32);
  auto checks = [&] {
    EXPECT_EQ(Check("/OPEN/"), 1);
    EXPECT_EQ(Check("/NORULE/"), 0);
    EXPECT_EQ(checkPassword_("ALICE", "SECRET"), 1);
    EXPECT_EQ(checkPassword_("ALICE", "WRONG"), 0);
  };
  // A thread pinned as lark pins its own, and one that may run anywhere.
  lark::platform::Thread server = lark::platform::Thread::Start([&] {
    // Pins this thread to cpus-list processor 0 as the server pins its own; the checks must leave
    // that mask unchanged.
    ASSERT_TRUE(lark::platform::PinThreadToCpu(0));
    const cpu_set_t before = affinity(0);
    checks();
    const cpu_set_t after = affinity(0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
  });
  server.join();
  lark::platform::Thread free = lark::platform::Thread::Start([&] {
    const cpu_set_t before = affinity(0);
    checks();
    const cpu_set_t after = affinity(0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after)) << "not moved to another processor and back";
  });
  free.join();
  // The checks neither started nor re-pinned any worker.
  EXPECT_EQ(workers(), pinned);
}

TEST_F(DatabaseExportsTest, AliasesArePersistentAndNeedNothingButTheEngine) {
  // An alias is looked up by name regardless of case: "larkdb" finds LarkDB.
  EXPECT_EQ(addAlias_("LarkDB", ("PATH:" + home_ + "LarkDB/").c_str()), 1);
  // A name with a space or "!" is refused, as is a null name.
  EXPECT_EQ(addAlias_("bad name!", "PATH:/x/"), 0);
  EXPECT_EQ(addAlias_(nullptr, "PATH:/x/"), 0);
  std::string folder;
  ASSERT_EQ(dbe::GetAliasPath("larkdb", &folder), dbe::kOk);
  EXPECT_EQ(folder, home_ + "LarkDB/");
  EXPECT_NE(lark::test::ReadFile(dir_ / "aliases.conf").find("LarkDB"), std::string::npos);
}

TEST_F(DatabaseExportsTest, TheInstallationPathSetUpMovesStoredPathsToTheHomeFolder) {
  // Rules and database-page tables written by an installation in C:\LARK\.
  Rule("C:\\LARK\\HTDOCS\\", "I", 0);
  Rule("c:\\lark\\htdocs\\sub\\", "I", 0);
  Rule("D:\\OTHER\\", "I", 0);
  const std::string larkDb = home_ + "LarkDB/";
  lark::test::MakeDirs(larkDb);
  ASSERT_EQ(addAlias_("LarkDB", ("PATH:" + larkDb).c_str()), 1);
  dbe::Database* pages = nullptr;
  ASSERT_EQ(dbe::OpenDatabase(larkDb, &pages), dbe::kOk);
  // Creates a table with a 32-bit ID as unique primary key and a 200-unit text field, then inserts
  // one record per value with IDs 0, 1, 2 in order.
  auto table = [&](const char* name, const char* field, std::vector<std::string> values) {
    dbe::TableDef def;
    def.name = name;
    dbe::FieldDesc key, path;
    key.name = "ID";
    key.type = dbe::FieldType::Int32;
    path.name = field;
    path.type = dbe::FieldType::String;
    path.units1 = 200;
    def.fields = {key, path};
    dbe::IndexDesc primary;
    primary.primary = primary.unique = true;
    primary.fields = {1};
    def.indexes = {primary};
    ASSERT_EQ(dbe::CreateTable(pages, def, false), dbe::kOk);
    dbe::Cursor* c = nullptr;
    ASSERT_EQ(dbe::OpenTable(pages, name, false, false, &c), dbe::kOk);
    for (std::size_t i = 0; i < values.size(); ++i) {
      dbe::Record r;
      dbe::InitRecord(c, &r);
      dbe::PutField(c, r, 1, dbe::Value::Integer(static_cast<std::int64_t>(i)));
      dbe::PutField(c, r, 2, dbe::Value::Text(values[i]));
      ASSERT_EQ(dbe::InsertRecord(c, r, dbe::LockReq::None), dbe::kOk);
    }
    dbe::CloseCursor(c);
  };
  table("LDVIEWS", "VTMPLPATH", {"C:\\LARK\\Templates\\List.htm", "D:\\OTHER\\x.htm"});
  table("LDLINKS", "VDATABASE", {"c:/lark/Data/"});
  // Before the set-up no rule exists under the home folder, so the check answers the ifNoRule
  // default 0.
  EXPECT_EQ(Check(lark::UpperAscii(home_) + "HTDOCS/"), 0);

  EXPECT_EQ(dbInitialize_(home_.c_str()), 1);

  EXPECT_EQ(Check(lark::UpperAscii(home_) + "HTDOCS/"), 1) << "moved, upper-cased, with \"/\"";
  EXPECT_EQ(Check(lark::UpperAscii(home_) + "HTDOCS/SUB/"), 1);
  EXPECT_EQ(Check("C:\\LARK\\HTDOCS\\"), 0);
  EXPECT_EQ(Check("D:\\OTHER\\"), 1) << "another folder stays";
  // Reads field 2 of every record in cursor order, which is the insertion order checked below.
  auto column = [&](const char* name) {
    std::vector<std::string> out;
    dbe::Cursor* c = nullptr;
    EXPECT_EQ(dbe::OpenTable(pages, name, true, false, &c), dbe::kOk);
    dbe::Record r;
    while (dbe::GetNext(c, dbe::LockReq::None, &r) == dbe::kOk) out.emplace_back(r.Field(2).text());
    dbe::CloseCursor(c);
    return out;
  };
  EXPECT_EQ(column("LDVIEWS"), (List{home_ + "Templates/List.htm", "D:\\OTHER\\x.htm"})) << "case kept";
  EXPECT_EQ(column("LDLINKS"), (List{home_ + "Data/"}));
  dbe::CloseDatabase(pages);
  std::string folder;
  // The set-up also creates the LarkData alias; with no such folder on disk it is home_ +
  // "HTDOCS/DATABASE/".
  ASSERT_EQ(dbe::GetAliasPath("LarkData", &folder), dbe::kOk);
  EXPECT_EQ(folder, home_ + "HTDOCS/DATABASE/");
  // The alias names the folders as they are on disk.
  lark::test::MakeDirs(home_ + "htdocs/Database");
  EXPECT_EQ(dbInitialize_(home_.c_str()), 1);
  ASSERT_EQ(dbe::GetAliasPath("LarkData", &folder), dbe::kOk);
  EXPECT_EQ(folder, home_ + "htdocs/Database/");
  std::filesystem::remove(home_ + "htdocs/Database");
  EXPECT_EQ(dbInitialize_(home_.c_str()), 1);
  ASSERT_EQ(dbe::GetAliasPath("LarkData", &folder), dbe::kOk);
  EXPECT_EQ(folder, home_ + "htdocs/DATABASE/");

  // Once moved, a second run changes nothing.
  EXPECT_EQ(dbInitialize_(home_.c_str()), 1);
  // Running the set-up again must leave the moved rules as they are.
  EXPECT_EQ(Check(lark::UpperAscii(home_) + "HTDOCS/"), 1);
}

TEST_F(DatabaseExportsTest, WithoutTheTablesTheSetUpOnlyAddsTheAlias) {
  // A home folder that does not exist still gets the alias, answers 1, and leaves the rules in
  // Data/ untouched.
  EXPECT_EQ(dbInitialize_("/nowhere/lark/"), 1);
  std::string folder;
  ASSERT_EQ(dbe::GetAliasPath("LarkData", &folder), dbe::kOk);
  EXPECT_EQ(folder, "/nowhere/lark/HTDOCS/DATABASE/");
  EXPECT_EQ(Check("/OPEN/"), 1);
}

}  // namespace
