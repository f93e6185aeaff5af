// The user functions over the shared user-table fixture (ALICE with SALES
// and STAFF, BOB with ADMIN, CARL with "sales" CR LF "staff", GUEST with
// GUEST), with the custom fields NICK and VISITS; bdeinfo with and without
// an engine; and a page run through the interpreter, whose re-scan of
// values meets a field that holds a tag.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "db_fixture.h"
#include "dbe/dbe.h"
#include "kit/kit.h"
#include "kit_call.h"
#include "pluginlib/cursor.h"
#include "pluginlib/page_folders.h"
#include "pluginlib/security.h"
#include "pluginlib/session_pool.h"
#include "temp_dir.h"
#include "userdb/schema.h"
#include "weaver/exec.h"
#include "weaver/library_host.h"

namespace lark::kit::test {
namespace {

using plugin::test::Pauses;

constexpr std::uint16_t kNickField = 5;  // after the four fixed columns

// Adds NICK (text, 40) and VISITS (Int32) to the users table, gives ALICE the nick "Ali", and logs
// in as ALICE with Cid 4. sd_.LoginName points into login_, so As switches the login for every
// later call without touching sd_.
class KitUsers : public plugin::test::UserTablesTest {
 protected:
  void SetUp() override {
    UserTablesTest::SetUp();
    // Stops when the base fixture failed, since AddUserColumns and SetNick need its tables.
    if (HasFatalFailure()) return;
    AddUserColumns({{"NICK", dbe::FieldType::String, 40, 'W'}, {"VISITS", dbe::FieldType::Int32, 0, 'X'}});
    if (HasFatalFailure()) return;
    SetNick("ALICE", "Ali");
    // The page test below expects this number as "on 4".
    sd_.Cid = 4;
    sd_.LoginName = login_;
    As("ALICE");
  }

  void As(std::string_view login) {
    // Zeroing the whole buffer first keeps a shorter name from keeping the tail of a longer one.
    // Copying at most size - 1 bytes keeps the last byte NUL, so a longer name is cut.
    std::memset(login_, 0, sizeof login_);
    login.copy(login_, sizeof login_ - 1);
  }
  void SetNick(std::string_view user, std::string_view nick) {
    // Finds the record by its login-name key in the users table and writes the text into the NICK
    // column.
    Write(userdb::kUsersTable, {dbe::Value::Text(user)}, kNickField, dbe::Value::Text(nick));
  }
  std::string Kit(std::string_view call) { return test::Kit(&sd_, call); }

