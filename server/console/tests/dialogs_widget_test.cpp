// The small dialogs as widgets: the two-field editor, the header viewer,
// the about box and splash, and the stop dialog.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "console/qt/about_form.h"
#include "console/qt/console_application.h"
#include "console/qt/header_form.h"
#include "console/qt/include_form.h"
#include "console/qt/stop_server_form.h"
#include "qt_test_app.h"

namespace lark::console {
namespace {

struct RecordingBoxes : MessageBoxes {
  std::vector<std::string> errors;
  bool Confirm(std::string_view) override { return true; }
  bool Acknowledge(std::string_view) override { return false; }
  void Error(std::string_view text) override { errors.emplace_back(text); }
  void Warning(std::string_view) override {}
  void Info(std::string_view) override {}
};

PairEditorSetup MakeSetup(std::string caption, std::string firstLabel, std::string secondLabel, std::string first,
                      std::string second, bool upper = true) {
  PairEditorSetup s;
  s.caption = std::move(caption);
  s.firstLabel = std::move(firstLabel);
  s.secondLabel = std::move(secondLabel);
  s.first = std::move(first);
  s.second = std::move(second);
  s.upperCaseFirst = upper;
  return s;
}

class DialogWidgets : public ::testing::Test {
 protected:
  void SetUp() override { test::TestApp(); }
};

TEST_F(DialogWidgets, IncludeFormUpperCasesTypedTokensUnlessSwitchedOff) {
  RecordingBoxes boxes;
  IncludeForm form(boxes);
  form.Prepare(MakeSetup("Add Include", "Token", "Include File", "", ""));
  EXPECT_EQ(form.windowTitle(), "Add Include");
  EXPECT_EQ(form.findChild<QLabel*>("Label1")->text(), "Token");
  EXPECT_EQ(form.findChild<QLabel*>("Label2")->text(), "Include File");
  QTest::keyClicks(form.tokenEdit(), "head-1x");
  EXPECT_EQ(form.tokenEdit()->text(), "HEAD-1X");
  QTest::keyClicks(form.replaceEdit(), "lower.htm");
  EXPECT_EQ(form.replaceEdit()->text(), "lower.htm");

  form.Prepare(MakeSetup("Add Mime Type", "File Extension", "MIME Type", "", "", false));
  QTest::keyClicks(form.tokenEdit(), "txt");
  EXPECT_EQ(form.tokenEdit()->text(), "txt");
  EXPECT_FALSE(form.findChild<QWidget*>("MimeBox")->isVisible());
}

TEST_F(DialogWidgets, IncludeFormResults) {
  RecordingBoxes boxes;
  IncludeForm form(boxes);
  PairEditorSetup setup = MakeSetup("Edit Alias", "Alias", "Directory", "DOCS", "/d/");

  QTimer::singleShot(0, [&] {
    EXPECT_EQ(form.focusWidget(), form.tokenEdit());
    form.replaceEdit()->setText("/srv/docs/");
    form.findChild<QPushButton*>("OKButton")->click();
  });
  PairEditorResult r = form.Run(setup);
  EXPECT_EQ(r.code, kEditorOk);
  EXPECT_EQ(r.first, "DOCS");
  EXPECT_EQ(r.second, "/srv/docs/");

  QTimer::singleShot(0, [&] { form.findChild<QPushButton*>("CancelButton")->click(); });
  EXPECT_EQ(form.Run(setup).code, kEditorCancel);
  QTimer::singleShot(0, [&] { form.close(); });
  EXPECT_EQ(form.Run(setup).code, kEditorCancel) << "the close box is Cancel";

  // A key that would break the file: "OK" refused with a message.
  QTimer::singleShot(0, [&] {
    form.tokenEdit()->setText("A=B");
    form.findChild<QPushButton*>("OKButton")->click();
    EXPECT_TRUE(form.isVisible());
    form.reject();
  });
  EXPECT_EQ(form.Run(setup).code, kEditorCancel);
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0], "Alias may not contain \"=\", \"[\", \";\" or a line break.");
}

