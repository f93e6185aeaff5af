// The User Manager's window and dialogs on Qt's offscreen platform: the
// captions, menus, pages, labels and buttons, the dialogs in each mode,
// the edits' rules, and a real modal dialog driven through the menu.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "admin/common/qt/new_ip_form.h"
#include "admin/common/qt/progress_form.h"
#include "admin/useradmin/qt/find_form.h"
#include "admin/useradmin/qt/main_window.h"
#include "admin/useradmin/qt/new_field_form.h"
#include "admin/useradmin/qt/new_group_form.h"
#include "admin/useradmin/qt/new_user_form.h"
#include "admin_window_fixture.h"
#include "user_manager_fixture.h"

namespace lark::admin::test {
namespace {

// Window() builds the main window only when a test calls it, so a test can first rewrite files
// under tmp_, as the no-database test does with HTTPSERV.INI. Each call replaces the window held
// in window_, which keeps it alive after the call returns.
class UserManagerWindow : public WindowTest<UserManagerTest, MainWindow> {
 protected:
  MainWindow& Window() {
    auto o = ProgramOptions<UserManagerOptions>();
    o.registerAlias = false;
    // boxes_ is passed for both message-box parameters, so every message the window or its manager
    // shows is collected in boxes_.shown, which the tests check is empty or holds one entry.
    window_ = std::make_unique<MainWindow>(std::move(o), &boxes_, &boxes_);
    return *window_;
  }
};

// Checks only the fixed layout and the state right after the first showing; no user action is
// simulated here.
TEST_F(UserManagerWindow, CaptionMenusPagesLabelsAndButtons) {
  MainWindow& w = Window();
  w.show();
  EXPECT_EQ(w.windowTitle(), "Users and Groups");
  QStringList menus;
  for (QAction* a : w.menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"&File", "&User", "&Group", "&Custom Fields"}));
  // The indexes into top follow the menu order just checked: File, User, Group, Custom Fields.
  const QList<QAction*> top = w.menuBar()->actions();
  EXPECT_EQ(Texts(top[0]->menu()->actions()), (QStringList{"&Save All", "Open...", "E&xit"}));
  EXPECT_EQ(Texts(top[1]->menu()->actions()),
            (QStringList{"&New User...", "&Delete User...", "&Change Password...", "&Find..."}));
  EXPECT_EQ(Texts(top[2]->menu()->actions()), (QStringList{"&New Group...", "&Delete Group..."}));
  EXPECT_EQ(Texts(top[3]->menu()->actions()),
            (QStringList{"&New Custom Field...", "&Edit Custom Field...", "&Delete Custom Field..."}));

  EXPECT_EQ(Tabs(w.notebook()), (QStringList{"General", "Custom Fields", "Administrator"}));
  EXPECT_EQ(Tabs(w.adminNotebook()), (QStringList{"Groups", "IP Address"}));
  EXPECT_EQ(TextOf<QLabel>(&w, "SearchLabel"), "Search:");
  EXPECT_EQ(w.findChild<QGroupBox*>("GroupsBox")->title(), "Groups");
  EXPECT_EQ(TextOf<QLabel>(&w, "NotMemberLabel"), "Not Member Of:");
  EXPECT_EQ(TextOf<QLabel>(&w, "MemberLabel"), "Member Of:");
  EXPECT_EQ(TextOf<QPushButton>(&w, "AddButton"), "Add >>");
  EXPECT_EQ(TextOf<QPushButton>(&w, "RemoveButton"), "<< Remove");
  EXPECT_EQ(TextOf<QCheckBox>(&w, "AllowAdministrator"), "Allow Administrator");
  EXPECT_EQ(TextOf<QLabel>(&w, "AvailableLabel"), "Available Groups:");
  EXPECT_EQ(TextOf<QLabel>(&w, "AllowedLabel"), "Allow Access To:");
  EXPECT_EQ(TextOf<QPushButton>(&w, "AdminAddButton"), "Add >>");
  EXPECT_EQ(TextOf<QPushButton>(&w, "AdminRemoveButton"), "<< Remove");
  ExpectAddressPageCaptions(&w);
  // The letter panel with its A to Z buttons exists but starts hidden.
  EXPECT_FALSE(w.letterPanel()->isVisible());
  EXPECT_EQ(TextOf<QPushButton>(&w, "LetterA"), "A");
  EXPECT_EQ(TextOf<QPushButton>(&w, "LetterZ"), "Z");
  EXPECT_EQ(TextOf<QPushButton>(&w, "FindButton"), "Find");
  EXPECT_EQ(w.list(UserList::NotMemberOf)->selectionMode(), QAbstractItemView::ExtendedSelection);