  SERVERDATA sd_{};
  char login_[LARK_NAME_BUF] = {};
};

// ingroup answers "1" or the empty text. The cases show that group names match without case, runs
// of blanks act as one, and CARL's groups match even though they are separated by CR LF.
TEST_F(KitUsers, GroupExpressions) {
  struct Case {
    const char* user;
    std::string expression;
    const char* want;
  };
  // With 100 levels of parentheses the answer is empty, while 64 levels (bound) still find BOB's
  // ADMIN group.
  const std::string deep = std::string(100, '(') + "admin" + std::string(100, ')');
  const std::string bound = std::string(64, '(') + "admin" + std::string(64, ')');
  const Case cases[] = {
      {"ALICE", "admin or (sales and staff)", "1"},
      {"BOB", "admin or (sales and staff)", "1"},
      {"CARL", "admin or (sales and staff)", "1"},
      {"GUEST", "admin or (sales and staff)", ""},
      {"GUEST", "sales and (admin or staff) or guest", "1"},
      {"BOB", "admin  or  staff", "1"},
      {"BOB", "  admin   ", "1"},
      {"CARL", "SALES and STAFF", "1"},
      {"CARL", "sales and admin", ""},
      {"ALICE", "admin sales", "1"},          // an operand with no operator replaces the value
      {"ALICE", "sales admin", ""},
      {"ALICE", "(admin or sales", "1"},      // the end closes every level
      {"ALICE", "admin) or sales", ""},       // ")" at the top ends the expression
      {"ALICE", "(admin)or(sales)", ""},      // "or(sales" is one word
      {"ALICE", "AND or OR", ""},
      {"BOB", "", ""},
      {"BOB", bound, "1"},
      {"BOB", deep, ""},
      {"NOBODY", "admin or sales or staff or guest", ""},
  };
  for (const Case& c : cases) {
    // Each case switches the login in place before the call.
    As(c.user);
    EXPECT_EQ(Kit("ingroup " + c.expression), c.want) << c.user << ": " << c.expression;
  }
}

TEST_F(KitUsers, NameFieldAndIsUser) {
  As("alice");
  // The name comes back as stored, upper case, although the login was given in lower case.
  EXPECT_EQ(Kit("name"), "ALICE");
  EXPECT_EQ(Kit("field NICK"), "Ali");
  EXPECT_EQ(Kit("field nick"), "Ali");
  EXPECT_EQ(Kit("field LOGINNAME"), "ALICE");
  // PASSHASH answers empty in either case, so pages can never read the stored hash.
  EXPECT_EQ(Kit("field PASSHASH"), "");
  EXPECT_EQ(Kit("field passhash"), "");
  EXPECT_EQ(Kit("field NOSUCH"), "");
  EXPECT_EQ(Kit("isuser alice"), "1");
  EXPECT_EQ(Kit("isuser nobody"), "");
  EXPECT_EQ(Kit("isuser"), "");
  EXPECT_EQ(Kit("isuser " + std::string(40, 'A')), "");
  As("NOBODY");
  EXPECT_EQ(Kit("name"), "");
  EXPECT_EQ(Kit("field NICK"), "");
  // isuser looks up any user, even while the login names nobody.
  EXPECT_EQ(Kit("isuser bob"), "1") << "isuser needs no login";

  // Markup in the user's own field is shown as it is; only "<$" is escaped.
  SetNick("ALICE", "<b>A&amp;</b><$KIT.cid>");
  As("ALICE");
  // Only "<$" becomes "&lt;$", so a tag stored in a field cannot run when the interpreter scans
  // the value again. Other markup passes unchanged.
  EXPECT_EQ(Kit("field NICK"), "<b>A&amp;</b>&lt;$KIT.cid>");
}

TEST_F(KitUsers, WithoutALoginNothingIsReadOrWritten) {
  // VISITS is set to 3 first, so that any write made by the calls below would show in the final
  // check.
  ASSERT_EQ(Kit("setfield VISITS 3"), "");
  for (bool null : {false, true}) {
    As("");
    // Both forms of no login are tried: an empty name, and a null pointer.
    sd_.LoginName = null ? nullptr : login_;
    for (const char* call : {"name", "field NICK", "ingroup sales", "setfield NICK z", "incfield VISITS",
                             "decfield VISITS 5", "setfield VISITS 9"}) {
      EXPECT_EQ(Kit(call), "") << call;
    }
  }
  // With the login restored, NICK and VISITS still hold their values, so none of the calls above
  // wrote anything.
  sd_.LoginName = login_;
  As("ALICE");
  EXPECT_EQ(Kit("field NICK"), "Ali");
  EXPECT_EQ(Kit("field VISITS"), "3");
}

TEST_F(KitUsers, PagesWriteOnlyCustomFields) {
  // setfield writes the whole text after the field name's blank, inner blanks included.
  EXPECT_EQ(Kit("setfield NICK x y"), "");
  EXPECT_EQ(Kit("field NICK"), "x y");
  EXPECT_EQ(Kit("setfield NICK"), "") << "no blank: nothing written";
  EXPECT_EQ(Kit("field NICK"), "x y");
  EXPECT_EQ(Kit("setfield NICK "), "");
  EXPECT_EQ(Kit("field NICK"), "") << "the empty text after the blank";

  // PASSTYPE is read before the refused writes, so that equality afterwards proves none of them
  // applied.
  const std::string passType = Kit("field PASSTYPE");
  // The fixed columns are refused whatever their case, for setfield, incfield and decfield alike.
  for (const char* call : {"setfield LOGINNAME x", "setfield loginname x", "setfield PASSHASH 1",
                           "setfield SECGROUPS ADMINS", "setfield PassType 7", "incfield passtype",
                           "decfield PassHash", "incfield LOGINNAME", "decfield secgroups 1"}) {
    EXPECT_EQ(Kit(call), "") << call;
  }
  EXPECT_EQ(Kit("name"), "ALICE");
  EXPECT_EQ(Kit("isuser x"), "");
  EXPECT_EQ(Kit("field PASSTYPE"), passType);
  EXPECT_EQ(Kit("ingroup sales and staff"), "1");
  EXPECT_EQ(Kit("ingroup admins"), "");
  // ALICE's password still verifies, so her PASSHASH was left untouched.
  EXPECT_EQ(plugin::VerifyPassword("ALICE", "secret"), 1);
}

TEST_F(KitUsers, CountersAreBoundedByTheirLimitAndTheColumn) {
  // An unset VISITS counts from 0: two increments give "2", then adding 10 gives 12.
  EXPECT_EQ(Kit("incfield VISITS"), "");
  EXPECT_EQ(Kit("incfield VISITS"), "");
  EXPECT_EQ(Kit("field VISITS"), "2");
  EXPECT_EQ(Kit("incfield VISITS 10"), "");
  EXPECT_EQ(Kit("field VISITS"), "12");
  EXPECT_EQ(Kit("decfield VISITS"), "");
  EXPECT_EQ(Kit("field VISITS"), "11");

  struct Step {
    const char* from;
    const char* call;
    const char* want;
  };
  // Words are amount, then limit. From 5, "incfield VISITS 5 7" gives 10, which the limit holds at
  // 7. From 3, "decfield VISITS 10 0" gives -7, held at 0. From 0, an amount beyond Int32 ends at
  // -2147483647.
  const Step steps[] = {
      {"5", "incfield VISITS 5 7", "7"},
      {"3", "decfield VISITS 10 0", "0"},
      {"5", "incfield VISITS  7", "6"},  // an empty amount is 1; the limit is the third word
      {"9", "incfield VISITS 1 7", "7"}, // at most the limit, also from above it
      {"2147483647", "incfield VISITS", "2147483647"},
      {"2147483600", "incfield VISITS 2147483647", "2147483647"},
      {"-2147483648", "decfield VISITS", "-2147483648"},
      {"0", "decfield VISITS 99999999999", "-2147483647"},
      {"4", "incfield VISITS -3", "1"},
  };
  for (const Step& s : steps) {
    // Each step sets its start value and checks that it was stored before running the call.
    ASSERT_EQ(Kit(std::string("setfield VISITS ") + s.from), "");
    ASSERT_EQ(Kit("field VISITS"), s.from);
    EXPECT_EQ(Kit(s.call), "") << s.call;
    EXPECT_EQ(Kit("field VISITS"), s.want) << s.from << ", " << s.call;
  }
  As("BOB");
  // BOB's VISITS starts from 0, apart from ALICE's.
  EXPECT_EQ(Kit("incfield VISITS"), "");
  EXPECT_EQ(Kit("field VISITS"), "1") << "each user's own record";
}

TEST_F(KitUsers, AWriteToARecordAnotherSessionLocksLeavesNoLock) {
  ASSERT_EQ(Kit("setfield VISITS 3"), "");
  dbe::Cursor* other = nullptr;
  ASSERT_EQ(dbe::OpenTable(db_, userdb::kUsersTable, false, false, &other), dbe::kOk);
  dbe::Record r;
  // A second cursor holds a write lock on ALICE's record, found by her login key.
  ASSERT_EQ(dbe::GetRecordForKey(other, 1, {dbe::Value::Text("ALICE")}, dbe::LockReq::Write, &r), dbe::kOk);

  // The reset makes the recorded pauses those of the next call alone.
  Pauses::Reset();
  EXPECT_EQ(Kit("incfield VISITS"), "");
  // The cursor pauses between its tries but not after the last, so the count is one less than
  // kLockTries.
  EXPECT_EQ(Pauses::Taken().size(), static_cast<std::size_t>(plugin::Cursor::kLockTries - 1))
      << "the cursor's tries, paused through the seam";
  // setfield fails against the same lock, and both values stay as they were.
  EXPECT_EQ(Kit("setfield NICK late"), "");
  EXPECT_EQ(Kit("field VISITS"), "3");
  EXPECT_EQ(Kit("field NICK"), "Ali");

  ASSERT_EQ(dbe::ReleaseRecordLock(other), dbe::kOk);
  // Locking the record again succeeds only if the library released whatever it had tried to take.
  EXPECT_EQ(dbe::GetRecordForKey(other, 1, {dbe::Value::Text("ALICE")}, dbe::LockReq::Write, &r), dbe::kOk)
      << "the library left no lock behind";
  ASSERT_EQ(dbe::ReleaseRecordLock(other), dbe::kOk);
  dbe::CloseCursor(other);
  // With the other lock gone, the increment goes through: 3 becomes 4.
  EXPECT_EQ(Kit("incfield VISITS"), "");
  EXPECT_EQ(Kit("field VISITS"), "4");
}

TEST_F(KitUsers, BdeInfoGivesTheEnginesFigures) {
  const std::string info = Kit("bdeinfo");
  // regex_match must cover the whole text: seven labelled lines with no newline at the end.
  // Drivers is exactly 1, and the other figures are any digits.
  const std::regex format(
      "BufferSpace: \\d+\n  HeapSpace: \\d+\n    Drivers: 1\n    Clients: \\d+\n   Sessions: \\d+\n"
      "  Databases: \\d+\n    Cursors: \\d+");
  EXPECT_TRUE(std::regex_match(info, format)) << info;
}

// The interpreter's re-scan of values: a field holding a tag is shown, not run.
int32_t g_kitCalls = 0;
// Forwards to KITDISPATCH and counts every call the interpreter makes into the library.
int32_t CountedKit(SERVERDATA* sd, int32_t code, char* args, void* extra, char* out) {
  ++g_kitCalls;
  return KITDISPATCH(sd, code, args, extra, out);
}

TEST_F(KitUsers, APageShowsAFieldThatHoldsATagWithoutRunningIt) {
  SetNick("ALICE", "<$KIT.cid>");
  lark::test::TempDir dir;
  lark::test::WriteFile(dir / "page.htm", "<$KIT.field NICK> on <$KIT.cid>");
  // A copy of the template, so that swapping its Callback leaves the library's own template
  // unchanged.
  TemplateType kit = *GETTEMPLATE();
  kit.Callback = &CountedKit;
  weaver::StaticLibraryHost libraries;
  libraries.Register("KIT", &kit);
  plugin::PageFolders folders;
  folders.Add(dir.path());
  weaver::RunServices services;
  services.folders = &folders;
  services.libraries = &libraries;
  TemplateType page{};
  // snprintf cuts a path that is too long and always ends it with a NUL.
  std::snprintf(page.Path, sizeof page.Path, "%s", (dir / "page.htm").c_str());
  g_kitCalls = 0;
  ASSERT_EQ(weaver::ExecTemplate(&sd_, &page, nullptr, (dir / "out.htm").c_str(), services), 1);
  EXPECT_EQ(lark::test::ReadFile(dir / "out.htm"), "&lt;$KIT.cid> on 4");
  // Two calls only: the field and the page's own cid. The "<$KIT.cid>" stored in NICK ran nothing.
  EXPECT_EQ(g_kitCalls, 2) << "field and the page's own cid; the field's text ran nothing";
}

// kit's pool as the module sets it up, in a process where no engine runs.
TEST(KitWithoutEngine, NoSessionAnswersAtOnce) {
  // This test runs without the fixture, so no engine may be set up in the process beforehand.
  ASSERT_FALSE(dbe::IsInitialized());
  ASSERT_EQ(plugin::InitDatabaseLayer(0, 15, plugin::IdlePolicy::kKeepIdle), dbe::kOk);
  Pauses::Reset();
  // Waits go to Pauses::Record, so they are counted instead of slept.
  plugin::SetDatabaseSleep(&Pauses::Record);
  SERVERDATA sd{};
  char login[LARK_NAME_BUF] = "ALICE";
  sd.LoginName = login;
  // bdeinfo reports the failure as text, while the user functions below answer empty.
  EXPECT_EQ(test::Kit(&sd, "bdeinfo"), "BeginSession FAILED");
  EXPECT_EQ(Pauses::Taken().size(), 10u) << "the waiting slot's ten pauses, recorded, not slept";
  for (const char* call : {"name", "field NICK", "incfield VISITS", "isuser alice", "ingroup sales"})
    EXPECT_EQ(test::Kit(&sd, call), "") << call;
  // Restores the real sleep and shuts the layer down, so later tests start with no layer in place.
  plugin::SetDatabaseSleep(nullptr);
  plugin::ExitDatabaseLayer();
}

}  // namespace
}  // namespace lark::kit::test
