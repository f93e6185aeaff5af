// The profile commands in-process: the shared user tables (ALICE, BOB,
// CARL, DEFAULT, GUEST) with the demo's custom fields, the real page-script
// interpreter over templates that print their tokens, and a realm store
// and an insert that tests set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "db_fixture.h"
#include "pluginlib/cursor.h"
#include "pluginlib/form_type.h"
#include "profile/commands.h"
#include "profile/request_thread.h"
#include "pluginlib/post_slots.h"
#include "userdb/schema.h"
#include "weaver/exec.h"
#include "pluginlib/page_folders.h"

namespace lark::plugin::test {
namespace {

using profile::RunProfileCommand;

// The hash line asks for PASSHASH in three spellings; FieldText must blank all three. $PFIELD is
// asked outside a list, so it must print nothing.
constexpr const char* kShowPage =
    "name=<$NAME>\n"
    "nick=<$FIELD NICK>\n"
    "birthday=<$FIELD BIRTHDAY>\n"
    "passtype=<$FIELD PASSTYPE>\n"
    "hash=<$FIELD PASSHASH>|<$FIELD passhash>|<$FIELD PassHash>\n"
    "pfield=<$PFIELD NICK>\n";
// $COUNT raises the row counter, so $LIST stops after RANGE rows. $MORE steps forward and back,
// leaving the cursor on the last listed row, which next= prints. For example, with a range of 2,
// rows ALICE and BOB give next=BOB.
constexpr const char* kListPage =
    "range=<$RANGE>\n"
    "<$while $LIST><$COUNT>row=<$PFIELD LOGINNAME> <$PFIELD nick> <$PFIELD PASSHASH><$PFIELD passhash>\n"
    "<$end><$if $MORE>next=<$PFIELD LOGINNAME>\n<$end>";
constexpr const char* kWhoPage =
    "anon=<$ANON> known=<$KNOWN> range=<$RANGE>\n"
    "<$while $LIST>user=<$ADDRESS> <$PFIELD LOGINNAME> <$PFIELD NICK>\n<$end>";
// $LISTALL also yields entries with no matching user. Their fields come from an initialised empty
// record and print blank.
constexpr const char* kWhoAllPage = "<$while $LISTALL>entry=<$ADDRESS> <$PFIELD LOGINNAME> <$PFIELD NICK>\n<$end>end=\n";

struct RealmEntry {
  std::string address;
  std::string name;
  // A gone entry makes userInfo return false, so NextEntry skips it.
  bool gone = false;  // counted, then gone before it is read
};

class ProfileCommands : public UserTablesTest {
 protected:
  void SetUp() override {
    UserTablesTest::SetUp();
    if (HasFatalFailure()) return;
    // NICK and BIRTHDAY share the letter the post tests write through; CITY and VISITS carry other
    // letters.
    AddUserColumns({{"NICK", dbe::FieldType::String, 20, 'W'},
                    {"CITY", dbe::FieldType::String, 30, 'I'},
                    {"VISITS", dbe::FieldType::Float, 0, 'X'},
                    {"BIRTHDAY", dbe::FieldType::Date, 0, 'W'}});
    // LOGINNAME and PASSHASH get FIELDS entries too, with the letter 'I'.
    Insert("FIELDS", {dbe::Value::Text("LOGINNAME"), dbe::Value::Text("I")});
    Insert("FIELDS", {dbe::Value::Text("PASSHASH"), dbe::Value::Text("I")});
    SetNick("ALICE", "Al");
    SetNick("BOB", "Bobby");

    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) oldCwd_ = cwd;
    // Templates and the output are found relative to the temp directory; TearDown changes back to
    // oldCwd_.
    ASSERT_EQ(::chdir(tmp_.path().c_str()), 0);
    lark::test::MakeDirs(tmp_ / "profile");
    Template("show.htm", kShowPage);
    Template("card.htm", "card <$NAME> <$FIELD NICK>\n");
    Template("list.htm", kListPage);
    Template("who.htm", kWhoPage);
    Template("whoall.htm", kWhoAllPage);
    Template("error.htm", "error=<$ERROR> name=<$NAME> field=<$FIELD NICK>\n");
    folders_.Add(tmp_.path());
    run_.folders = &folders_;