TEST_F(DialogWidgets, HeaderViewerShowsTheRequestWithCredentialsMasked) {
  QPointer<HeaderForm> form = new HeaderForm(RequestSnapshot{
      .address = "127.0.0.1",
      .method = "POST",
      .request = "cgi/form",
      .version = "HTTP/1.0",
      .headers = {"Host=localhost", "Authorization=Basic YWxhZGRpbjpvcGVuc2VzYW1l",
                  "Referer=http://localhost/a&b"}});
  form->show();
  EXPECT_EQ(form->windowTitle(), "Header");
  EXPECT_FALSE(form->isModal());
  QTableWidget* list = form->headerList();
  EXPECT_EQ(list->rowCount() + 1, 8) << "the headings and seven rows";
  EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "Variable");
  EXPECT_EQ(list->horizontalHeaderItem(1)->text(), "Value");
  EXPECT_EQ(list->columnWidth(0), 130);
  EXPECT_EQ(list->columnWidth(1), 140);
  EXPECT_EQ(list->item(2, 1)->text(), "cgi/form");
  EXPECT_EQ(list->item(5, 0)->text(), "Authorization");
  EXPECT_EQ(list->item(5, 1)->text(), "Basic ********");

  EXPECT_EQ(form->menu()->actions().front()->text(), "Hello");
  form->PopUpCell(6, 1);
  EXPECT_TRUE(form->menu()->isVisible());
  EXPECT_EQ(form->menu()->actions().front()->text(), "http://localhost/a&&b");
  form->menu()->hide();

  form->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull()) << "a closed viewer is freed";
}

TEST_F(DialogWidgets, AboutBoxShowsTheVersionAndClosesWithOne) {
  AboutForm about;
  about.SetVersion(kVersionText);
  EXPECT_EQ(about.verLabel()->text(), "3.01");
  EXPECT_EQ(about.size(), QSize(418, 326));
  EXPECT_TRUE(about.windowFlags() & Qt::FramelessWindowHint);
  QTimer::singleShot(0, [&] { about.findChild<QPushButton*>("OKButton")->click(); });
  EXPECT_EQ(about.exec(), 1);
}

// The splash goes at the later of the console's first showing and the end
// of its time: shown at 2 s it waits for the timer; shown at 7 s the timer
// has passed and the showing destroys it.
TEST_F(DialogWidgets, SplashClosesAtTheLaterEvent) {
  {
    Splash splash;
    splash.ShowSplash();
    ASSERT_TRUE(splash.form());
    EXPECT_EQ(splash.form()->width(), 263);
    EXPECT_TRUE(splash.form()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(splash.timer().isActive());
    EXPECT_EQ(splash.timer().interval(), 5000);
    splash.CloseSplash();  // the console shows at 2 s
    EXPECT_TRUE(splash.form());
    splash.TimerFired();  // 5 s
    EXPECT_FALSE(splash.form());
  }
  {
    Splash splash;
    splash.ShowSplash();
    splash.TimerFired();  // 5 s
    EXPECT_TRUE(splash.form());
    EXPECT_FALSE(splash.timer().isActive());
    splash.CloseSplash();  // the console shows at 7 s
    EXPECT_FALSE(splash.form());
  }
}

TEST_F(DialogWidgets, StopDialogChoicesAndResults) {
  bool listening = true;
  StopServerForm form([&] { return listening; });
  EXPECT_EQ(form.windowTitle(), "Stop Server");
  EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(form.findChild<QPushButton*>("Button3")->isEnabled()) << "Help";
  EXPECT_EQ(form.findChild<QLabel*>("Label5")->text(), "Abort all connections?");

  struct Case {
    bool chooseStopAccepting;
    bool yes;
    int result;
  };
  for (Case c : {Case{true, true, 1}, Case{false, true, 2}, Case{true, false, -1}}) {
    QTimer::singleShot(0, [&] {
      EXPECT_TRUE(form.abortAll()->isChecked()) << "every showing starts at Abort all";
      EXPECT_TRUE(form.stopAccepting()->isEnabled());
      if (c.chooseStopAccepting) form.stopAccepting()->click();
      (c.yes ? form.yesButton() : form.noButton())->click();
    });
    EXPECT_EQ(form.exec(), c.result);
  }
  QTimer::singleShot(0, [&] { QTest::keyClick(&form, Qt::Key_Escape); });
  EXPECT_EQ(form.exec(), 0) << "Escape: taken as No";

  listening = false;
  QTimer::singleShot(0, [&] {
    EXPECT_FALSE(form.stopAccepting()->isEnabled());
    EXPECT_FALSE(form.findChild<QLabel*>("Label4")->isEnabled());
    form.yesButton()->click();
  });
  EXPECT_EQ(form.exec(), 2);
}

TEST_F(DialogWidgets, AnExceptionInEventDeliveryReachesTheHandler) {
  struct Thrower : QObject {
    bool event(QEvent* e) override {
      if (e->type() == QEvent::User) throw std::runtime_error("handler failed");
      return QObject::event(e);
    }
  } thrower;
  auto& app = static_cast<ConsoleApplication&>(test::TestApp());
  std::string caught;
  app.SetExceptionHandler([&](const std::exception& e) { caught = e.what(); });
  QEvent event(QEvent::User);
  EXPECT_FALSE(QCoreApplication::sendEvent(&thrower, &event));
  EXPECT_EQ(caught, "handler failed");
  app.SetExceptionHandler(nullptr);
}

}  // namespace
}  // namespace lark::console