  // The grid: LOGINNAME in key order, the first user current after the
  // first showing, its one column as wide as the grid less 10.
  QTableView* grid = w.userGrid();
  EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), "LOGINNAME");
  // The fixture's database gives three users in key order: ALICE at row 0, BOB at row 1 and
  // DEFAULT at row 2.
  ASSERT_EQ(grid->model()->rowCount(), 3);
  EXPECT_EQ(grid->model()->index(2, 0).data().toString(), "DEFAULT");
  EXPECT_EQ(grid->currentIndex().row(), 0);
  EXPECT_EQ(w.manager().CurrentUser(), "ALICE");
  // ALICE starts as a member of no group shown here, so both of the fixture's groups sit in Not
  // Member Of; the next test moves the second of them, Staff.
  EXPECT_EQ(w.list(UserList::NotMemberOf)->count(), 2);
  w.resize(800, 500);
  // processEvents lets the resize and the relayout happen before the column width is measured
  // against the grid's new width.
  QApplication::processEvents();
  EXPECT_EQ(grid->columnWidth(0), grid->width() - 10);
  EXPECT_GE(w.minimumSizeHint().width(), w.notebook()->width() + 50);
  // The custom-field grid has one row per field, AGE first; the next test types a value into the
  // second row's value column.
  EXPECT_EQ(w.fieldGrid()->rowCount(), 2);
  EXPECT_EQ(w.fieldGrid()->item(0, 0)->text(), "AGE");
  EXPECT_FALSE(w.fieldGrid()->item(0, 0)->flags() & Qt::ItemIsEditable) << "the name column is read-only";
}

// Every step goes through a widget signal, and each one is checked on the manager, not only on the
// widget.
TEST_F(UserManagerWindow, GridClicksListsAndPagesReachTheManager) {
  MainWindow& w = Window();
  w.show();
  // A click on BOB's row changes the user.
  QTableView* grid = w.userGrid();
  // visualRect gives row 1's cell in viewport coordinates, so its centre is a click on BOB.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(1, 0)).center());
  EXPECT_EQ(w.manager().CurrentUser(), "BOB");
  // A double click in "Not Member Of:" moves the item.
  QListWidget* others = w.list(UserList::NotMemberOf);
  others->item(1)->setSelected(true);
  // The signal is emitted directly instead of simulating a double click; item 1 is selected first,
  // so the move has a selection to act on.
  Q_EMIT others->itemDoubleClicked(others->item(1));
  EXPECT_EQ(w.list(UserList::MemberOf)->count(), 1);
  EXPECT_EQ(w.list(UserList::MemberOf)->item(0)->text(), "Staff");
  EXPECT_TRUE(w.manager().MembershipChanged());
  // Typing in the search line upper-cases and positions.
  QTest::keyClicks(w.searchEdit(), "de");
  EXPECT_EQ(w.searchEdit()->text(), "DE");
  EXPECT_EQ(w.manager().CurrentUser(), "DEFAULT");
  EXPECT_EQ(grid->currentIndex().row(), 2);
  // The Administrator page shows the rule and marks it.
  w.notebook()->setCurrentIndex(2);
  EXPECT_TRUE(w.manager().RuleChanged());
  EXPECT_TRUE(w.ipButton(IpChoice::Ignore)->isChecked());
  // With Ignore chosen the address list is disabled; choosing Deny enables the Add IP button.
  EXPECT_FALSE(w.list(UserList::Addresses)->isEnabled());
  w.ipButton(IpChoice::Deny)->click();
  EXPECT_EQ(w.manager().IpAction(), IpChoice::Deny);
  EXPECT_TRUE(w.findChild<QPushButton*>("AddIPButton")->isEnabled());
  // A value typed into the custom-field grid marks it.
  w.fieldGrid()->item(1, 1)->setText("x@example.org");
  EXPECT_TRUE(w.manager().ValuesChanged());
  EXPECT_EQ(w.manager().FieldRows()[1].text, "x@example.org");
}

