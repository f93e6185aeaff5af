// The pictures of the User Manager and the Security Manager: each one
// saved, and what the windows show while they are taken.
#include "admin/shots/screenshots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>

#include "qt_test_app.h"
#include "temp_dir.h"

namespace lark::admin {
namespace {

TEST(AdminScreenshots, EveryPageAndDialogIsSavedWithWhatItShows) {
  console::test::TestApp();
  lark::test::TempDir out, program;
  std::map<std::string, QString> texts;
  console::ScreenshotOptions o;
  // The pictures subfolder does not exist yet; TakeAdminScreenshots has to make it.
  o.folder = QString::fromStdString(out / "pictures");
  // The program folder starts empty; the tables, HTTPSERV.INI and the site are all made inside it.
  o.programDir = QString::fromStdString(program.path());
  // For each picture name, inspect records a short text read from the widget at the moment the
  // picture is taken, and the text is checked after the run.
  o.inspect = [&](const std::string& name, QWidget* w) {
    QString& t = texts[name];
    if (name == "useradmin-general") {
      const auto* grid = w->findChild<QTableView*>("UserGrid");
      // The current row of the user grid and ALICE's first membership, expected as "ALICE|Admins".
      t = grid->currentIndex().data().toString() + "|" + w->findChild<QListWidget*>("MemberList")->item(0)->text();
    } else if (name == "useradmin-custom-fields") {
      const auto* grid = w->findChild<QTableWidget*>("FieldGrid");
      t = grid->item(1, 0)->text() + "=" + grid->item(1, 1)->text();
    } else if (name == "useradmin-administrator-groups") {
      t = w->findChild<QListWidget*>("AllowedList")->item(0)->text();
    } else if (name == "useradmin-administrator-ip") {
      t = w->findChild<QListWidget*>("IPList")->item(1)->text();
    } else if (name == "new-user" || name == "change-password" || name == "new-field-string" ||
               name == "new-field-boolean" || name == "edit-field" || name == "new-group" || name == "ip-address" ||
               name == "find") {
      t = w->windowTitle();
      if (name == "change-password") t += "|" + w->findChild<QLineEdit*>("UserNameEdit")->text();
      // arg of a bool gives "0" or "1"; the boolean type hides the length edit, giving "New
      // Field|0".
      if (name == "new-field-boolean") t += QString("|%1").arg(w->findChild<QSpinBox*>("LengthEdit")->isVisible());
      // A new string field shows the length 20.
      if (name == "new-field-string") t += "|" + w->findChild<QSpinBox*>("LengthEdit")->text();
      // The edit holds the text that Dialogs set after Prepare.
      if (name == "ip-address") t += "|" + w->findChild<QLineEdit*>("IPEdit")->text();
    } else if (name == "progress-rebuild" || name == "progress-user-list") {
      // The caption label holds the routine's caption as it stood at its first gauge step past 0.
      t = w->findChild<QLabel*>("CaptionLabel")->text();
    } else if (name == "accessadmin-groups") {
      const auto* drives = w->findChild<QComboBox*>("DriveList");
      // Joins the title, the selected folder, the first allowed group, the last drive entry and
      // the drive count, expected as "Security Manager|members|Staff|/|3".
      t = w->windowTitle() + "|" + w->findChild<QTreeWidget*>()->currentItem()->text(0) + "|" +
          w->findChild<QListWidget*>("AllowedGroupsList")->item(0)->text() + "|" +
          drives->itemText(drives->count() - 1) + QString("|%1").arg(drives->count());
    } else if (name == "accessadmin-users") {
      const auto* available = w->findChild<QListWidget*>("AvailableUsersList");
      // The first allowed user and the last available user, expected as "ALICE|DEFAULT".
      t = w->findChild<QListWidget*>("AllowedUsersList")->item(0)->text() + "|" +
          available->item(available->count() - 1)->text();
    } else if (name == "accessadmin-ip-address") {
      const auto* addresses = w->findChild<QListWidget*>("IPList");
      t = QString("%1|").arg(w->findChild<QRadioButton*>("AllowOnlyButton")->isChecked()) +
          addresses->item(0)->text() + "|" + addresses->item(1)->text();
    } else if (name == "accessadmin-refusing-ip") {
      const auto* notice = w->findChild<QLabel*>("IpActionNotice");
      // For private/, Ignore is unchecked and the notice text is recorded; "<hidden>" would mark a
      // notice that was not shown.
      t = w->findChild<QTreeWidget*>()->currentItem()->text(0) + "|" +
          QString("%1|").arg(w->findChild<QRadioButton*>("IgnoreButton")->isChecked()) +
          (notice->isVisible() ? notice->text() : "<hidden>");
    }
  };
  const std::vector<std::string> saved = TakeAdminScreenshots(o);
  const std::vector<std::string> expected = {
      "useradmin-general", "useradmin-custom-fields", "useradmin-administrator-groups", "useradmin-administrator-ip",
      "new-user",          "change-password",         "new-group",                      "new-field-string",
      "new-field-boolean", "edit-field",              "ip-address",                     "find",
      "progress-rebuild",  "accessadmin-groups",      "progress-user-list",             "accessadmin-users",
      "accessadmin-ip-address", "accessadmin-refusing-ip"};
  // The names must come in the order the pictures were taken: the main pages, the dialogs and the
  // rebuild, then the Security Manager, with the user-list progress between its groups and users
  // pages.
  EXPECT_EQ(saved, expected);
  for (const std::string& name : expected) {
    // Each returned name must also exist on disk as a .png in the pictures folder.
    EXPECT_TRUE(lark::test::FileExists(out / ("pictures/" + name + ".png"))) << name;
  }
  EXPECT_EQ(texts["useradmin-general"], "ALICE|Admins");
  EXPECT_EQ(texts["useradmin-custom-fields"], "EMAIL=alice@example.org");
  EXPECT_EQ(texts["useradmin-administrator-groups"], "Admins");
  EXPECT_EQ(texts["useradmin-administrator-ip"], "127.0.0.1");
  EXPECT_EQ(texts["new-user"], "New User");
  EXPECT_EQ(texts["change-password"], "Change Password|ALICE");
  EXPECT_EQ(texts["new-group"], "New Group");
  EXPECT_EQ(texts["new-field-string"], "New Field|20");
  EXPECT_EQ(texts["new-field-boolean"], "New Field|0");
  EXPECT_EQ(texts["edit-field"], "Edit Field");
  EXPECT_EQ(texts["ip-address"], "IP Address|192.168.1.*");
  EXPECT_EQ(texts["find"], "Find");
  EXPECT_EQ(texts["progress-rebuild"], "Rebuilding User File...");
  EXPECT_EQ(texts["accessadmin-groups"], "Security Manager|members|Staff|/|3");
  EXPECT_EQ(texts["progress-user-list"], "Loading User List...");
  EXPECT_EQ(texts["accessadmin-users"], "ALICE|DEFAULT");
  EXPECT_EQ(texts["accessadmin-ip-address"], "1|127.0.0.1|192.168.1.*");
  EXPECT_EQ(texts["accessadmin-refusing-ip"],
            "private|0|The stored IP action is blank: the server refuses every address for this folder until one "
            "of the choices above is checked.");
}

}  // namespace
}  // namespace lark::admin
