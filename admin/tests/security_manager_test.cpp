// The Security Manager's controller: rule keys, what a visit creates and
// what it leaves alone, stored IP actions that refuse every address,
// dropped addresses, the user lists across page switches, address
// patterns, a close during the user-list load, and a database that does
// not open.
#include "admin/accessadmin/model/security_manager.h"

#include <string>

#include "admin/accessadmin/model/site_folders.h"
#include "security_manager_fixture.h"
#include "support/text.h"

namespace lark::admin::test {
namespace {

// What a freshly created rule holds: enforced, no groups, Ignore as the address action, no
// addresses and no users.
const RuleRow kNewRule{"Y", "", "I", "", ""};

TEST_F(SecurityManagerTest, TheDocumentRootIsChosenAndEveryVisitedFolderWithoutARuleGetsOne) {
  // HomeDir is given with a backslash; DOCS is an absolute alias to site/b, and SAME names the
  // home folder again, which the expected drive list shows only once.
  lark::test::WriteFile(tmp_ / "HTTPSERV.INI",
                        "[Directories]\nDataDir=Data\\\nHomeDir=site\\\n[Aliases]\nDOCS=" + (tmp_ / "site/b") +
                            "\nSAME=site/\n");
  ini_ = std::make_unique<platform::IniFile>(tmp_ / "HTTPSERV.INI");
  StartSecurity();
  EXPECT_EQ(s().Drives(), (Names{site_, site_ + "/b", "/"}));
  EXPECT_EQ(s().Drive(), 0);
  EXPECT_EQ(s().Folder(), site_);
  EXPECT_EQ(s().Resource(), KeyOf(""));
  // The rule is not stored yet; it is written when another folder is selected, as the next step
  // checks.
  EXPECT_TRUE(s().RuleChanged()) << "a missing rule is marked, to be created";
  EXPECT_TRUE(s().Enforce());
  EXPECT_EQ(s().IpAction(), IpChoice::Ignore);
  EXPECT_EQ(s().List(SecurityList::AvailableGroups).Items(), (Names{"Admins", "Staff"}));

  s().FolderSelected(site_ + "/a");
  EXPECT_EQ(Rule(KeyOf("")), kNewRule) << "stored when the operator moved on";
  s().FolderSelected(site_ + "/b");
  // The folder being shown keeps its new rule unstored until SaveAll.
  EXPECT_FALSE(Rule(KeyOf("b")));
  s().Command(SecurityCommand::SaveAll);
  EXPECT_EQ(Rule(KeyOf("a")), kNewRule);
  EXPECT_EQ(Rule(KeyOf("b")), kNewRule);
  EXPECT_FALSE(s().RuleChanged());
  // Keys are upper case and end in a slash, for example ".../SITE/A/".
  EXPECT_EQ(KeyOf("a").substr(KeyOf("a").size() - 8), "/SITE/A/");

  // Choosing a drive moves the tree there and selects it.
  s().DriveChosen(2);
  EXPECT_EQ(s().Root(), "/");
  EXPECT_EQ(s().Resource(), "/");
  // The message is built only when the expectation fails, and only then is there a first box to
  // read.
  EXPECT_TRUE(boxes_.shown.empty()) << boxes_.shown[0].text;
}

// Four stored forms: well formed, a blank action, an address list whose last entry lacks "\r", and
// a lower-case action; each is read back before start so it can be compared byte for byte after
// saving.
TEST_F(SecurityManagerTest, AVisitRewritesNoExistingRuleWhateverItHolds) {
  const RuleRow wellFormed{"Y", "Staff\r", "A", "10.*\r", "ALICE\r"};
  const RuleRow blank{"Y", "", "", "", ""};
  const RuleRow unterminated{"Y", "", "D", "10.0.0.9\r127.0.0.1", ""};
  const RuleRow lowerCase{"Y", "", "a", "127.0.0.1\r", ""};
  lark::test::MakeDirs(site_ + "/c");
  lark::test::MakeDirs(site_ + "/d");
  WriteRawRule(folder_, KeyOf("a"), wellFormed);
  WriteRawRule(folder_, KeyOf("b"), blank);
  WriteRawRule(folder_, KeyOf("c"), unterminated);
  WriteRawRule(folder_, KeyOf("d"), lowerCase);
  const RuleRow stored[] = {*Rule(KeyOf("a")), *Rule(KeyOf("b")), *Rule(KeyOf("c")), *Rule(KeyOf("d"))};
  StartSecurity();

  s().FolderSelected(site_ + "/a");
  EXPECT_FALSE(s().RuleChanged());
  EXPECT_EQ(s().IpAction(), IpChoice::AllowOnly);
  EXPECT_EQ(s().IpActionNotice(), "");
  EXPECT_EQ(s().DroppedAddressNotice(), "");

  s().FolderSelected(site_ + "/b");
  EXPECT_FALSE(s().RuleChanged());
  // A blank action checks no radio button; the notice says the rule refuses every address, and the
  // address list stays editable.
  EXPECT_FALSE(s().IpAction()) << "no radio button for a blank action";
  EXPECT_NE(s().IpActionNotice().find("refuses every address"), std::string::npos) << s().IpActionNotice();
  EXPECT_TRUE(s().AddressesEnabled());

  s().FolderSelected(site_ + "/c");
  EXPECT_EQ(s().IpAction(), IpChoice::Deny);
  EXPECT_EQ(s().List(SecurityList::Addresses).Items(), Names{"10.0.0.9"});
  EXPECT_NE(s().DroppedAddressNotice().find("\"127.0.0.1\""), std::string::npos) << s().DroppedAddressNotice();

  s().FolderSelected(site_ + "/d");
  EXPECT_FALSE(s().IpAction()) << "\"a\" is not \"A\" to the server";
  EXPECT_NE(s().IpActionNotice().find("\"a\""), std::string::npos) << s().IpActionNotice();

  // Nothing here was edited, so SaveAll rewrites none of the four rows; it also leaves a close
  // requested.
  s().Command(SecurityCommand::SaveAll);
  EXPECT_TRUE(s().CloseRequested());
  EXPECT_EQ(*Rule(KeyOf("a")), stored[0]);
  EXPECT_EQ(*Rule(KeyOf("b")), stored[1]);
  EXPECT_EQ(*Rule(KeyOf("c")), stored[2]);
  EXPECT_EQ(*Rule(KeyOf("d")), stored[3]);
  EXPECT_EQ(stored[2].ipAddr, "10.0.0.9\r127.0.0.1");
  EXPECT_TRUE(boxes_.shown.empty()) << boxes_.shown[0].text;
}

TEST_F(SecurityManagerTest, ARefusingActionStaysBlankAfterAnEditUntilAChoiceIsChecked) {
  // A lower-case "d" reads as no choice, like a blank action.
  WriteRawRule(folder_, KeyOf("a"), {"Y", "", "d", "", ""});
  StartSecurity();
  s().FolderSelected(site_ + "/a");
  SelectIn(SecurityList::AvailableGroups, {"Staff"});
  s().Move(SecurityMove::GroupsAddButton);
  EXPECT_TRUE(s().RuleChanged());
  s().Command(SecurityCommand::SaveAll);
  RuleRow row = *Rule(KeyOf("a"));
  EXPECT_EQ(row.groups, "Staff\r");
  // After an unrelated edit the action is written blank, keeping the stored refusal, until one of
  // the choices is checked.
  EXPECT_EQ(row.ipAction, "") << "refuses as \"d\" did; never \"D\" or \"I\"";
  EXPECT_NE(s().IpActionNotice().find("blank"), std::string::npos) << s().IpActionNotice();

  s().SetIpAction(IpChoice::Ignore);
  EXPECT_EQ(s().IpActionNotice(), "");
  // With Ignore checked the address list is disabled.
  EXPECT_FALSE(s().AddressesEnabled());
  s().Command(SecurityCommand::SaveAll);
  EXPECT_EQ(Rule(KeyOf("a"))->ipAction, "I");
}

TEST_F(SecurityManagerTest, AUserMoveSurvivesPageSwitchesAndIsStoredOnlyBySaveAll) {
  StartSecurity();
  s().FolderSelected(site_ + "/a");
  s().Command(SecurityCommand::SaveAll);
  const RuleRow before = *Rule(KeyOf("a"));
  s().PageSelected(SecurityPage::Users);
  // The users are read only when the Users page is first shown, with one progress caption for each
  // read.
  EXPECT_TRUE(s().UsersLoaded());
  EXPECT_EQ(progress_.captions, Names{"Loading User List..."});
  EXPECT_EQ(s().List(SecurityList::AvailableUsers).Items(), (Names{"ALICE", "BOB", "DEFAULT"}));
  SelectIn(SecurityList::AvailableUsers, {"BOB"});
  s().Move(SecurityMove::AvailableUsersList);
  s().PageSelected(SecurityPage::Groups);
  s().PageSelected(SecurityPage::Users);
  // The unsaved move keeps the lists from being read again when the page returns, so BOB stays
  // allowed and no second caption appears.
  EXPECT_EQ(s().List(SecurityList::AllowedUsers).Items(), Names{"BOB"}) << "not read again";
  EXPECT_EQ(progress_.captions.size(), 1u);
  EXPECT_EQ(*Rule(KeyOf("a")), before) << "nothing written at a page switch";
  s().Command(SecurityCommand::SaveAll);
  EXPECT_EQ(Rule(KeyOf("a"))->users, "BOB\r");

  // Without a change the lists are read again at each showing.
  s().PageSelected(SecurityPage::Groups);
  s().PageSelected(SecurityPage::Users);
  // After SaveAll nothing is pending, so showing the page again reads the lists again: a second
  // caption.
  EXPECT_EQ(progress_.captions.size(), 2u);
  // A folder selected while "Users" shows loads its users with it.
  s().FolderSelected(site_ + "/b");
  EXPECT_TRUE(s().UsersLoaded());
  EXPECT_EQ(progress_.captions.size(), 3u);
}

// The users were never loaded for this rule, so saving a change to Enforce writes "N" and keeps
// the stored users instead of writing an empty list.
TEST_F(SecurityManagerTest, ARuleVisitedWithoutItsUsersKeepsTheStoredUsers) {
  WriteRawRule(folder_, KeyOf("a"), {"Y", "", "I", "", "ALICE\r"});
  StartSecurity();
  s().FolderSelected(site_ + "/a");
  EXPECT_FALSE(s().UsersLoaded());
  s().SetEnforce(false);
  s().Command(SecurityCommand::SaveAll);
  const RuleRow row = *Rule(KeyOf("a"));
  EXPECT_EQ(row.enforce, "N");
  EXPECT_EQ(row.users, "ALICE\r");
}

TEST_F(SecurityManagerTest, OneFolderHasOneRuleWhateverPathReachesIt) {
  StartSecurity();
  // The link resolves to site/a, so the rule key is a's.
  s().FolderSelected(site_ + "/link");
  EXPECT_EQ(s().Resource(), KeyOf("a"));
  SelectIn(SecurityList::AvailableGroups, {"Admins"});
  s().Move(SecurityMove::AvailableGroupsList);
  s().Command(SecurityCommand::SaveAll);
  EXPECT_EQ(Rule(KeyOf("a"))->groups, "Admins\r");
  // A path with doubled slashes, "." and ".." resolves to site/a as well and shows the rule just
  // saved.
  s().FolderSelected(site_ + "//./b/../a/");
  EXPECT_EQ(s().List(SecurityList::AllowedGroups).Items(), Names{"Admins"});

  // A folder that vanished, or whose key does not fit, is refused.
  s().FolderSelected(site_ + "/gone");
  EXPECT_EQ(s().Resource(), "");
  EXPECT_FALSE(s().Editable());
  std::string deep = site_;
  while (deep.size() <= 260) deep += "/deeper";
  lark::test::MakeDirs(deep);
  s().FolderSelected(deep);
  EXPECT_EQ(s().Resource(), "");
  EXPECT_EQ(boxes_.Take(), (std::vector<Shown>{{"error", KeyRefusalText(site_ + "/gone", KeyRefusal::Missing)},
                                                {"error", KeyRefusalText(deep, KeyRefusal::TooLong)}}));
  // With the refused folder still selected, an edit and SaveAll store no rule under its upper-case
  // form.
  s().SetEnforce(false);
  s().Command(SecurityCommand::SaveAll);
  EXPECT_FALSE(Rule(UpperAscii(deep) + "/"));
}

TEST_F(SecurityManagerTest, AddressPatternsAreCheckedWhenAdded) {
  StartSecurity();
  s().FolderSelected(site_ + "/a");
  s().SetIpAction(IpChoice::Deny);
  // The dialog stays open through each refusal.
  operator_.addresses.push_back([](AddressForm& f) {
    // Each refused text shows one error box while the dialog stays open; the final Ok takes the
    // pattern.
    for (const std::string& bad : {std::string("abc"), std::string(), std::string(256, '1')}) {
      EXPECT_FALSE(f.Ok(bad)) << bad;
    }
    return f.Ok("10.*.5");
  });
  s().AddAddress();
  EXPECT_EQ(boxes_.Take().size(), 3u) << "three refusals";
  EXPECT_EQ(s().List(SecurityList::Addresses).Items(), Names{"10.*.5"});
  s().Command(SecurityCommand::SaveAll);
  // The stored list has its "\r" terminator, and the checked Deny choice is written as "D".
  EXPECT_EQ(Rule(KeyOf("a"))->ipAddr, "10.*.5\r");
  EXPECT_EQ(Rule(KeyOf("a"))->ipAction, "D");
}

TEST_F(SecurityManagerTest, ACloseDuringTheUserListLoadIsCarriedOutOnceAfterIt) {
  StartSecurity();
  s().FolderSelected(site_ + "/a");
  s().Command(SecurityCommand::SaveAll);
  SelectIn(SecurityList::AvailableGroups, {"Staff"});
  // The move leaves a change pending, so loading the users has something to save once the load
  // ends.
  s().Move(SecurityMove::GroupsAddButton);
  int steps = 0;
  progress_.onPos = [&](int) {
    ++steps;
    EXPECT_TRUE(s().Busy());
    EXPECT_FALSE(s().Enabled(SecurityCommand::SaveAll));
    EXPECT_FALSE(s().Enabled(SecurityCommand::Exit));
    EXPECT_FALSE(s().Editable());
    EXPECT_FALSE(s().Browsable());
    // Each progress step asks for a close; while busy each request is refused and recorded.
    securityView_.Close();
    EXPECT_FALSE(securityView_.closed) << "deferred";
  };
  s().PageSelected(SecurityPage::Users);
  EXPECT_GT(steps, 0);
  EXPECT_TRUE(securityView_.closed);
  // Every refused request counts as a close call, plus one more when the waiting close is carried
  // out after the load, so steps + 1.
  EXPECT_EQ(securityView_.closes, steps + 1) << "the waiting close carried out once, after the load";
  // The pending group change was saved before the window closed, leaving nothing marked changed.
  EXPECT_EQ(Rule(KeyOf("a"))->groups, "Staff\r");
  EXPECT_FALSE(s().RuleChanged());
}

TEST_F(SecurityManagerTest, WithoutTablesOnlyExitWorksAndNothingIsStored) {
  // DataDir points at a folder with no tables, so the database cannot open.
  lark::test::WriteFile(tmp_ / "HTTPSERV.INI", "[Directories]\nDataDir=Empty/\nHomeDir=site/\n");
  ini_ = std::make_unique<platform::IniFile>(tmp_ / "HTTPSERV.INI");
  StartSecurity();
  const auto shown = boxes_.Take();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text.rfind("Unable to open the user database in " + tmp_.path() + "/Empty/", 0), 0u)
      << shown[0].text;
  EXPECT_FALSE(s().Enabled(SecurityCommand::SaveAll));
  EXPECT_TRUE(s().Enabled(SecurityCommand::Exit));
  EXPECT_EQ(s().Folder(), site_) << "the tree is shown";
  EXPECT_FALSE(s().Editable());
  // With nothing editable, selecting a folder and changing Enforce marks nothing changed, so Exit
  // has nothing to save.
  s().FolderSelected(site_ + "/a");
  s().SetEnforce(false);
  EXPECT_FALSE(s().RuleChanged());
  s().Command(SecurityCommand::Exit);
  EXPECT_TRUE(securityView_.closed);
  EXPECT_FALSE(Rule(KeyOf("a")));
  EXPECT_TRUE(boxes_.shown.empty());
}

}  // namespace
}  // namespace lark::admin::test