    services_ = profile::DefaultServices();
    // Pages go through the real interpreter with run_, whose folders_ hold the temp directory.
    services_.makeFile = [this](SERVERDATA* sd, const TemplateType* tpl, void* context, const char* out) {
      return weaver::ExecTemplate(sd, tpl, context, out, run_);
    };
    services_.userCount = [this](std::int32_t) { return static_cast<std::int32_t>(realm_.size()); };
    // Both buffers are cleared first, so a refused index leaves no stale name. An index out of
    // range or marked gone returns false.
    services_.userInfo = [this](std::int32_t, std::int32_t index, USERINFO* info) {
      info->Address[0] = info->UserName[0] = '\0';
      if (index < 0 || index >= static_cast<std::int32_t>(realm_.size()) || realm_[index].gone) return false;
      std::snprintf(info->Address, HOSTAPI_ADDRESS_BUF, "%s", realm_[index].address.c_str());
      std::snprintf(info->UserName, HOSTAPI_USERNAME_BUF, "%s", realm_[index].name.c_str());
      return true;
    };
    sd_.Version = LARK_INTERFACE_VERSION;
    sd_.Cid = 3;
    // sd_ points at the fixture's buffers, so Run's copy into login_ is what the commands read,
    // and upper-casing in place shows up in login_.
    sd_.LoginName = login_;
    sd_.SentName = sent_;
    sd_.Password = password_;
  }

