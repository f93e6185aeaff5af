// The Security Manager's window on Qt's offscreen platform: the caption,
// the menu, the pages and inner pages with their labels and buttons, the
// drive list and the lazily filled tree, the notices of "IP Address", and
// a real modal dialog driven through the window.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "admin/accessadmin/qt/folder_tree.h"
#include "admin/accessadmin/qt/main_window.h"
#include "admin/common/qt/new_ip_form.h"
#include "admin/common/qt/progress_form.h"
#include "admin_window_fixture.h"
#include "security_manager_fixture.h"

namespace lark::admin::test {
namespace {

// Window() builds the window on demand, so a test can write raw rules or a new HTTPSERV.INI first
// and the window reads them when it opens.
class SecurityManagerWindow : public WindowTest<SecurityManagerTest, SecurityWindow> {
 protected:
  SecurityWindow& Window() {
    // window_ is owned by the fixture, and each call replaces it with a freshly shown window.
    window_ = std::make_unique<SecurityWindow>(ProgramOptions<SecurityManagerOptions>(), &boxes_);
    window_->show();
    return *window_;
  }
};

TEST_F(SecurityManagerWindow, CaptionMenuPagesLabelsAndButtons) {
  SecurityWindow& w = Window();
  EXPECT_EQ(w.windowTitle(), "Security Manager");
  const QList<QAction*> top = w.menuBar()->actions();
  ASSERT_EQ(top.size(), 1);
  EXPECT_EQ(top[0]->text(), "&File");
  // File is the only top-level menu, with Save All and Exit in that order.
  EXPECT_EQ(Texts(top[0]->menu()->actions()), (QStringList{"Save All", "E&xit"}));
  EXPECT_EQ(Tabs(w.notebook()), QStringList{"Security"});
  EXPECT_EQ(Tabs(w.securityNotebook()), (QStringList{"Groups", "Users", "IP Address"}));
  EXPECT_EQ(TextOf<QCheckBox>(&w, "EnforceSecurity"), "Enforce Security");
  EXPECT_EQ(TextOf<QLabel>(&w, "AvailableGroupsLabel"), "Available Groups:");
  EXPECT_EQ(TextOf<QLabel>(&w, "AllowedGroupsLabel"), "Allow Access To:");
  EXPECT_EQ(TextOf<QLabel>(&w, "AvailableUsersLabel"), "Available Users:");
  EXPECT_EQ(TextOf<QLabel>(&w, "AllowedUsersLabel"), "Allow Access To:");
  for (const char* add : {"GroupsAddButton", "UsersAddButton"}) EXPECT_EQ(TextOf<QPushButton>(&w, add), "Add >>");
  for (const char* remove : {"GroupsRemoveButton", "UsersRemoveButton"}) {
    EXPECT_EQ(TextOf<QPushButton>(&w, remove), "<< Remove");
  }
  ExpectAddressPageCaptions(&w);
  // Available users allow extended selection, so several can be moved at once.
  EXPECT_EQ(w.list(SecurityList::AvailableUsers)->selectionMode(), QAbstractItemView::ExtendedSelection);

  // The document root chosen and selected, its rule shown.
  ASSERT_EQ(w.driveList()->count(), 2);
  // Here the first drive entry is the document root and the second is "/"; no alias folder is
  // configured.
  EXPECT_EQ(w.driveList()->itemText(0).toStdString(), site_);
  EXPECT_EQ(w.driveList()->itemText(1), "/");
  FolderTree* tree = w.folderTree();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  // The window starts on the document root, whose rule is enforced with the IP action Ignore, so
  // the address list stays disabled.
  EXPECT_EQ(FolderTree::PathOf(tree->currentItem()), site_);
  EXPECT_TRUE(w.enforceSecurity()->isChecked());
  EXPECT_TRUE(w.ipButton(IpChoice::Ignore)->isChecked());
  EXPECT_FALSE(w.list(SecurityList::Addresses)->isEnabled());
  EXPECT_EQ(w.list(SecurityList::AvailableGroups)->count(), 2);

  // Opening the root reads its folders; a link to a folder is a folder.
  tree->topLevelItem(0)->setExpanded(true);
  QStringList children;
  // Child items appear only after the root is expanded.
  for (int i = 0; i < tree->topLevelItem(0)->childCount(); ++i) children << tree->topLevelItem(0)->child(i)->text(0);
  EXPECT_EQ(children, (QStringList{"a", "b", "link"}));
  // Child 2 is "link". Folder keeps the link's path, but Resource equals the key of "a", so the
  // link and the folder it reaches share one rule.
  tree->setCurrentItem(tree->topLevelItem(0)->child(2));
  EXPECT_EQ(w.manager().Folder(), site_ + "/link");
  EXPECT_EQ(w.manager().Resource(), KeyOf("a"));

  // The window keeps the notebook's designed size and 50 points more.
  w.resize(300, 200);
  // processEvents lets the resize and the layout's minimum sizes take effect before the sizes are
  // compared.
  QApplication::processEvents();
  EXPECT_GE(w.width(), w.notebook()->width() + 50);
  EXPECT_GE(w.centralWidget()->height(), w.notebook()->height());
}

TEST_F(SecurityManagerWindow, TheNoticesOfARefusingActionAndADroppedAddress) {
  // a gets a blank IP action and b gets Deny with two addresses, written before Window() so the
  // window reads them as stored.
  WriteRawRule(folder_, KeyOf("a"), {"Y", "", "", "", ""});
  WriteRawRule(folder_, KeyOf("b"), {"Y", "", "D", "10.0.0.9\r127.0.0.1", ""});
  SecurityWindow& w = Window();
  // Tab 2 is "IP Address".
  w.securityNotebook()->setCurrentIndex(2);
  w.manager().FolderSelected(site_ + "/a");
  // With a blank stored action, none of the three choices is checked; the notice shows the
  // manager's text, and the address list is enabled, unlike under Ignore.
  for (IpChoice c : {IpChoice::Ignore, IpChoice::AllowOnly, IpChoice::Deny}) {
    EXPECT_FALSE(w.ipButton(c)->isChecked());
  }
  EXPECT_TRUE(w.ipActionNotice()->isVisible());
  EXPECT_EQ(w.ipActionNotice()->text().toStdString(), w.manager().IpActionNotice());
  EXPECT_FALSE(w.droppedAddressNotice()->isVisible());
  EXPECT_TRUE(w.list(SecurityList::Addresses)->isEnabled());
  w.manager().FolderSelected(site_ + "/b");
  EXPECT_TRUE(w.ipButton(IpChoice::Deny)->isChecked());
  EXPECT_FALSE(w.ipActionNotice()->isVisible());
  EXPECT_TRUE(w.droppedAddressNotice()->isVisible());
  EXPECT_TRUE(w.droppedAddressNotice()->text().contains("\"127.0.0.1\""));
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(SecurityManagerWindow, AnAddressAddedUnderDenyTheseInTheRealDialog) {
  SecurityWindow& w = Window();
  w.manager().FolderSelected(site_ + "/b");
  w.securityNotebook()->setCurrentIndex(2);
  w.ipButton(IpChoice::Deny)->click();
  EXPECT_EQ(w.manager().IpAction(), IpChoice::Deny);
  ASSERT_TRUE(w.findChild<QPushButton*>("AddIPButton")->isEnabled());
  bool seen = false;
  // A zero-delay timer fires inside the modal loop that the button click starts; the click would
  // block otherwise. The lambda types into the active modal dialog and presses its OK button.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<NewIpForm*>(QApplication::activeModalWidget());
    // A failed ASSERT inside the lambda only leaves the lambda; seen shows afterwards whether the
    // dialog was reached.
    ASSERT_NE(dialog, nullptr);
    seen = true;
    EXPECT_EQ(dialog->windowTitle(), "IP Address");
    QTest::keyClicks(dialog->addressEdit(), "127.0.0.*");
    dialog->findChild<QPushButton*>("OkButton")->click();
  });
  w.findChild<QPushButton*>("AddIPButton")->click();
  EXPECT_TRUE(seen);
  ASSERT_EQ(w.list(SecurityList::Addresses)->count(), 1);
  EXPECT_EQ(w.list(SecurityList::Addresses)->item(0)->text(), "127.0.0.*");
  w.action(SecurityCommand::SaveAll)->trigger();
  // Stored addresses each end in "\r": the single entry "127.0.0.*" is saved as "127.0.0.*\r".
  EXPECT_EQ(Rule(KeyOf("b"))->ipAddr, "127.0.0.*\r");
  EXPECT_EQ(Rule(KeyOf("b"))->ipAction, "D");
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(SecurityManagerWindow, WithoutADatabaseOnlyExitIsEnabledAndExitCloses) {
  // DataDir points at Empty/, which holds no user tables, so opening fails and exactly one message
  // box is expected.
  lark::test::WriteFile(tmp_ / "HTTPSERV.INI", "[Directories]\nDataDir=Empty/\nHomeDir=site/\n");
  ini_ = std::make_unique<platform::IniFile>(tmp_ / "HTTPSERV.INI");
  SecurityWindow& w = Window();
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_FALSE(w.action(SecurityCommand::SaveAll)->isEnabled());
  EXPECT_TRUE(w.action(SecurityCommand::Exit)->isEnabled());
  EXPECT_FALSE(w.notebook()->isEnabled());
  // The folder tree stays usable while the notebook is disabled.
  EXPECT_TRUE(w.folderTree()->isEnabled());
  w.action(SecurityCommand::Exit)->trigger();
  EXPECT_FALSE(w.isVisible());
}

}  // namespace
}  // namespace lark::admin::test
