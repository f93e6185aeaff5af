// The User Manager's controller where the database pushes back: a rebuild
// refused while USERS is open elsewhere and retried, a value that does not
// convert at each save point, a close that comes during a rebuild, and
// databases that do not open (at the start, by "Open...", after a
// rebuild).
#include "dbe/dbe.h"
#include "helper_process.h"
#include "user_manager_fixture.h"

namespace lark::admin::test {
namespace {

// Gives the index of the first grid row whose name equals `name`, or -1 when there is none. With
// the fixture's rows AGE and EMAIL, "EMAIL" gives 1. Callers look the index up fresh each time,
// because a rebuild can insert rows before it.
int FieldRowOf(UserManager& m, std::string_view name) {
  const auto& rows = m.FieldRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// True only when each command from 0 to kUserCommandCount-1 is enabled exactly when it is Open or
// Exit, and the grid takes no edits. A disabled Exit fails it, and so does any other command that
// is enabled.
bool OnlyOpenAndExit(const UserManager& m) {
  for (int c = 0; c < kUserCommandCount; ++c) {
    const auto command = static_cast<UserCommand>(c);
    if (m.Enabled(command) != (command == UserCommand::Open || command == UserCommand::Exit)) return false;
  }
  return !m.Editable();
}

TEST_F(UserManagerTest, ARebuildRefusedWhileUSERSIsOpenElsewhereIsRetriedInTheSameDialog) {
  // The fixture starts on ALICE, and this search moves to BOB. The end of the test can then tell a
  // return to the current user apart from a return to the first user.
  Start();
  m().Search("BOB");
  // The helper is held by a unique_ptr so that the dialog script can end it with reset() between
  // the two presses of Ok. The helper's shared open of USERS is what makes the rebuild refuse.
  auto server = std::make_unique<dbe::test::HelperProcess>(aliasFile_);
  ASSERT_EQ(server->Send("open " + folder_ + " USERS shared"), 0);
  bool retried = false;
  // This script runs inside Command(NewField). The first Ok is refused with one warning and adds
  // no field. With the helper gone, the second Ok becomes the dialog's answer.
  operator_.fields.push_back([&](FieldForm& f) {
    f.SetName("CITY");
    EXPECT_FALSE(f.Ok()) << "the dialog stays open";
    // Take empties the record, so the check after the command sees only what the successful retry
    // shows, which must be nothing.
    const auto shown = boxes_.Take();
    EXPECT_EQ(shown.size(), 1u);
    if (!shown.empty()) {
      EXPECT_EQ(shown[0].kind, "warning");
      // rfind(prefix, 0) == 0 holds only when the text starts with the prefix. The engine's
      // reason, which names USERS, follows it.
      EXPECT_EQ(shown[0].text.rfind("You must first stop the server.\n\n", 0), 0u) << shown[0].text;
      EXPECT_NE(shown[0].text.find("USERS"), std::string::npos) << shown[0].text;
    }
    EXPECT_EQ(FieldNames(), (Names{"AGE", "EMAIL"}));
    server.reset();  // the helper ends
    retried = true;
    return f.Ok();
  });
  m().Command(UserCommand::NewField);
  EXPECT_TRUE(retried);
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(FieldNames(), (Names{"AGE", "CITY", "EMAIL"}));
  ASSERT_EQ(m().FieldRows().size(), 3u);
  EXPECT_EQ(m().FieldRows()[1].name, "CITY");
  EXPECT_EQ(m().CurrentUser(), "BOB") << "back on the user that was current";
  EXPECT_EQ(m().RememberedUser(), "BOB");
  EXPECT_EQ(m().Users(), (Names{"ALICE", "BOB", "DEFAULT"}));
}

TEST_F(UserManagerTest, AValueThatDoesNotConvertKeepsItsTextAndMark) {
  Start();
  const int age = FieldRowOf(m(), "AGE");
  const std::string refused = "Unable to store the custom fields of ALICE: the value of AGE is not valid: abc.";
  m().EditValue(FieldRowOf(m(), "EMAIL"), "alice@example.org");
  m().EditValue(age, "abc");
  // Row 1 is BOB, so this change of user is a save point for ALICE's pending values. The AGE value
  // that fails stops the change, and EMAIL is not written either.
  m().UserRowChanged(1);
  EXPECT_EQ(boxes_.Take(), (std::vector<Shown>{{"error", refused}}));
  EXPECT_EQ(m().CurrentUser(), "ALICE") << "back on the remembered user";
  EXPECT_EQ(m().CurrentRow(), 0);
  EXPECT_TRUE(view_.changed & UserManagerView::kCurrentUser);
  EXPECT_EQ(m().FieldRows()[static_cast<std::size_t>(age)].text, "abc");
  EXPECT_TRUE(m().ValuesChanged());
  EXPECT_EQ(Value("ALICE", "AGE"), "");
  EXPECT_EQ(Value("ALICE", "EMAIL"), "") << "nothing of that user written";

  // Once AGE holds a number that converts, the same change of user writes both pending values and
  // moves on to BOB.
  m().EditValue(age, "42");
  m().UserRowChanged(1);
  EXPECT_EQ(m().CurrentUser(), "BOB");
  EXPECT_EQ(Value("ALICE", "AGE"), "42");
  EXPECT_EQ(Value("ALICE", "EMAIL"), "alice@example.org");
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(UserManagerTest, APendingValueThatDoesNotConvertAtEachSavePoint) {
  // A value that AGE cannot take stays pending through every save point, and each save point shows
  // the same error. Only a close answered Yes drops it.
  Start();
  const int age = FieldRowOf(m(), "AGE");
  m().EditValue(age, "abc");
  // "&Save All" stores the rest and stays.
  Select(UserList::NotMemberOf, {"Admins"});
  // A membership move gives Save All something it can store beside the refused value.
  m().Move(MoveSender::AddButton);
  m().Command(UserCommand::SaveAll);
  EXPECT_EQ(boxes_.Take().size(), 1u);
  EXPECT_EQ(Groups("ALICE"), Names{"Admins"});
  EXPECT_TRUE(m().ValuesChanged());

  // "Open..." stops after the error box: no file asked for.
  boxes_.file = tmp_ / "Data/tables.sqlite";
  m().Command(UserCommand::Open);
  EXPECT_EQ(boxes_.Take().size(), 1u);
  EXPECT_TRUE(boxes_.startFolders.empty());
  EXPECT_EQ(m().FieldRows()[static_cast<std::size_t>(age)].text, "abc");

  // A close answered No stays open with the text; Yes closes without it.
  boxes_.answers = {false};
  // The first confirm takes the queued No. After that the queue is empty, and an empty queue
  // answers Yes.
  EXPECT_FALSE(m().CloseRequested());
  EXPECT_EQ(boxes_.Take(),
            (std::vector<Shown>{{"error", "Unable to store the custom fields of ALICE: the value of AGE is not "
                                          "valid: abc."},
                                {"confirm", "Close without storing the custom field values of ALICE?"}}));
  EXPECT_EQ(m().FieldRows()[static_cast<std::size_t>(age)].text, "abc");
  EXPECT_TRUE(m().ValuesChanged());
  boxes_.answers = {true};
  // The close is agreed to, and the pending AGE value is never written.
  EXPECT_TRUE(m().CloseRequested());
  EXPECT_EQ(Value("ALICE", "AGE"), "");
}

TEST_F(UserManagerTest, ACloseDuringARebuildIsCarriedOutOnceAfterIt) {
  Start();
  int steps = 0;
  // At each gauge step the manager is busy, every command is off and a close is refused.
  // CloseRequested is asked at every step, yet the view must be closed only once, after the
  // rebuild.
  progress_.onPos = [&](int) {
    ++steps;
    EXPECT_TRUE(m().Busy());
    for (int c = 0; c < kUserCommandCount; ++c) {
      EXPECT_FALSE(m().Enabled(static_cast<UserCommand>(c))) << c;
    }
    EXPECT_FALSE(m().Editable());
    EXPECT_FALSE(m().CloseRequested()) << "deferred";
    EXPECT_EQ(view_.closes, 0);
  };
  operator_.fields.push_back([&](FieldForm& f) {
    f.SetName("CITY");
    // Ok runs the rebuild, so the gauge callback has already fired by the time Ok returns.
    const bool closes = f.Ok();
    EXPECT_EQ(view_.closes, 0) << "not inside the dialog";
    // Something for the close's save points to store.
    Select(UserList::NotMemberOf, {"Staff"});
    m().Move(MoveSender::AddButton);
    return closes;
  });
  m().Command(UserCommand::NewField);
  EXPECT_GT(steps, 0);
  // closes counts calls to Close, so 1 means the deferred close ran once. closed shows that the
  // manager agreed to it.
  EXPECT_EQ(view_.closes, 1) << "the close carried out once";
  EXPECT_TRUE(view_.closed);
  EXPECT_EQ(Groups("ALICE"), Names{"Staff"}) << "its save points ran with USERS open again";
  EXPECT_EQ(FieldNames(), (Names{"AGE", "CITY", "EMAIL"}));
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(UserManagerTest, OpenOfAFolderWithoutTablesKeepsThePreviousDatabase) {
  Start();
  // BOB is made current so the test can show that a failed Open leaves the current user in place.
  m().Search("BOB");
  lark::test::MakeDirs(tmp_ / "Empty");
  boxes_.file = tmp_ / "Empty/tables.sqlite";
  m().Command(UserCommand::Open);
  // While the database is known by its alias, the chooser starts in the Data/ folder under the
  // program folder.
  EXPECT_EQ(boxes_.startFolders, Names{tmp_.path() + "/Data/"}) << "the program folder's Data/ under the alias";
  const auto shown = boxes_.Take();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, "error");
  EXPECT_EQ(shown[0].text.rfind("Unable to open the user database in " + tmp_.path() + "/Empty/:\n", 0), 0u)
      << shown[0].text;
  EXPECT_TRUE(m().IsOpen());
  EXPECT_EQ(m().Users(), (Names{"ALICE", "BOB", "DEFAULT"}));
  EXPECT_EQ(m().CurrentUser(), "BOB");
  EXPECT_TRUE(m().Enabled(UserCommand::NewUser));
  Select(UserList::NotMemberOf, {"Admins"});
  m().Move(MoveSender::AddButton);
  m().Command(UserCommand::SaveAll);
  EXPECT_EQ(Groups("BOB"), Names{"Admins"}) << "still editable";

  // Another folder's tables open by folder, at their first user.
  MakeFixtureTables(tmp_ / "Other/");
  {
    // The scope makes this second module release the Other tables before the manager opens them.
    userdb::UserDb other;
    ASSERT_TRUE(other.OpenUserDB("", tmp_ / "Other/", "", false));
    ASSERT_TRUE(other.AddUser("AARON", "pw", ""));
  }
  boxes_.file = tmp_ / "Other/tables.sqlite";
  m().Command(UserCommand::Open);
  EXPECT_TRUE(boxes_.Take().empty());
  EXPECT_EQ(m().Users(), (Names{"AARON", "ALICE", "BOB", "DEFAULT"}));
  // AARON sorts first, so the newly opened tables show their first user, on the General page.
  EXPECT_EQ(m().CurrentUser(), "AARON");
  EXPECT_EQ(m().Page(), UserPage::General);
  // Asked again, the chooser now starts in the folder the database was opened from.
  m().Command(UserCommand::Open);
  EXPECT_EQ(boxes_.startFolders.back(), tmp_.path() + "/Other/") << "the database folder once opened by folder";
}

TEST_F(UserManagerTest, AStartWithoutTablesLeavesOnlyOpenAndExit) {
  // The file is written before Start, so the first showing tries a folder that holds no tables.
  lark::test::WriteFile(tmp_ / "HTTPSERV.INI", "[Directories]\nDataDir=" + (tmp_ / "Nothing/") + "\n");
  Start();
  const auto shown = boxes_.Take();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text.rfind("Unable to open the user database in " + tmp_.path() + "/Nothing/:\n", 0), 0u)
      << shown[0].text;
  EXPECT_FALSE(m().IsOpen());
  EXPECT_TRUE(OnlyOpenAndExit(m()));
  EXPECT_EQ(m().Users(), Names{});
  EXPECT_EQ(Items(UserList::NotMemberOf), Names{});
  // NewUser is off, so the command shows nothing and asks for no dialog.
  m().Command(UserCommand::NewUser);
  EXPECT_TRUE(boxes_.shown.empty());

  // "Open..." of good tables makes everything work again.
  boxes_.file = folder_ + "tables.sqlite";
  m().Command(UserCommand::Open);
  EXPECT_TRUE(m().IsOpen());
  EXPECT_EQ(m().CurrentUser(), "ALICE");
  EXPECT_TRUE(m().Enabled(UserCommand::NewField));
}

TEST_F(UserManagerTest, ARebuildWhoseReopenFailsLeavesOnlyOpenAndExit) {
  Start();
  dbe::test::HelperProcess other(aliasFile_);
  // The gauge's last setting comes just before USERS is opened again:
  // another process takes USERS for itself then.
  bool taken = false;
  progress_.onPos = [&](int) {
    // The callback tries at each step until the helper's exclusive open succeeds, which is when
    // Send returns 0. After that it sends nothing more.
    if (!taken) taken = other.Send("open " + folder_ + " USERS exclusive") == 0;
  };
  operator_.fields.push_back(NewField("CITY", 0));
  m().Command(UserCommand::NewField);
  EXPECT_TRUE(taken);
  const auto shown = boxes_.Take();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, "error");
  // Here the error names the database by its alias, not by a folder.
  EXPECT_EQ(shown[0].text.rfind("Unable to open the user database in LARKSPIRE:\n", 0), 0u) << shown[0].text;
  EXPECT_NE(shown[0].text.find("USERS"), std::string::npos);
  EXPECT_FALSE(m().IsOpen());
  EXPECT_TRUE(OnlyOpenAndExit(m()));
  EXPECT_EQ(m().Users(), Names{});
  EXPECT_EQ(m().FieldRows().size(), 0u);
  // With nothing open there is nothing to store, so a close is agreed to at once.
  EXPECT_TRUE(m().CloseRequested());
}

}  // namespace
}  // namespace lark::admin::test
