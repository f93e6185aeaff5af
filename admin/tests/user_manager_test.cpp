// The User Manager's controller: the change of user and its steps, group
// moves, the Administrator page, the dialogs' checks, the custom-field
// commands and every message, on the fixture database.
#include <algorithm>

#include "dbe/dbe.h"
#include "helper_process.h"
#include "user_manager_fixture.h"
#include "userdb/password_hash.h"

namespace lark::admin::test {
namespace {

// An entry matches only on both kind and text, through Shown's defaulted ==. The right text with
// the wrong kind is not found. Other entries may be present as well.
bool Contains(const std::vector<Shown>& shown, const Shown& s) {
  return std::find(shown.begin(), shown.end(), s) != shown.end();
}

// The same search as in the rebuild tests, over any row vector: the index of the first row named
// `name`, or -1 when none.
int RowOf(const std::vector<FieldRow>& rows, std::string_view name) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// The result points into `fields`, so it is valid only while the caller's vector lives. Names
// compare exactly, so "active" would not find "ACTIVE".
const dbe::FieldDesc* Column(const std::vector<dbe::FieldDesc>& fields, std::string_view name) {
  for (const auto& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Reads the columns of USERS straight from the engine, without going through the manager. An empty
// result means that the database or the table did not open.
std::vector<dbe::FieldDesc> UsersColumns(const std::string& folder) {
  std::vector<dbe::FieldDesc> out;
  dbe::Database* db = nullptr;
  if (dbe::OpenDatabase(folder, &db) != dbe::kOk) return out;
  dbe::Cursor* c = nullptr;
  // The cursor is closed only when the table opened. The database, once opened, is closed either
  // way.
  if (dbe::OpenTable(db, "USERS", true, false, &c) == dbe::kOk) {
    dbe::GetFieldDescs(c, &out);
    dbe::CloseCursor(c);
  }
  dbe::CloseDatabase(db);
  return out;
}

// ---- The Part's edge cases

TEST_F(UserManagerTest, AddTwiceThenAChangeOfUserStoresTheAddedGroup) {
  // The fixture starts on ALICE, who belongs to no group, so both groups are offered to her.
  Start();
  ASSERT_EQ(m().CurrentUser(), "ALICE");
  EXPECT_EQ(Items(UserList::NotMemberOf), (Names{"Admins", "Staff"}));
  m().Move(MoveSender::AddButton);
  EXPECT_FALSE(m().MembershipChanged()) << "nothing selected: nothing moved, no mark";
  Select(UserList::NotMemberOf, {"Staff"});
  m().Move(MoveSender::AddButton);
  EXPECT_EQ(Items(UserList::MemberOf), Names{"Staff"});
  EXPECT_EQ(Items(UserList::NotMemberOf), Names{"Admins"});
  // A move clears the selection, so Select must run again before each Add that should move
  // something.
  m().Move(MoveSender::AddButton);
  EXPECT_EQ(Items(UserList::MemberOf), Names{"Staff"}) << "the second Add had nothing selected";
  EXPECT_TRUE(m().MembershipChanged());
  EXPECT_TRUE(Groups("ALICE").empty()) << "nothing stored before the change of user";

  // Moving to row 1 is the change of user. It stores ALICE's pending membership, clears the mark
  // and shows BOB's empty list.
  m().UserRowChanged(1);
  EXPECT_EQ(m().CurrentUser(), "BOB");
  EXPECT_EQ(m().RememberedUser(), "BOB");
  EXPECT_EQ(Groups("ALICE"), Names{"Staff"});
  EXPECT_FALSE(m().MembershipChanged());
  EXPECT_EQ(Items(UserList::MemberOf), Names{});
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(UserManagerTest, ShowingTheAdministratorPageThenSaveAllCreatesTheRule) {
  Start();
  const std::vector<std::string> key = {"PROFILE", "ADMINISTRATOR", ""};
  // The rule's key has three parts. Raw gives "<missing>" while no such record exists.
  ASSERT_EQ(Raw("ACCESS", key, "ENFORCE"), "<missing>");
  m().PageSelected(UserPage::Administrator);
  EXPECT_FALSE(m().AllowAdministrator());
  EXPECT_EQ(m().IpAction(), IpChoice::Ignore);
  EXPECT_FALSE(m().AddressesEnabled());
  EXPECT_EQ(Items(UserList::AvailableGroups), (Names{"Admins", "Staff"}));
  EXPECT_TRUE(m().RuleChanged()) << "a visit always marks the rule";
  m().Command(UserCommand::SaveAll);
  EXPECT_FALSE(m().RuleChanged());
  EXPECT_EQ(Raw("ACCESS", key, "ENFORCE"), "N");
  EXPECT_EQ(Raw("ACCESS", key, "IPACTION"), "I");
  EXPECT_EQ(Raw("ACCESS", key, "GROUPS"), "");
  EXPECT_EQ(Raw("ACCESS", key, "IPADDR"), "");
  EXPECT_EQ(Raw("ACCESS", key, "USERS"), "");
}

TEST_F(UserManagerTest, TheAdministratorRuleAsShownAndStored) {
  Start();
  const std::vector<std::string> key = {"PROFILE", "ADMINISTRATOR", ""};
  {
    userdb::UserDb u;
    ASSERT_TRUE(u.OpenUserDB("", folder_, "", false));
    // The rule is written through a second module before the page is first shown. The page must
    // then read 1 as allowed, "D" as Deny, and the lists as given.
    u.SetAccess({"PROFILE", "ADMINISTRATOR", ""}, 1, Names{"Admins"}, "D", Names{"10.0.0.1"});
  }
  // The tab bar clicked while another page is selected does nothing.
  m().AdministratorTabClicked();
  EXPECT_FALSE(m().RuleChanged());
  m().PageSelected(UserPage::Administrator);
  EXPECT_TRUE(m().AllowAdministrator());
  EXPECT_EQ(m().IpAction(), IpChoice::Deny);
  EXPECT_TRUE(m().AddressesEnabled());
  EXPECT_EQ(Items(UserList::AllowAccessTo), Names{"Admins"});
  EXPECT_EQ(Items(UserList::Addresses), Names{"10.0.0.1"});

  // A single click in "Available Groups:" moves; "Add..." checks the
  // pattern; the radio buttons and the check box.
  Select(UserList::AvailableGroups, {"Staff"});
  m().Move(MoveSender::AvailableGroupsList);
  // The pattern has blanks around it and the stored address below has none, so the blanks are
  // trimmed.
  operator_.addresses.push_back([](AddressForm& f) { return f.Ok("  192.168.*.? "); });
  m().AddAddress();
  m().SetIpAction(IpChoice::AllowOnly);
  m().SetAllowAdministrator(false);
  // Clicking the selected tab again stores the rule and reads it back.
  m().AdministratorTabClicked();
  // In a stored list each item is followed by "\r": Admins then Staff gives "Admins\rStaff\r".
  EXPECT_EQ(Raw("ACCESS", key, "ENFORCE"), "N");
  EXPECT_EQ(Raw("ACCESS", key, "IPACTION"), "A");
  EXPECT_EQ(Raw("ACCESS", key, "GROUPS"), "Admins\rStaff\r");
  EXPECT_EQ(Raw("ACCESS", key, "IPADDR"), "10.0.0.1\r192.168.*.?\r");
  EXPECT_FALSE(m().AllowAdministrator());
  EXPECT_EQ(Items(UserList::AvailableGroups), Names{});

  Select(UserList::Addresses, {"10.0.0.1"});
  // The first confirm is answered No and the second Yes. Both show the same text.
  boxes_.answers = {false, true};
  m().RemoveAddress();
  EXPECT_EQ(Items(UserList::Addresses).size(), 2u) << "No keeps it";
  Select(UserList::Addresses, {"10.0.0.1"});
  m().RemoveAddress();
  EXPECT_EQ(Items(UserList::Addresses), Names{"192.168.*.?"});
  EXPECT_EQ(boxes_.Take(), (std::vector<Shown>{{"confirm", "Remove IP Address 10.0.0.1"},
                                               {"confirm", "Remove IP Address 10.0.0.1"}}));
  m().SetIpAction(IpChoice::Ignore);
  EXPECT_FALSE(m().AddressesEnabled());
  // While addresses are ignored, AddAddress opens no dialog, so this script stays queued.
  operator_.addresses.push_back([](AddressForm& f) { return f.Ok("1.2.3.4"); });
  m().AddAddress();
  EXPECT_EQ(operator_.addresses.size(), 1u) << "no dialog while addresses are ignored";
}

TEST_F(UserManagerTest, DeleteGroupActsOnlyOnASelectionInNotMemberOf) {
  Start();
  // "DEF" finds DEFAULT, whose SECGROUPS holds Staff, so MemberOf has an item to select.
  m().Search("DEF");
  ASSERT_EQ(m().CurrentUser(), "DEFAULT");
  ASSERT_EQ(Items(UserList::MemberOf), Names{"Staff"});
  Select(UserList::MemberOf, {"Staff"});
  // With a selection in MemberOf only, there is no question and nothing is deleted.
  m().Command(UserCommand::DeleteGroup);
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(Raw("GROUPS", {"STAFF"}, "DISPLAY"), "Staff");

  Select(UserList::NotMemberOf, {"Admins"});
  boxes_.answers = {false};
  m().Command(UserCommand::DeleteGroup);
  EXPECT_EQ(Items(UserList::NotMemberOf), Names{"Admins"}) << "No keeps it";
  m().Command(UserCommand::DeleteGroup);
  EXPECT_EQ(Items(UserList::NotMemberOf), Names{});
  // The GROUPS key is the upper-cased name, while DISPLAY keeps the case as typed.
  EXPECT_EQ(Raw("GROUPS", {"ADMINS"}, "DISPLAY"), "<missing>");
  EXPECT_EQ(boxes_.Take(), (std::vector<Shown>{{"confirm", "Delete Group Admins?"},
                                               {"confirm", "Delete Group Admins?"}}));
}

TEST_F(UserManagerTest, ABooleanFieldIsAddedWithSizeZeroWhateverLengthShowed) {
  Start();
  // Type 2 hides the length and sets it to 0, so the 55 typed earlier never reaches the column.
  operator_.fields.push_back([](FieldForm& f) {
    EXPECT_EQ(f.Caption(), "New Field");
    f.SetName("active");
    EXPECT_TRUE(f.LengthShown());
    f.SetLength(55);
    EXPECT_EQ(f.length(), 55);
    f.SetType(2);
    EXPECT_FALSE(f.LengthShown());
    EXPECT_EQ(f.length(), 0);
    return f.Ok();
  });
  m().Command(UserCommand::NewField);
  const auto columns = UsersColumns(folder_);
  const dbe::FieldDesc* active = Column(columns, "ACTIVE");
  ASSERT_NE(active, nullptr) << "upper-cased";
  EXPECT_EQ(active->type, dbe::FieldType::Logical);
  EXPECT_EQ(active->units1, 0);
  EXPECT_EQ(FieldNames(), (Names{"ACTIVE", "AGE", "EMAIL"}));
  // An access left at index 0 is stored as "I". Other tests show index 1 stored as "W" and index 2
  // as "X".
  EXPECT_EQ(Raw("FIELDS", {"ACTIVE"}, "ACCESS"), "I");
  EXPECT_EQ(progress_.captions, Names{"Rebuilding User File..."});
}

TEST_F(UserManagerTest, AnEmptyUserNameIsRefusedBeforeThePasswordsAreCompared) {
  Start();
  // The checks run in order: the name, then the match, then emptiness. "" with a mismatch reports
  // only the name and puts focus on it. The script then cancels.
  operator_.users.push_back([](UserForm& f) {
    EXPECT_EQ(f.Caption(), "New User");
    EXPECT_TRUE(f.NameEditable());
    EXPECT_FALSE(f.Ok("", "ONE", "TWO"));
    EXPECT_EQ(f.focus(), UserForm::Focus::Name);
    EXPECT_FALSE(f.Ok("CAROL", "ONE", "TWO"));
    EXPECT_EQ(f.focus(), UserForm::Focus::Password);
    EXPECT_FALSE(f.Ok("CAROL", "", ""));
    return false;
  });
  m().Command(UserCommand::NewUser);
  EXPECT_EQ(boxes_.Take(), (std::vector<Shown>{{"error", "You must enter a user name!"},
                                               {"error", "Verification does not match password!"},
                                               {"error", "You must enter a password!"}}));
  EXPECT_EQ(m().Users(), (Names{"ALICE", "BOB", "DEFAULT"}));
}

// ---- The change of user

TEST_F(UserManagerTest, ANewUserBecomesCurrentAfterThePendingMoveIsStored) {
  Start();
  Select(UserList::NotMemberOf, {"Admins"});
  // A double click in NotMemberOf moves the selection, as Add does.
  m().Move(MoveSender::NotMemberOfList);  // a double click
  operator_.users.push_back(NewUser("carol", "secret"));
  // The command first stores ALICE's pending move. Then CAROL, upper-cased from "carol", becomes
  // current at row 2 of ALICE, BOB, CAROL, DEFAULT.
  m().Command(UserCommand::NewUser);
  EXPECT_EQ(Groups("ALICE"), Names{"Admins"}) << "ALICE's move stored";
  EXPECT_EQ(m().Users(), (Names{"ALICE", "BOB", "CAROL", "DEFAULT"}));
  EXPECT_EQ(m().CurrentUser(), "CAROL");
  EXPECT_EQ(m().CurrentRow(), 2);
  EXPECT_EQ(m().RememberedUser(), "CAROL");
  EXPECT_EQ(Items(UserList::MemberOf), Names{"Staff"}) << "copied from DEFAULT";
  EXPECT_EQ(Items(UserList::NotMemberOf), Names{"Admins"});
  EXPECT_TRUE(view_.changed & UserManagerView::kCurrentUser);

  operator_.users.push_back([](UserForm& f) {
    EXPECT_EQ(f.Caption(), "Change Password");
    EXPECT_EQ(f.name(), "CAROL");
    EXPECT_FALSE(f.NameEditable());
    EXPECT_EQ(f.focus(), UserForm::Focus::Password);
    // The name passed here is not used, since the name cannot be edited. The hash checked below is
    // of "newpw", so "NEWPW" is lower-cased before hashing.
    return f.Ok("ignored", "NEWPW", "NEWPW");
  });
  m().Command(UserCommand::ChangePassword);
  EXPECT_EQ(Raw("USERS", {"CAROL"}, "PASSHASH"), std::to_string(userdb::PasswordHash("newpw")));
  EXPECT_EQ(Raw("USERS", {"ALICE"}, "PASSHASH"), std::to_string(userdb::PasswordHash("alice")));
  EXPECT_EQ(boxes_.Take(), (std::vector<Shown>{{"info", "Password changed."}}));
}

TEST_F(UserManagerTest, DeletingTheCurrentUserDropsItsPendingChangesAndShowsTheNext) {
  Start();
  Select(UserList::NotMemberOf, {"Staff"});
  m().Move(MoveSender::AddButton);
  m().EditValue(RowOf(m().FieldRows(), "EMAIL"), "alice@example.org");
  // Deleting the current user asks once, then drops that user's pending move and value without
  // storing them. BOB's EMAIL therefore stays empty.
  m().Command(UserCommand::DeleteUser);
  EXPECT_EQ(boxes_.Take(), (std::vector<Shown>{{"confirm", "Delete User ALICE?"}}));
  EXPECT_EQ(m().Users(), (Names{"BOB", "DEFAULT"}));
  EXPECT_EQ(m().CurrentUser(), "BOB");
  EXPECT_EQ(m().RememberedUser(), "BOB");
  EXPECT_EQ(Items(UserList::MemberOf), Names{});
  EXPECT_EQ(Items(UserList::NotMemberOf), (Names{"Admins", "Staff"}));
  EXPECT_FALSE(m().MembershipChanged());
  EXPECT_FALSE(m().ValuesChanged());
  EXPECT_EQ(Raw("USERS", {"ALICE"}, "SECGROUPS"), "<missing>");
  EXPECT_EQ(Value("BOB", "EMAIL"), "");

  // The last user deleted: the new last becomes current.
  m().Search("ZZZ");
  ASSERT_EQ(m().CurrentUser(), "DEFAULT");
  m().Command(UserCommand::DeleteUser);
  EXPECT_EQ(m().CurrentUser(), "BOB");
  // Once the last user is gone, there is no current row (-1) and no remembered user.
  m().Command(UserCommand::DeleteUser);
  EXPECT_EQ(m().Users(), Names{});
  EXPECT_EQ(m().CurrentRow(), -1);
  EXPECT_EQ(m().RememberedUser(), "");
  EXPECT_EQ(Items(UserList::NotMemberOf), Names{});
  // Clears the confirms, so the check below covers only the two commands run with no user.
  boxes_.Take();
  m().Command(UserCommand::DeleteUser);
  m().Command(UserCommand::ChangePassword);
  EXPECT_TRUE(boxes_.shown.empty()) << "no user: nothing to act on";
}

TEST_F(UserManagerTest, SearchAndFindUpperCaseAndGoToTheNearestUser) {
  Start();
  EXPECT_TRUE(m().FieldRows().size() == 2 && m().FieldRows()[0].name == "AGE");
  // "b" is upper-cased and finds BOB.
  m().Search("b");
  EXPECT_EQ(m().CurrentUser(), "BOB");
  m().Search("zz");
  EXPECT_EQ(m().CurrentUser(), "DEFAULT") << "none at or after: the last";
  operator_.find = "al";
  m().Command(UserCommand::Find);
  EXPECT_EQ(m().CurrentUser(), "ALICE");
  // A move to the user shown runs no steps.
  view_.changed = 0;
  // Row 0 is already ALICE. Since changed was reset, a clear kGroups bit shows that no steps ran.
  m().UserRowChanged(0);
  EXPECT_EQ(view_.changed & UserManagerView::kGroups, 0u);
}

TEST_F(UserManagerTest, TheCustomFieldGridNeverHoldsTheFixedFields) {
  Start();
  EXPECT_EQ(FieldNames(), (Names{"AGE", "EMAIL"}));
  ASSERT_EQ(m().FieldRows().size(), 2u);
  // The rows are AGE at 0 and EMAIL at 1, so these indexes address them directly.
  m().EditValue(1, "alice@example.org");
  m().EditValue(0, "34");
  m().Command(UserCommand::SaveAll);
  EXPECT_EQ(Value("ALICE", "EMAIL"), "alice@example.org");
  EXPECT_EQ(Value("ALICE", "AGE"), "34");
  // Leaving ALICE and coming back reloads the grid from the table.
  m().Search("BOB");
  m().Search("ALICE");
  EXPECT_EQ(m().FieldRows()[1].text, "alice@example.org");

  // Edit Field: the grid row gives the name, the dialog the letter.
  m().SelectFieldRow(1);
  operator_.fields.push_back([](FieldForm& f) {
    EXPECT_EQ(f.Caption(), "Edit Field");
    EXPECT_EQ(f.name(), "EMAIL");
    EXPECT_FALSE(f.NameEnabled());
    EXPECT_FALSE(f.TypeShown());
    EXPECT_FALSE(f.LengthShown());
    EXPECT_EQ(f.access(), 1);
    f.SetAccess(2);
    return f.Ok();
  });
  m().Command(UserCommand::EditField);
  EXPECT_EQ(Raw("FIELDS", {"EMAIL"}, "ACCESS"), "X");
}

TEST_F(UserManagerTest, EditFieldFindsAFieldStoredInMixedCase) {
  {
    // The field is added through a second module before Start, with its name in mixed case and
    // access 'W'.
    userdb::UserDb u;
    ASSERT_TRUE(u.OpenUserDB("", folder_, "", false)) << u.Reason();
    ASSERT_TRUE(u.AddUserField("Phone", 20, 1, 'W')) << u.Reason();
  }
  Start();
  ASSERT_EQ(FieldNames(), (Names{"AGE", "EMAIL", "PHONE"}));
  // PHONE sorts third, so it sits at row 2.
  m().SelectFieldRow(2);
  operator_.fields.push_back([](FieldForm& f) {
    EXPECT_EQ(f.name(), "PHONE");
    EXPECT_EQ(f.access(), 1) << "W, as stored";
    f.SetAccess(0);
    return f.Ok();
  });
  m().Command(UserCommand::EditField);
  EXPECT_TRUE(operator_.fields.empty()) << "the dialog was shown";
  EXPECT_EQ(boxes_.Take(), std::vector<Shown>{});
  // The FIELDS record is still keyed "Phone", as stored. Access 0 writes "I".
  EXPECT_EQ(Raw("FIELDS", {"Phone"}, "ACCESS"), "I");
}

// ---- This issue's own changes, one case each on a fresh fixture

struct ControllerCase {
  // Also the test's name, through CaseName, so it may hold only letters, digits and underscores,
  // as gtest parameter names require.
  const char* name;
  // Runs after Start, on ALICE at row 0 of a fresh fixture.
  std::function<void(UserManagerTest&)> run;
};

// Tests are listed by the case's name.
void PrintTo(const ControllerCase& c, std::ostream* os) { *os << c.name; }

// gtest makes a new fixture for each parameter, so no case sees another case's changes.
class OwnChanges : public UserManagerTest, public ::testing::WithParamInterface<ControllerCase> {};

TEST_P(OwnChanges, Hold) {
  Start();
  GetParam().run(*this);
}

const ControllerCase kOwnChanges[] = {
    {"NewGroupKeepsAPendingMove",
     [](UserManagerTest& t) {
       // A pending Staff move for ALICE. NewGroup must store it and keep both lists, adding
       // Editors to NotMemberOf.
       t.Select(UserList::NotMemberOf, {"Staff"});
       t.m().Move(MoveSender::AddButton);
       t.operator_.groups.push_back([](GroupForm& f) { return f.Ok("Editors"); });
       t.m().Command(UserCommand::NewGroup);
       EXPECT_EQ(t.Groups("ALICE"), Names{"Staff"});
       EXPECT_EQ(t.Items(UserList::MemberOf), Names{"Staff"});
       EXPECT_EQ(t.Items(UserList::NotMemberOf), (Names{"Admins", "Editors"}));
       EXPECT_EQ(t.Raw("GROUPS", {"EDITORS"}, "DISPLAY"), "Editors") << "the case kept";
     }},
    {"NewFieldStoresAPendingValueFirst",
     [](UserManagerTest& t) {
       // A pending EMAIL value. It is stored before the rebuild. Afterwards EMAIL's grid row is 2,
       // because CITY is inserted before it.
       t.m().EditValue(RowOf(t.m().FieldRows(), "EMAIL"), "alice@example.org");
       t.operator_.fields.push_back(UserManagerTest::NewField("CITY", 0, 30));
       t.m().Command(UserCommand::NewField);
       EXPECT_EQ(t.Value("ALICE", "EMAIL"), "alice@example.org");
       EXPECT_EQ(t.FieldNames(), (Names{"AGE", "CITY", "EMAIL"}));
       EXPECT_EQ(t.m().FieldRows()[2].text, "alice@example.org");
       EXPECT_EQ(t.m().CurrentUser(), "ALICE");
     }},
    {"DeleteFieldStoresAPendingValueFirst",
     [](UserManagerTest& t) {
       t.m().EditValue(RowOf(t.m().FieldRows(), "EMAIL"), "alice@example.org");
       // AGE's row is looked up just before the delete, since rows shift.
       t.m().SelectFieldRow(RowOf(t.m().FieldRows(), "AGE"));
       t.m().Command(UserCommand::DeleteField);
       EXPECT_EQ(t.boxes_.Take(), (std::vector<Shown>{{"confirm", "Delete Field AGE?"}}));
       EXPECT_EQ(t.Value("ALICE", "EMAIL"), "alice@example.org");
       EXPECT_EQ(t.FieldNames(), Names{"EMAIL"});
       EXPECT_EQ(Column(UsersColumns(t.folder_), "AGE"), nullptr);
       EXPECT_EQ(t.m().FieldRows().size(), 1u);
     }},
    {"ExitStoresMembershipRuleAndValue",
     [](UserManagerTest& t) {
       // One pending change of each kind: a membership, the Administrator rule and a value. Exit
       // stores all three and closes the view once.
       t.Select(UserList::NotMemberOf, {"Staff"});
       t.m().Move(MoveSender::AddButton);
       t.m().PageSelected(UserPage::Administrator);
       t.Select(UserList::AvailableGroups, {"Admins"});
       t.m().Move(MoveSender::AdminAddButton);
       t.m().EditValue(RowOf(t.m().FieldRows(), "AGE"), "42");
       t.m().Command(UserCommand::Exit);
       EXPECT_EQ(t.view_.closes, 1);
       EXPECT_TRUE(t.view_.closed);
       EXPECT_EQ(t.Groups("ALICE"), Names{"Staff"});
       EXPECT_EQ(t.Raw("ACCESS", {"PROFILE", "ADMINISTRATOR", ""}, "GROUPS"), "Admins\r");
       EXPECT_EQ(t.Value("ALICE", "AGE"), "42");
     }},
    {"AFailedDeleteFieldKeepsTheName",
     [](UserManagerTest& t) {
       // The helper holds USERS open, shared, for the whole case. The rebuild that follows the
       // confirm is refused, so the warning is the second box shown.
       dbe::test::HelperProcess server(t.aliasFile_);
       ASSERT_EQ(server.Send("open " + t.folder_ + " USERS shared"), 0);
       t.m().SelectFieldRow(RowOf(t.m().FieldRows(), "EMAIL"));
       t.m().Command(UserCommand::DeleteField);
       const auto shown = t.boxes_.Take();
       ASSERT_EQ(shown.size(), 2u);
       EXPECT_EQ(shown[1].kind, "warning");
       EXPECT_EQ(shown[1].text.rfind("You must first stop the server.\n\n", 0), 0u) << shown[1].text;
       EXPECT_NE(shown[1].text.find("USERS"), std::string::npos) << "dbe's text beneath";
       EXPECT_EQ(t.FieldNames(), (Names{"AGE", "EMAIL"}));
       EXPECT_NE(RowOf(t.m().FieldRows(), "EMAIL"), -1);
       EXPECT_TRUE(t.m().IsOpen());
       EXPECT_EQ(t.m().CurrentUser(), "ALICE");
     }},
    {"LengthShowsTwentyAgainAfterNumberThenString",
     [](UserManagerTest& t) {
       t.operator_.fields.push_back([](FieldForm& f) {
         // String is the default type, with length 20. Number gives 0 with a maximum of 0. String
         // again restores 20, within 1 to 255.
         EXPECT_EQ(f.length(), 20);
         f.SetType(1);
         EXPECT_EQ(f.length(), 0);
         EXPECT_EQ(f.LengthMax(), 0);
         f.SetType(0);
         EXPECT_EQ(f.length(), 20);
         EXPECT_EQ(f.LengthMin(), 1);
         EXPECT_EQ(f.LengthMax(), 255);
         return false;
       });
       t.m().Command(UserCommand::NewField);
       EXPECT_TRUE(t.operator_.fields.empty());
     }},
    {"UserNamesOutsideTheRuleAreRefused",
     [](UserManagerTest& t) {
       // Four names outside the rule: 32 characters, a blank, a colon, and a byte outside ASCII.
       // Each gives the same error.
       for (const std::string& name : {std::string(32, 'A'), std::string("A B"), std::string("A:B"),
                                      std::string("A\xC9")}) {
         // Each script is refused once and then cancels, so each command shows exactly one error.
         // The name is captured by copy.
         t.operator_.users.push_back([name](UserForm& f) {
           EXPECT_FALSE(f.Ok(name, "PW", "PW")) << name << ": the dialog stays open";
           EXPECT_EQ(f.focus(), UserForm::Focus::Name);
           return false;
         });
         t.m().Command(UserCommand::NewUser);
         EXPECT_EQ(t.boxes_.Take(),
                   (std::vector<Shown>{{"error", "Invalid user name: a login name is 1 to 31 printable "
                                                 "characters without blanks or \":\"."}}))
             << name;
       }
       EXPECT_EQ(t.m().Users(), (Names{"ALICE", "BOB", "DEFAULT"}));
     }},
};

// Names each instance after its case.
std::string CaseName(const ::testing::TestParamInfo<ControllerCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(UserManager, OwnChanges, ::testing::ValuesIn(kOwnChanges), CaseName);

// ---- Every message, with its trigger and kind

struct MessageCase {
  // The action run after Start, named as in OwnChanges.
  ControllerCase trigger;
  // One entry that must be among the boxes shown.
  Shown expected;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.trigger.name; }

class EveryMessage : public UserManagerTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(EveryMessage, IsShown) {
  Start();
  // Drops what Start showed. Contains allows other boxes as well, such as the confirm that comes
  // before a warning.
  boxes_.Take();
  GetParam().trigger.run(*this);
  EXPECT_TRUE(Contains(boxes_.shown, GetParam().expected)) << GetParam().expected.text;
}

// Queues one user-dialog script, then runs the command that shows the dialog.
void RunUserDialog(UserManagerTest& t, UserCommand command, std::function<bool(UserForm&)> script) {
  t.operator_.users.push_back(std::move(script));
  t.m().Command(command);
}

const MessageCase kMessages[] = {
    {{"UnableToAddUser",
      [](UserManagerTest& t) { RunUserDialog(t, UserCommand::NewUser, UserManagerTest::NewUser("bob", "pw")); }},
     {"error", "Unable to add user."}},
    {{"VerificationDoesNotMatch",
      [](UserManagerTest& t) {
        // The two passwords, "A" and "B", do not match.
        RunUserDialog(t, UserCommand::NewUser, [](UserForm& f) { return f.Ok("CAROL", "A", "B"); });
      }},
     {"error", "Verification does not match password!"}},
    {{"PasswordChanged",
      [](UserManagerTest& t) {
        // Runs on ALICE. Change Password does not use the empty name.
        RunUserDialog(t, UserCommand::ChangePassword, [](UserForm& f) { return f.Ok("", "NEW", "NEW"); });
      }},
     {"info", "Password changed."}},
    {{"UnableToChangePassword",
      [](UserManagerTest& t) {
        // Inside the dialog another module deletes ALICE, so storing the new password fails.
        RunUserDialog(t, UserCommand::ChangePassword, [&t](UserForm& f) {
          userdb::UserDb other;
          EXPECT_TRUE(other.OpenUserDB("", t.folder_, "", false));
          EXPECT_TRUE(other.DeleteUser("ALICE")) << "gone meanwhile";
          return f.Ok("", "NEW", "NEW");
        });
      }},
     {"error", "Unable to change password!"}},
    {{"EmptyGroupName",
      [](UserManagerTest& t) {
        t.operator_.groups.push_back([](GroupForm& f) { return f.Ok(""); });
        t.m().Command(UserCommand::NewGroup);
      }},
     {"error", "You must specify a group name!"}},
    {{"UnableToAddGroup",
      [](UserManagerTest& t) {
        // "STAFF" clashes with Staff, whose key is already STAFF.
        t.operator_.groups.push_back([](GroupForm& f) { return f.Ok("STAFF"); });
        t.m().Command(UserCommand::NewGroup);
      }},
     {"error", "Unable to add group."}},
    {{"DeleteUser", [](UserManagerTest& t) { t.m().Command(UserCommand::DeleteUser); }},
     {"confirm", "Delete User ALICE?"}},
    {{"DeleteGroup",
      [](UserManagerTest& t) {
        t.Select(UserList::NotMemberOf, {"Staff"});
        t.m().Command(UserCommand::DeleteGroup);
      }},
     {"confirm", "Delete Group Staff?"}},
    {{"DeleteField",
      [](UserManagerTest& t) {
        t.m().SelectFieldRow(RowOf(t.m().FieldRows(), "EMAIL"));
        t.m().Command(UserCommand::DeleteField);
      }},
     {"confirm", "Delete Field EMAIL?"}},
    {{"RemoveIpAddress",
      [](UserManagerTest& t) {
        t.m().PageSelected(UserPage::Administrator);
        t.m().SetIpAction(IpChoice::Deny);
        t.operator_.addresses.push_back([](AddressForm& f) { return f.Ok("10.0.0.1"); });
        t.m().AddAddress();
        t.Select(UserList::Addresses, {"10.0.0.1"});
        t.m().RemoveAddress();
      }},
     {"confirm", "Remove IP Address 10.0.0.1"}},
    {{"StopTheServerBeforeNewField",
      [](UserManagerTest& t) {
        // With serverStopped_ false, NewField is refused with the warning.
        t.serverStopped_ = false;
        t.m().Command(UserCommand::NewField);
        EXPECT_TRUE(t.operator_.fields.empty());
      }},
     {"warning", "You must first stop the server."}},
    {{"StopTheServerBeforeDeleteField",
      [](UserManagerTest& t) {
        t.serverStopped_ = false;
        t.m().Command(UserCommand::DeleteField);
      }},
     {"warning", "You must first stop the server."}},
    // The ones this program adds.
    {{"EmptyPassword",
      [](UserManagerTest& t) {
        RunUserDialog(t, UserCommand::NewUser, [](UserForm& f) { return f.Ok("CAROL", "", ""); });
      }},
     {"error", "You must enter a password!"}},
    {{"PasswordTooLong",
      [](UserManagerTest& t) {
        // 80 characters, one more than the limit of 79.
        RunUserDialog(t, UserCommand::ChangePassword,
                      [](UserForm& f) { return f.Ok("", std::string(80, 'P'), std::string(80, 'P')); });
      }},
     {"error", "Invalid password: a password has 1 to 79 characters."}},
    {{"GroupNameWithAControlByte",
      [](UserManagerTest& t) {
        // A tab is a control byte.
        t.operator_.groups.push_back([](GroupForm& f) { return f.Ok("Tab\tGroup"); });
        t.m().Command(UserCommand::NewGroup);
      }},
     {"error", "Invalid group name: a group name is 1 to 31 characters without control characters."}},
    {{"FieldNameNotAnIdentifier",
      [](UserManagerTest& t) {
        // The name begins with a digit.
        t.operator_.fields.push_back(UserManagerTest::NewField("1ST", 1));
        t.m().Command(UserCommand::NewField);
      }},
     {"error", "Invalid field name: a field name is 1 to 31 letters, digits or \"_\" beginning with a letter."}},
    {{"FieldNameOfAFixedColumn",
      [](UserManagerTest& t) {
        // "passhash" is upper-cased and then matches the fixed column PASSHASH.
        t.operator_.fields.push_back(UserManagerTest::NewField("passhash", 1));
        t.m().Command(UserCommand::NewField);
      }},
     {"error", "PASSHASH is a fixed field of USERS"}},
    {{"AddressPatternRefused",
      [](UserManagerTest& t) {
        t.m().PageSelected(UserPage::Administrator);
        t.m().SetIpAction(IpChoice::AllowOnly);
        // A host name: its letters are not among the pattern's characters.
        t.operator_.addresses.push_back([](AddressForm& f) { return f.Ok("host.example.org"); });
        t.m().AddAddress();
      }},
     {"error", "Invalid IP address: an address pattern is 1 to 255 characters of digits, \".\", \"*\" and \"?\"."}},
    {{"AValueThatDoesNotConvert",
      [](UserManagerTest& t) {
        // "abc" cannot go into the Number field AGE, so Save All reports it.
        t.m().EditValue(RowOf(t.m().FieldRows(), "AGE"), "abc");
        t.m().Command(UserCommand::SaveAll);
      }},
     {"error", "Unable to store the custom fields of ALICE: the value of AGE is not valid: abc."}},
    {{"CloseWithoutTheValues",
      [](UserManagerTest& t) {
        t.m().EditValue(RowOf(t.m().FieldRows(), "AGE"), "abc");
        // Exit with that value pending reports the error and then asks this question.
        t.m().Command(UserCommand::Exit);
      }},
     {"confirm", "Close without storing the custom field values of ALICE?"}},
};

// Names each instance after its trigger.
std::string MessageName(const ::testing::TestParamInfo<MessageCase>& info) { return info.param.trigger.name; }

INSTANTIATE_TEST_SUITE_P(UserManager, EveryMessage, ::testing::ValuesIn(kMessages), MessageName);

}  // namespace
}  // namespace lark::admin::test