  void TearDown() override {
    if (!oldCwd_.empty() && ::chdir(oldCwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << oldCwd_;
    UserTablesTest::TearDown();
  }

  void Template(const std::string& name, std::string_view text) { lark::test::WriteFile(tmp_ / ("profile/" + name), text); }
  void SetNick(std::string_view user, std::string_view nick) {
    Write("USERS", {dbe::Value::Text(user)}, 5, dbe::Value::Text(nick));
  }

  // Runs the path as `login`, with a posted form when `body` is given;
  // the page it wrote is Out() ("" for none).
  std::int32_t Run(std::string_view path, std::string_view login = "ALICE",
                   std::optional<std::string_view> body = std::nullopt) {
    // The old output is removed first, so an empty Out() means this run wrote nothing.
    std::snprintf(login_, sizeof login_, "%.*s", static_cast<int>(login.size()), login.data());
    std::remove(Output().c_str());
    std::shared_ptr<FormType> form;
    if (body) {
      // A form is built for the same cid and then decoded, finished and interpreted, in that
      // order, before the command sees it.
      form = FormType::Create(sd_.Cid, "", "", 1000000);
      form->Decode(*body);
      form->Finish();
      form->Interpret();
    }
    return RunProfileCommand(&sd_, path, Output().c_str(), form.get(), services_);
  }
  std::string Output() const { return tmp_ / "out.htm"; }
  std::string Out() const { return lark::test::FileExists(Output()) ? lark::test::ReadFile(Output()) : ""; }
  // The page's lines that start with `key` + "=", without it.
  std::vector<std::string> Lines(std::string_view key) const {
    std::vector<std::string> lines;
    const std::string out = Out();
    const std::string start = std::string(key) + "=";
    // Lines are split on '\n'; a last line without one still counts, and each match loses its
    // "key=" prefix.
    for (std::size_t at = 0; at < out.size();) {
      std::size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      const std::string line = out.substr(at, end - at);
      if (line.compare(0, start.size(), start) == 0) lines.push_back(line.substr(start.size()));
      at = end + 1;
    }
    return lines;
  }

  std::string oldCwd_;
  PageFolders folders_;
  weaver::RunServices run_;
  profile::ProfileServices services_;
  std::vector<RealmEntry> realm_;
  SERVERDATA sd_{};
  char login_[LARK_NAME_BUF] = {};
  char sent_[LARK_NAME_BUF] = {};
  char password_[LARK_NAME_BUF] = {};
};

using Rows = std::vector<std::string>;

TEST_F(ProfileCommands, ShowMeWithALowerCaseMarkerRunsShowWithTheCard) {
  // Both the lower-case "$profile" marker and SHOWME are taken; CARD selects card.htm, and the
  // lower-case login is upper-cased.
  EXPECT_EQ(Run("/$profile.SHOWME.CARD", "alice"), 1);
  EXPECT_EQ(Out(), "card ALICE Al\n");
  EXPECT_STREQ(login_, "ALICE") << "LoginName is upper-cased in place";
}

TEST_F(ProfileCommands, ShowNeedsALoginOfAUser) {
  // An empty login answers 401. A login with no user gets the NOT_FOUND page, which returns 1 and
  // shows the name with no fields.
  EXPECT_EQ(Run("/$PROFILE.show", ""), 401);
  EXPECT_EQ(Run("/$PROFILE.show", "NOBODY"), 1);
  EXPECT_EQ(Out(), "error=NOT_FOUND name=NOBODY field=\n");
}

TEST_F(ProfileCommands, ShowGivesTextFormsAndNeverThePasswordHash) {
  // Column 8 is set to the day number 2450523, which the page prints unchanged.
  Write("USERS", {dbe::Value::Text("ALICE")}, 8, dbe::Value::Integer(2450523));
  ASSERT_EQ(Run("/$PROFILE.show"), 1);
  EXPECT_EQ(Lines("nick"), Rows{"Al"});
  EXPECT_EQ(Lines("birthday"), Rows{"2450523"}) << "a date in the cursor's text form";
  EXPECT_EQ(Lines("passtype"), Rows{"1"});
  EXPECT_EQ(Lines("hash"), Rows{"||"});
  EXPECT_EQ(Lines("pfield"), Rows{""}) << "$PFIELD belongs to the lists";
}

// A value its field cannot hold (a date that does not exist, a date of
// letters) stores nothing of the form, in an update as in a registration,
// and gives the VALUE page; a date, a day number and an empty value are
// taken.
TEST_F(ProfileCommands, AValueItsFieldCannotHoldStoresNothingOfTheForm) {
  // Each case posts a new NICK with a birthday. A rejected birthday must also leave NICK as "Al",
  // while an accepted one stores both.
  const struct {
    const char* birthday;
    const char* shown;  // the birthday afterwards; "" for none
  } cases[] = {{"2%2F30%2F1990", ""}, {"soon", ""}, {"3%2F15%2F1997x", ""}, {"3%2F15%2F1997", "2450523"},
               {"2450524", "2450524"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.birthday);
    ASSERT_EQ(Run("/$PROFILE.post", "ALICE", std::string("NICK=Changed&BIRTHDAY=") + c.birthday), 1);
    // Only rejected cases have an empty `shown` with a non-empty birthday. An empty birthday is
    // accepted and shows nothing.
    if (*c.shown == '\0' && *c.birthday != '\0') {
      EXPECT_EQ(Lines("error"), Rows{"VALUE name=ALICE field="});
      ASSERT_EQ(Run("/$PROFILE.show"), 1);
      EXPECT_EQ(Lines("nick"), Rows{"Al"}) << "nothing of the form is stored";
    } else {
      EXPECT_EQ(Lines("nick"), Rows{"Changed"});
      EXPECT_EQ(Lines("birthday"), Rows{c.shown});
      // Resets the nick so the next case starts from "Al".
      SetNick("ALICE", "Al");
    }
  }
  // A registration with an impossible date shows VALUE too, and the later show finds no EVE.
  EXPECT_EQ(Run("/$PROFILE.new", "", "LOGINNAME=eve&PASSHASH=pw&VERIFY=pw&BIRTHDAY=2%2F30%2F1990"), 1);
  EXPECT_EQ(Lines("error"), Rows{"VALUE name= field="});
  EXPECT_EQ(Run("/$PROFILE.show", "EVE"), 1);
  EXPECT_EQ(Lines("error"), Rows{"NOT_FOUND name=EVE field="}) << "nobody was registered";
}

TEST_F(ProfileCommands, ATemplateSegmentThatIsNoPlainNameGivesTheDefault) {
  // A segment with a quote is not a plain name, so the default show template is used.
  ASSERT_EQ(Run("/$PROFILE.show.a\"b"), 1);
  EXPECT_EQ(Lines("name"), Rows{"ALICE"}) << Out();
  // A plain name with no template file answers 0.
  ASSERT_EQ(Run("/$PROFILE.show.nosuch"), 0) << "a plain name whose file is missing";
}

TEST_F(ProfileCommands, UnknownCommandsAndEmptyOutputPaths) {
  // Both an unknown command and a path without the marker answer 0.
  EXPECT_EQ(Run("/$PROFILE.bogus"), 0);
  EXPECT_EQ(Run("/nothing.here"), 0);
  std::snprintf(login_, sizeof login_, "ALICE");
  EXPECT_EQ(RunProfileCommand(&sd_, "/$PROFILE.show", "", nullptr, services_), 1) << "nothing to write";
}

TEST_F(ProfileCommands, AnEmptySegmentLeavesThePageSizeZero) {
  // "list..5" leaves segment 1 empty, so the page size is 0 and $LIST yields no rows.
  ASSERT_EQ(Run("/$PROFILE.list..5", ""), 1);
  EXPECT_EQ(Lines("range"), Rows{"0"});
  EXPECT_EQ(Lines("row"), Rows{});
}

TEST_F(ProfileCommands, ListFromAStartSegment) {
  // Start "B" is not a user, so the list begins at BOB. Only four users follow it, so $MORE is
  // false and no next= line is written.
  ASSERT_EQ(Run("/$PROFILE.list.LIST.5.B", ""), 1);
  EXPECT_EQ(Lines("row"), (Rows{"BOB Bobby ", "CARL  ", "DEFAULT  ", "GUEST  "}));
  EXPECT_EQ(Lines("next"), Rows{});
  // A start past every user gives the NOT_FOUND page.
  EXPECT_EQ(Run("/$PROFILE.list.LIST.5.ZZ", ""), 1);
  EXPECT_EQ(Lines("error"), Rows{"NOT_FOUND name= field="});
}

TEST_F(ProfileCommands, PagesGoOnThroughTheNextPageForm) {
  ASSERT_EQ(Run("/$PROFILE.list.list.2", ""), 1);
  EXPECT_EQ(Lines("row"), (Rows{"ALICE Al ", "BOB Bobby "}));
  EXPECT_EQ(Lines("next"), Rows{"BOB"});
  // The form carries the last shown name and the range, and the list resumes after BOB. After
  // DEFAULT, only GUEST is left, and there is no next line.
  ASSERT_EQ(Run("/$PROFILE.list", "", "LOGINNAME=bob&RANGE=2"), 1);
  EXPECT_EQ(Lines("row"), (Rows{"CARL  ", "DEFAULT  "}));
  EXPECT_EQ(Lines("next"), Rows{"DEFAULT"});
  ASSERT_EQ(Run("/$PROFILE.list", "", "LOGINNAME=DEFAULT&RANGE=2"), 1);
  EXPECT_EQ(Lines("row"), Rows{"GUEST  "});
  EXPECT_EQ(Lines("next"), Rows{});
}

TEST_F(ProfileCommands, AnOverlongTemplateSegmentLeavesTheNextOneIntact) {
  // Only the template named by the first 15 letters, in lower case, exists, so the "cut" page
  // proves the truncation. The row count of 1 proves segment 1 was still read.
  Template("abcdefghijklmno.htm", std::string("cut\n") + kListPage);
  ASSERT_EQ(Run("/$PROFILE.list.ABCDEFGHIJKLMNOPQRST.1.C", ""), 1);
  EXPECT_EQ(Out().substr(0, 4), "cut\n");
  EXPECT_EQ(Lines("row"), Rows{"CARL  "});
}

TEST_F(ProfileCommands, AltIsAPlainNameThatFitsTheTemplateRecord) {
  const std::string name115(115, 'a');
  Template(name115 + ".htm", std::string("alt\n") + kListPage);
  Template(std::string(120, 'b') + ".htm", "not this\n");
  Template("card.htm", "not this either\n");
  // Each refused ALT value still lists with the default page, and the start "B" begins at BOB.
  const std::string refused[] = {"..", "x%2F..", "a%22b", std::string(120, 'b')};
  for (const std::string& alt : refused) {
    ASSERT_EQ(Run("/$PROFILE.list", "", "LOGINNAME=B&RANGE=10&ALT=" + alt), 1) << alt;
    EXPECT_EQ(Lines("range"), Rows{"10"}) << alt << Out();
    const Rows rows = Lines("row");
    ASSERT_FALSE(rows.empty()) << alt;
    EXPECT_EQ(rows.front(), "BOB Bobby ") << "a name between two users starts at the next";
  }
  // A 115-character name is taken as ALT when the start name is not a user.
  ASSERT_EQ(Run("/$PROFILE.list", "", "LOGINNAME=B&RANGE=1&ALT=" + name115), 1);
  EXPECT_EQ(Out().substr(0, 4), "alt\n");
  EXPECT_EQ(Lines("row"), Rows{"BOB Bobby "});
  // A name that is a user: the list starts after it, and ALT is not used.
  ASSERT_EQ(Run("/$PROFILE.list", "", "LOGINNAME=ALICE&RANGE=1&ALT=" + name115), 1);
  EXPECT_EQ(Out().substr(0, 6), "range=");
  EXPECT_EQ(Lines("row"), Rows{"BOB Bobby "});
}

TEST_F(ProfileCommands, ARegistrationWhoseInsertFailsOtherwiseAnswers502) {
  const std::string form = "LOGINNAME=eve&PASSHASH=pw&VERIFY=pw";
  // A locked insert answers 502 with no page, while a key violation shows the DUPLICATE page.
  services_.insertUser = [](Cursor&) { return dbe::kRecordLocked; };
  EXPECT_EQ(Run("/$PROFILE.new", "", form), 502);
  EXPECT_EQ(Out(), "") << "no DUPLICATE page";
  services_.insertUser = [](Cursor&) { return dbe::kKeyViolation; };
  EXPECT_EQ(Run("/$PROFILE.new", "", form), 1);
  EXPECT_EQ(Lines("error"), Rows{"DUPLICATE name= field="});
  // The defaults are restored, but makeFile must again point at the interpreter.
  services_ = profile::DefaultServices();
  services_.makeFile = [this](SERVERDATA* sd, const TemplateType* tpl, void* context, const char* out) {
    return weaver::ExecTemplate(sd, tpl, context, out, run_);
  };
  EXPECT_EQ(Run("/$PROFILE.new", "", form), 1);
  EXPECT_EQ(Lines("name"), Rows{"EVE"}) << "the request goes on as the new user";
}

// A record another program holds: the request on the caller's thread (no
// wait) tries the lock once; the one-off thread's request retries it.
TEST_F(ProfileCommands, ARecordHeldElsewhereIsRetriedOnlyOffTheCallersThread) {
  std::snprintf(login_, sizeof login_, "ALICE");
  // Stubs keep slots out of the way; syncFields is set to nullptr so its null check is exercised.
  services_.acquireSlot = [this](int) { return slot_; };
  services_.releaseSlot = [](int) {};
  services_.syncFields = nullptr;
  dbe::Cursor* holder = nullptr;
  ASSERT_EQ(dbe::OpenTable(db_, userdb::kUsersTable, false, false, &holder), dbe::kOk);
  dbe::Record r;
  // A separate cursor holds ALICE's record with a write lock for the whole test.
  ASSERT_EQ(dbe::GetRecordForKey(holder, 1, {dbe::Value::Text("ALICE")}, dbe::LockReq::Write, &r), dbe::kOk);
  InitPostSlots();
  struct Case {
    bool wait;
    std::size_t pauses;
  } cases[] = {{false, 0}, {true, Cursor::kLockTries - 1}};
  for (const Case& c : cases) {
    // The post is set up in its slot before the call, so RunWithSessionSlot fetches the form by
    // cid.
    ASSERT_EQ(BeginPost(sd_.Cid, "/$PROFILE.post", Output(), 1000, PostClient(&sd_)), 1);
    ResumePost(sd_.Cid, "NICK=Locked", 11);
    FinishPost(sd_.Cid);
    Pauses::Reset();
    EXPECT_EQ(profile::RunWithSessionSlot(&sd_, "/$PROFILE.post", Output().c_str(), sd_.Cid, c.wait, services_), 502)
        << c.wait;
    EXPECT_EQ(Pauses::Taken().size(), c.pauses) << c.wait;
    FreePost(sd_.Cid);
  }
  FreePostSlots();
  dbe::CloseCursor(holder);
  Cursor users(userdb::kUsersTable, true, "Larkspire");
  ASSERT_EQ(users.FindKey("ALICE"), dbe::kOk);
  // The held lock kept "Locked" from being stored.
  EXPECT_EQ(users.GetFieldTextByName("NICK"), "Al");
}

TEST_F(ProfileCommands, WhoCountsTheRealmAndStepsThroughIt) {
  // The readable entries are ALICE, an empty name, GHOST (not a user) and the second BOB; the
  // fourth entry is gone. The expected counts are anon 1, known 3 and range 5.
  realm_ = {{"10.0.0.1", "ALICE"}, {"10.0.0.2", ""}, {"10.0.0.3", "GHOST"}, {"10.0.0.4", "BOB", true},
            {"10.0.0.5", "BOB"}};
  EXPECT_EQ(Run("/$PROFILE.who", ""), 200);
  EXPECT_EQ(Lines("anon"), Rows{"1 known=3 range=5"}) << "an entry gone before its read counts as neither";
  // $LIST shows only entries whose name is a user.
  EXPECT_EQ(Lines("user"), (Rows{"10.0.0.1 ALICE Al", "10.0.0.5 BOB Bobby"}));
  EXPECT_EQ(Run("/$PROFILE.who.whoall", ""), 200);
  // $LISTALL also shows the empty-name and GHOST entries, with blank fields.
  EXPECT_EQ(Lines("entry"), (Rows{"10.0.0.1 ALICE Al", "10.0.0.2  ", "10.0.0.3  ", "10.0.0.5 BOB Bobby"}));
  EXPECT_EQ(Lines("end"), Rows{""});
  // A who request whose template is missing answers 404, unlike show's 0.
  EXPECT_EQ(Run("/$PROFILE.who.nosuch", ""), 404);
}

TEST_F(ProfileCommands, StoredAndRealmTextIsEscaped) {
  // Stored text is HTML-escaped and its tag openings are neutralised, so CARL's nick prints as
  // text, not as a token.
  SetNick("ALICE", "<script>x");
  SetNick("BOB", "'x'&\"y\"");
  SetNick("CARL", "<$KIT.cid>");
  realm_ = {{"10.0.0.1", "ALICE"}, {"10.0.0.2", "BOB"}, {"10.0.0.3", "CARL"}};
  ASSERT_EQ(Run("/$PROFILE.show"), 1);
  EXPECT_EQ(Lines("nick"), Rows{"&lt;script&gt;x"});
  ASSERT_EQ(Run("/$PROFILE.list.LIST.3", ""), 1);
  EXPECT_EQ(Lines("row"), (Rows{"ALICE &lt;script&gt;x ", "BOB &#39;x&#39;&amp;&quot;y&quot; ", "CARL &lt;$KIT.cid&gt; "}));
  ASSERT_EQ(Run("/$PROFILE.who", ""), 200);
  EXPECT_EQ(Lines("user"), (Rows{"10.0.0.1 ALICE &lt;script&gt;x", "10.0.0.2 BOB &#39;x&#39;&amp;&quot;y&quot;",
                                 "10.0.0.3 CARL &lt;$KIT.cid&gt;"}));
  // The login itself is escaped in $NAME on the error page.
  ASSERT_EQ(Run("/$PROFILE.show", "A<B"), 1);
  EXPECT_EQ(Lines("error"), Rows{"NOT_FOUND name=A&lt;B field="});
}

}  // namespace
}  // namespace lark::plugin::test
