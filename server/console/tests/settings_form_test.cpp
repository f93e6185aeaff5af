// The settings dialog as a window: its pages and controls, the values it
// shows, what closing writes, and a refused port keeping it open.
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "console/qt/include_form.h"
#include "console/qt/settings_form.h"
#include "qt_test_app.h"
#include "temp_dir.h"

namespace lark::console {
namespace {

using lark::test::ReadFile;
using lark::test::WriteFile;
using List = SettingsModel::List;

// One object stands in for the message boxes, the folder chooser and the file chooser. Confirm
// always answers yes and Acknowledge always answers no. Errors are collected for checking. The
// folder answer is whatever the test last set, and the file chooser always cancels.
struct Answers : MessageBoxes, FolderChooser, FileChooser {
  std::vector<std::string> errors;
  std::optional<std::string> folder;
  bool Confirm(std::string_view) override { return true; }
  bool Acknowledge(std::string_view) override { return false; }
  void Error(std::string_view text) override { errors.emplace_back(text); }
  void Warning(std::string_view) override {}
  void Info(std::string_view) override {}
  std::optional<std::string> ChooseFolder(std::string_view) override { return folder; }
  std::optional<std::string> ChooseFile(std::string_view) override { return std::nullopt; }
};

// Backlog=40000 lies above the Backlog spin box's range. [General] and [KZBBS] are sections the
// dialog never shows, and closing must still leave them byte for byte.
constexpr const char* kFixture =
    "[Network]\nAddress=127.0.0.1\nPort=8080\nMaxSockets=16\nBacklog=40000\nBusyDelay=10\nIgnoreClose=0\n"
    "DBInit=0\nResetCount=3\n\n"
    "[General]\nTab=2\nWindowState=1\n\n"
    "[Directories]\nHomeDir=/srv/www/\nTempDir=/srv/tmp/\nMapsDir=/srv/maps/\nLogsDir=/srv/logs/\n"
    "UseDefaultDoc=0\nDefaultDoc=\n\n"
    "[Log]\nDoAccess=1\nDoReferer=0\nDoBrowser=0\nDoCombined=1\nLocal=1\nHeaders=0\n\n"
    "[KZBBS]\nAllowUploads=1\n\n"
    "[Includes]\nHEADER=head.htm\n";

// WithApp is a base class, so it is built before any member. That makes the QApplication exist
// before the form's widgets. Members are built in the order declared, so dir comes before the
// IniFiles, and the model and editor come before the form that uses them.
class SettingsFormTest : public ::testing::Test, test::WithApp {
 protected:
  // The files are written after the members were built. The values appear anyway because the form
  // reads the files when it is shown.
  void SetUp() override {
    WriteFile(dir / "HTTPSERV.INI", kFixture);
    WriteFile(dir / "MIME.INI", "[DefaultTypes]\ntext/html=1\n\n[MimeTypes]\nhtm=text/html\n");
  }
  // A missing child fails the test with its name, and the null pointer is still returned to the
  // caller.
  template <typename T>
  T* Child(const char* name) {
    T* w = form.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  std::string Http() { return ReadFile(dir / "HTTPSERV.INI"); }

  lark::test::TempDir dir;
  platform::IniFile http{dir / "HTTPSERV.INI"};
  platform::IniFile mime{dir / "MIME.INI"};
  SettingsModel model{http, mime};
  Answers answers;
  IncludeForm editor{answers};
  // answers is passed three times, as the message boxes, the folder chooser and the file chooser.
  SettingsForm form{model, editor, answers, answers, answers};
};

TEST_F(SettingsFormTest, PagesAndControlsShowTheFiles) {
  form.show();
  QTabWidget* nb = form.notebook();
  ASSERT_EQ(nb->count(), 6);
  const char* pages[] = {"Network", "Directories", "Includes", "Aliases", "Mime Types", "Log"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(nb->tabText(i), pages[i]);
  EXPECT_EQ(form.windowTitle(), "Settings");

  EXPECT_EQ(Child<QLineEdit>("AddressEdit")->text(), "127.0.0.1");
  EXPECT_EQ(Child<QLineEdit>("PortEdit")->text(), "8080");
  QSpinBox* sockets = Child<QSpinBox>("SocketsEdit");
  EXPECT_EQ(sockets->minimum(), 1);
  EXPECT_EQ(sockets->maximum(), 255);
  // The spin box clamps the stored 40000 to its maximum of 32767 for display.
  EXPECT_EQ(Child<QSpinBox>("BacklogEdit")->value(), 32767) << "40000 shown within the range";
  // The BusyDelay and IgnoreClose controls exist but are hidden.
  EXPECT_TRUE(Child<QSpinBox>("DelayEdit")->isHidden());
  EXPECT_TRUE(Child<QCheckBox>("IgnoreClose")->isHidden());
  EXPECT_EQ(Child<QLineEdit>("HomeDir")->text(), "/srv/www/");
  for (const char* b : {"Browse1", "Browse2", "Browse3", "Browse4"}) EXPECT_EQ(Child<QPushButton>(b)->text(), "...");
  EXPECT_FALSE(Child<QLineEdit>("DefaultDoc")->isEnabled());
  // Ticking the box enables the default document edit and its browse button. The second click
  // restores UseDefaultDoc=0, so the accept below does not change it.
  Child<QCheckBox>("DefaultDocCheckbox")->click();
  EXPECT_TRUE(Child<QLineEdit>("DefaultDoc")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>("BrowseDefaultDoc")->isEnabled());
  Child<QCheckBox>("DefaultDocCheckbox")->click();

  const std::pair<List, std::pair<const char*, const char*>> headings[] = {
      {List::Includes, {"Token", "Replace"}},
      {List::Aliases, {"Alias", "Replace"}},
      {List::MimeTypes, {"Mime Type", "Extension"}}};
  for (auto [list, h] : headings) {
    EXPECT_EQ(form.grid(list)->horizontalHeaderItem(0)->text(), h.first);
    EXPECT_EQ(form.grid(list)->horizontalHeaderItem(1)->text(), h.second);
  }
  EXPECT_EQ(form.grid(List::Includes)->item(0, 0)->text(), "HEADER");
  EXPECT_EQ(form.grid(List::MimeTypes)->item(0, 0)->text(), "text/html");
  EXPECT_EQ(form.grid(List::MimeTypes)->item(0, 1)->text(), "htm");
  EXPECT_EQ(form.grid(List::Aliases)->rowCount(), 0);
  for (const char* n : {"IncludeEdit", "AliasAdd", "MimeDelete"}) Child<QPushButton>(n);
  EXPECT_EQ(Child<QPushButton>("IncludeEdit")->text(), "&Edit ...");
  EXPECT_EQ(Child<QPushButton>("IncludeAdd")->text(), "&Add ...");
  EXPECT_EQ(Child<QPushButton>("IncludeDelete")->text(), "&Delete");
  EXPECT_TRUE(Child<QCheckBox>("DoAccess")->isChecked());
  EXPECT_EQ(Child<QCheckBox>("DoScreen")->text(), "On-Screen Log");
  // accept closes the dialog so the test ends with it hidden.
  form.accept();
}

// Only Port and DoBrowser are changed. Every other fixture line, including sections the dialog
// does not show, must come back exactly.
TEST_F(SettingsFormTest, ClosingWritesExactlyWhatChanged) {
  form.show();
  Child<QLineEdit>("PortEdit")->setText("81");
  Child<QCheckBox>("DoBrowser")->setChecked(true);
  form.accept();
  EXPECT_FALSE(form.isVisible());
  std::string expected = kFixture;
  // 9 and 11 are the lengths of "Port=8080" and "DoBrowser=0".
  expected.replace(expected.find("Port=8080"), 9, "Port=81");
  expected.replace(expected.find("DoBrowser=0"), 11, "DoBrowser=1");
  EXPECT_EQ(Http(), expected);

  // Closing by the close box saves too.
  form.show();
  QSpinBox* backlog = Child<QSpinBox>("BacklogEdit");
  // Selecting all first makes the typed "30" replace the value instead of adding to it. close(),
  // like the close box, saves just as accept does.
  backlog->selectAll();
  QTest::keyClicks(backlog, "30");
  form.close();
  EXPECT_FALSE(form.isVisible());
  EXPECT_NE(Http().find("Backlog=30\n"), std::string::npos) << Http();
}

// The demo's settings hold no Backlog, BusyDelay, IgnoreClose or Local:
// the dialog shows what the server uses (Backlog 5) and OK adds none.
TEST_F(SettingsFormTest, AKeyTheFileLacksShowsTheServersValueAndOkAddsNoKey) {
  const std::string demo =
      "[Network]\nAddress=127.0.0.1\nPort=8080\nMaxSockets=255\n[Directories]\nHomeDir=/i/htdocs/\n"
      "TempDir=/i/temp/\nMapsDir=/i/maps/\nLogsDir=/i/logs/\nUseDefaultDoc=0\nDefaultDoc=/i/default.html\n"
      "[Log]\nDoAccess=1\nDoReferer=1\nDoBrowser=1\n[General]\nStartServer=1\n";
  // The file is rewritten after the form was built but before show, and show reads this version.
  WriteFile(dir / "HTTPSERV.INI", demo);
  form.show();
  EXPECT_EQ(Child<QSpinBox>("BacklogEdit")->value(), 5);
  EXPECT_EQ(Child<QSpinBox>("DelayEdit")->value(), 10);
  EXPECT_FALSE(Child<QCheckBox>("IgnoreClose")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>("DoScreen")->isChecked());
  form.accept();
  EXPECT_FALSE(form.isVisible());
  // Exact equality: OK added no key for the values the file lacks.
  EXPECT_EQ(Http(), demo);
}

// The bad port blocks the whole close. The address change is not written either, and exactly one
// error is reported. Once the port is valid, both the address and the port are written together.
TEST_F(SettingsFormTest, ABadPortKeepsTheDialogOpenAndWritesNothing) {
  form.show();
  Child<QLineEdit>("PortEdit")->setText("80a");
  Child<QLineEdit>("AddressEdit")->setText("10.1.1.1");
  form.accept();
  EXPECT_TRUE(form.isVisible());
  ASSERT_EQ(answers.errors.size(), 1u);
  EXPECT_EQ(answers.errors[0], "Port must be a whole number from 1 to 65535.");
  EXPECT_EQ(Http(), kFixture);
  Child<QLineEdit>("PortEdit")->setText("8081");
  form.accept();
  EXPECT_FALSE(form.isVisible());
  EXPECT_NE(Http().find("Address=10.1.1.1\nPort=8081\n"), std::string::npos);
}

TEST_F(SettingsFormTest, AddingAnIncludeThroughTheEditorAndReadingAfreshAtEachShowing) {
  form.show();
  form.notebook()->setCurrentIndex(2);
  // The Add click runs the include editor modally and returns only when it closes. The zero timer
  // queues the typing and the OK click so they run inside the editor's own event loop.
  QTimer::singleShot(0, [&] {
    QTest::keyClicks(editor.tokenEdit(), "abc");
    QTest::keyClicks(editor.replaceEdit(), "x.htm");
    editor.findChild<QPushButton*>("OKButton")->click();
  });
  Child<QPushButton>("IncludeAdd")->click();
  QTableWidget* grid = form.grid(List::Includes);
  ASSERT_EQ(grid->rowCount(), 2);
  // The typed token "abc" is stored upper-cased. It takes row 0 because the list is sorted and ABC
  // comes before HEADER.
  EXPECT_EQ(grid->item(0, 0)->text(), "ABC");
  EXPECT_EQ(grid->item(0, 1)->text(), "x.htm");

  // A cancelled add changes nothing.
  QTimer::singleShot(0, [&] {
    QTest::keyClicks(editor.tokenEdit(), "def");
    editor.findChild<QPushButton*>("CancelButton")->click();
  });
  Child<QPushButton>("IncludeAdd")->click();
  EXPECT_EQ(grid->rowCount(), 2);
  form.accept();
  // The section is written in the list's sorted order, with ABC before HEADER.
  EXPECT_NE(Http().find("[Includes]\nABC=x.htm\nHEADER=head.htm\n"), std::string::npos) << Http();

  // Removed by hand: gone at the next showing.
  platform::IniFile(dir / "HTTPSERV.INI").DeleteKey("Includes", "ABC");
  form.show();
  // grid is the same widget as before, and show refilled it from the file.
  EXPECT_EQ(grid->rowCount(), 1);
  EXPECT_EQ(form.notebook()->currentIndex(), 2) << "the page stays as it was";
  form.accept();
}

TEST_F(SettingsFormTest, FolderButtonFillsItsEdit) {
  form.show();
  // With a folder answer set, Browse3 fills MapsDir. After reset, Browse1 is cancelled and HomeDir
  // keeps its value.
  answers.folder = "/srv/chosen";
  Child<QPushButton>("Browse3")->click();
  EXPECT_EQ(Child<QLineEdit>("MapsDir")->text(), "/srv/chosen");
  answers.folder.reset();
  Child<QPushButton>("Browse1")->click();
  EXPECT_EQ(Child<QLineEdit>("HomeDir")->text(), "/srv/www/");
  form.accept();
  // The chosen folder is saved with one trailing separator added.
  EXPECT_NE(Http().find("MapsDir=/srv/chosen/\n"), std::string::npos);
}

}  // namespace
}  // namespace lark::console