// Each dialog is prepared from its model and inspected without being run, so no modal loop is
// needed.
TEST_F(UserManagerWindow, TheDialogsInEachMode) {
  MainWindow& w = Window();
  userdb::UserDb& db = w.database();

  NewUserForm* user = w.newUserForm();
  // UserForm is the model behind the dialog; Prepare copies its mode and values into the widgets.
  UserForm userForm(db, boxes_);
  userForm.PrepareNewUser();
  user->Prepare(userForm);
  EXPECT_EQ(user->windowTitle(), "New User");
  EXPECT_EQ(TextOf<QPushButton>(user, "OkButton"), "Ok");
  EXPECT_EQ(TextOf<QPushButton>(user, "CancelButton"), "Cancel");
  QStringList labels;
  for (QLabel* l : user->findChildren<QLabel*>()) labels << l->text();
  // findChildren returns the labels in creation order, so this also checks their order.
  EXPECT_EQ(labels, (QStringList{"User Name", "Password", "Verify"}));
  EXPECT_FALSE(user->nameEdit()->isReadOnly());
  EXPECT_EQ(user->nameEdit()->maxLength(), 31);
  EXPECT_EQ(user->passwordEdit()->maxLength(), 79);
  EXPECT_EQ(user->verifyEdit()->maxLength(), 79);
  QTest::keyClicks(user->nameEdit(), "carol.b");
  EXPECT_EQ(user->nameEdit()->text(), "CAROL.B");
  QTest::keyClicks(user->passwordEdit(), "abc");
  // The password edit upper-cases too, and shows one asterisk per character typed.
  EXPECT_EQ(user->passwordEdit()->text(), "ABC");
  EXPECT_EQ(user->passwordEdit()->displayText(), "***");
  QTest::keyClicks(user->verifyEdit(), "x");
  EXPECT_EQ(user->verifyEdit()->displayText(), "*");
  // The same dialog is prepared again in change-password mode: the name is filled in and
  // read-only, and the password typed earlier is cleared.
  userForm.PrepareChangePassword("ALICE");
  user->Prepare(userForm);
  EXPECT_EQ(user->windowTitle(), "Change Password");
  EXPECT_EQ(user->nameEdit()->text(), "ALICE");
  EXPECT_TRUE(user->nameEdit()->isReadOnly());
  EXPECT_TRUE(user->passwordEdit()->text().isEmpty());

  NewGroupForm* group = w.newGroupForm();
  EXPECT_EQ(group->windowTitle(), "New Group");
  EXPECT_EQ(group->findChild<QLabel*>()->text(), "Group Name");
  QTest::keyClicks(group->nameEdit(), "Editors");
  // Unlike user and field names, group names keep the case they are typed in.
  EXPECT_EQ(group->nameEdit()->text(), "Editors") << "case kept";

  NewFieldForm* field = w.newFieldForm();
  BusyState busy;
  // FieldForm takes a BusyState, which it holds only while the database is being rebuilt for a new
  // field.
  FieldForm fieldForm(db, boxes_, busy);
  fieldForm.PrepareNew();
  field->Prepare(fieldForm);
  EXPECT_EQ(field->windowTitle(), "New Field");
  QStringList types;
  for (int i = 0; i < field->typeList()->count(); ++i) types << field->typeList()->itemText(i);
  EXPECT_EQ(types, (QStringList{"String", "Number", "Boolean", "Date", "Time"}));
  EXPECT_FALSE(field->typeList()->isEditable());
  EXPECT_EQ(field->lengthEdit()->value(), 20);
  EXPECT_EQ(field->lengthEdit()->maximum(), 255);
  EXPECT_EQ(field->findChild<QGroupBox*>("AccessGroup")->title(), "Access");
  EXPECT_EQ(field->accessButton(0)->text(), "User can initialize");
  EXPECT_EQ(field->accessButton(1)->text(), "User can update");
  EXPECT_EQ(field->accessButton(2)->text(), "User can't update");
  EXPECT_TRUE(field->accessButton(0)->isChecked());
  QTest::keyClicks(field->nameEdit(), "city");
  EXPECT_EQ(field->nameEdit()->text(), "CITY");
  field->lengthEdit()->setValue(55);
  // Index 2 is Boolean. A type other than String hides and disables the length, and the model's
  // length drops to 0, so the 55 set just before is lost.
  field->typeList()->setCurrentIndex(2);  // Boolean
  EXPECT_FALSE(field->lengthEdit()->isEnabled());
  EXPECT_TRUE(field->lengthEdit()->isHidden());
  EXPECT_TRUE(field->lengthLabel()->isHidden());
  EXPECT_EQ(fieldForm.length(), 0);
  field->typeList()->setCurrentIndex(0);
  // Going back to String restores the default length of 20, not the 55, because a length below 1
  // is reset to the default.
  EXPECT_EQ(field->lengthEdit()->value(), 20);
  EXPECT_FALSE(field->lengthEdit()->isHidden());
  // Letter 'X' maps to access choice 2, so the third button, "User can't update", is checked. An
  // existing field's name, type and length cannot be changed here.
  fieldForm.PrepareEdit("EMAIL", 'X');
  field->Prepare(fieldForm);
  EXPECT_EQ(field->windowTitle(), "Edit Field");
  EXPECT_EQ(field->nameEdit()->text(), "EMAIL");
  EXPECT_FALSE(field->nameEdit()->isEnabled());
  EXPECT_TRUE(field->typeList()->isHidden());
  EXPECT_TRUE(field->typeLabel()->isHidden());
  EXPECT_TRUE(field->lengthEdit()->isHidden());
  EXPECT_TRUE(field->accessButton(2)->isChecked());

  NewIpForm* ip = w.newIpForm();
  EXPECT_EQ(ip->windowTitle(), "IP Address");
  EXPECT_EQ(ip->findChild<QLabel*>()->text(), "IP Address");

  FindForm* find = w.findForm();
  EXPECT_EQ(find->windowTitle(), "Find");
  EXPECT_EQ(TextOf<QPushButton>(find, "FindButton"), "Find");
  QTest::keyClicks(find->findEdit(), "bo");
  EXPECT_EQ(find->findEdit()->text(), "BO");

  ProgressForm* progress = w.progressForm();
  EXPECT_EQ(progress->windowTitle(), "Working...");
  // The progress form stays on top of the other windows.
  EXPECT_TRUE(progress->windowFlags() & Qt::WindowStaysOnTopHint);
}

// Drives the real modal dialog. The single-shot timer runs inside the dialog's own event loop,
// because trigger() does not return until the dialog is closed.
TEST_F(UserManagerWindow, ANewUserEnteredInTheRealDialogThroughTheMenu) {
  MainWindow& w = Window();
  w.show();
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<NewUserForm*>(QApplication::activeModalWidget());
    // An ASSERT in the lambda ends only the lambda, so seen is what proves the lambda ran with a
    // dialog.
    ASSERT_NE(dialog, nullptr);
    seen = true;
    EXPECT_EQ(dialog->windowTitle(), "New User");
    EXPECT_EQ(dialog->focusWidget(), dialog->nameEdit());
    QTest::keyClicks(dialog->nameEdit(), "carol");
    QTest::keyClicks(dialog->passwordEdit(), "secret");
    QTest::keyClicks(dialog->verifyEdit(), "secret");
    // Clicking Ok closes the dialog, which lets trigger() return and the checks below run.
    dialog->findChild<QPushButton*>("OkButton")->click();
  });
  w.action(UserCommand::NewUser)->trigger();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(w.manager().CurrentUser(), "CAROL");
  EXPECT_EQ(w.userGrid()->currentIndex().data().toString(), "CAROL");
  // The new user comes out a member of exactly one group, Staff.
  ASSERT_EQ(w.list(UserList::MemberOf)->count(), 1);
  EXPECT_EQ(w.list(UserList::MemberOf)->item(0)->text(), "Staff");
}

TEST_F(UserManagerWindow, WithoutADatabaseOnlyOpenAndExitAreEnabled) {
  // DataDir is set to a folder with no database before the window is built, so opening the
  // database fails on the first showing.
  lark::test::WriteFile(tmp_ / "HTTPSERV.INI", "[Directories]\nDataDir=" + (tmp_ / "Empty/") + "\n");
  MainWindow& w = Window();
  w.show();
  ASSERT_EQ(boxes_.shown.size(), 1u);
  // rfind with position 0 succeeds only at position 0, so this checks that the message starts with
  // that text.
  EXPECT_EQ(boxes_.shown[0].text.rfind("Unable to open the user database in " + (tmp_ / "Empty/"), 0), 0u)
      << boxes_.shown[0].text;
  EXPECT_EQ(w.userGrid()->model()->rowCount(), 0);
  // Walks every command by index from 0 to kUserCommandCount - 1; only Open and Exit may stay
  // enabled.
  for (int c = 0; c < kUserCommandCount; ++c) {
    const auto command = static_cast<UserCommand>(c);
    const bool expected = command == UserCommand::Open || command == UserCommand::Exit;
    EXPECT_EQ(w.action(command)->isEnabled(), expected) << w.action(command)->text().toStdString();
  }
  EXPECT_FALSE(w.notebook()->isEnabled());
  EXPECT_TRUE(w.close()) << "closes without a database";
}

}  // namespace
}  // namespace lark::admin::test
