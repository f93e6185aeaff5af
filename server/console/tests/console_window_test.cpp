// The console window over a real console and engine, on Qt's offscreen
// platform: captions, the log, the connection rows, the stop dialog's
// choices, serving while dialogs are open, a deferred Exit, the timers and
// the window's placement.
#include "console/qt/console_window.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "console/qt/header_form.h"
#include "console/qt/loop_driver.h"
#include "console/qt/settings_form.h"
#include "console/qt/stop_server_form.h"
#include "platform/unique_fd.h"
#include "qt_test_app.h"
#include "temp_dir.h"

namespace lark::console {
namespace {

using lark::test::WriteFile;

int FreePort() {
  platform::UniqueFd s(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

// A client on its own thread: sends `request`, then reads until the server
// closes (or, with keepOpen, leaves the connection open).
class Client {
 public:
  Client(int port, std::string request, bool keepOpen = false) {
    thread_ = std::thread([=, this] {
      fd_ = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM, 0));
      timeval tv{5, 0};
      ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        done_ = true;
        return;
      }
      ::send(fd_.get(), request.data(), request.size(), MSG_NOSIGNAL);
      sent_ = true;
      if (keepOpen) return;
      char buf[4096];
      for (ssize_t n; (n = ::recv(fd_.get(), buf, sizeof buf, 0)) > 0;) reply_.append(buf, static_cast<size_t>(n));
      done_ = true;
    });
  }
  ~Client() {
    if (thread_.joinable()) thread_.join();
  }
  bool Done() const { return done_; }
  bool Sent() const { return sent_; }
  std::string Reply() {
    if (thread_.joinable()) thread_.join();
    return reply_;
  }
  void Close() {
    if (thread_.joinable()) thread_.join();
    fd_.reset();
  }

 private:
  std::thread thread_;
  platform::UniqueFd fd_;
  std::string reply_;
  std::atomic<bool> done_{false};
  std::atomic<bool> sent_{false};
};

struct CountingStats : Statistics {
  int loads = 0, samples = 0, writes = 0;
  // Runs inside the engine's handling of a request.
  std::function<void()> onHit;
  void Load() override { ++loads; }
  void Sample(int32_t, std::span<const int32_t>) override { ++samples; }
  bool Write(std::string&) override {
    ++writes;
    return true;
  }
  void CountHit(int, bool) override {
    if (onHit) onHit();
  }
};

class ConsoleWindowTest : public ::testing::Test, test::WithApp {
 protected:
  void SetUp() override {
    port = FreePort();
    lark::test::MakeDirs(dir / "www");
    WriteFile(dir / "www/index.htm", "<html>hello</html>");
    WriteFile(dir / "HTTPSERV.INI", "[Network]\nAddress=127.0.0.1\nPort=" + std::to_string(port) +
                                        "\nMaxSockets=4\n\n[Directories]\nHomeDir=" + dir.path() +
                                        "/www/\nTempDir=" + dir.path() + "/tmp/\nMapsDir=" + dir.path() +
                                        "/maps/\n\n[General]\nStartServer=0\n");
  }
  void TearDown() override {
    con.reset();
    window.reset();
  }
  void Make(const platform::Clock& clock = platform::SteadyClock::Instance()) {
    loop = std::make_unique<platform::EventLoop>(clock.IsSystem() ? nullptr : &clock);
    window = std::make_unique<ConsoleWindow>(http, mime);
    Console::Options o;
    o.programDir = dir.path() + "/";
    o.publishMessageHandle = false;
    o.timeOfDay = [] { return std::string("12:00:00"); };
    con = std::make_unique<Console>(*loop, clock, http, mime, *window, *window, o);
    con->SetStatistics(&stats);
    window->Attach(*con, *loop);
    loop->SetMessageHandler([this](uint32_t m, uintptr_t w, intptr_t l) { con->HandleMessage(m, w, l); });
    con->Create({});
    window->Created();
  }
  // Waits, serving, until `ready` holds.
  template <typename F>
  bool ServeUntil(F ready, int ms = 5000) {
    return QTest::qWaitFor(ready, ms);
  }
  std::string LastLogLine() const {
    return window->memo()->document()->lastBlock().text().toStdString();
  }
  QString Cell(int row, int column) const {
    const QTableWidgetItem* item = window->connectionList()->item(row, column);
    return item ? item->text() : QString();
  }
  // Clicks through the stop dialog once it is up.
  void AnswerStopDialog(bool stopAccepting, bool yes) {
    QTimer::singleShot(0, [=, this] {
      StopServerForm* f = window->stopForm();
      EXPECT_TRUE(f->abortAll()->isChecked());
      if (stopAccepting) f->stopAccepting()->click();
      (yes ? f->yesButton() : f->noButton())->click();
    });
  }

  int port = 0;
  lark::test::TempDir dir;
  platform::IniFile http{dir / "HTTPSERV.INI"};
  platform::IniFile mime{dir / "MIME.INI"};
  CountingStats stats;
  platform::ManualClock manualClock{1000};
  std::unique_ptr<platform::EventLoop> loop;
  std::unique_ptr<ConsoleWindow> window;
  std::unique_ptr<Console> con;
};

TEST_F(ConsoleWindowTest, PagesMenusAndToolBar) {
  Make();
  window->show();
  EXPECT_EQ(window->windowTitle(), "Larkspire (Stopped)");
  ASSERT_EQ(window->tabSet()->count(), 5);
  const char* pages[] = {"Log", "Connection List", "Applications", "Stats", "Resources"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(window->tabSet()->tabText(i), pages[i]);
  window->tabSet()->setCurrentIndex(3);
  EXPECT_EQ(window->notebook()->currentIndex(), 3);

  EXPECT_EQ(window->connectionList()->rowCount() + 1, 5) << "MaxSockets + 1 rows with the headings";
  EXPECT_EQ(window->connectionList()->item(3, 0)->text(), "4");
  EXPECT_EQ(window->connectionList()->horizontalHeaderItem(4)->text(), "Completed");
  EXPECT_EQ(window->dllList()->rowCount() + 1, 25);
  EXPECT_EQ(window->dllList()->horizontalHeaderItem(1)->text(), "Name");

  const std::pair<const char*, const char*> hints[] = {
      {"StartButton", "Start Server"}, {"StopButton", "Stop Server"}, {"SettingsButton", "Settings"}, {"AboutButton", ""}};
  for (auto [name, hint] : hints) {
    auto* a = window->findChild<QAction*>(name);
    ASSERT_NE(a, nullptr) << name;
    EXPECT_EQ(a->toolTip(), hint) << name;
  }
  EXPECT_EQ(window->serverStatusAction()->text(), "Start");
  for (auto [name, caption] : {std::pair{"ClearLog1", "Clear Log Window"}, {"CycleLogFile", "Cycle Log File"},
                               {"Preferences1", "&Properties..."}, {"AboutMenu", "&About..."}, {"ExitMenu", "E&xit"}})
    EXPECT_EQ(window->findChild<QAction*>(name)->text(), caption);
  EXPECT_EQ(window->findChild<QAction*>("UnloadDLL")->text(), "Unload");
  EXPECT_EQ(window->acceptedLabel()->text(), "0");
  EXPECT_EQ(window->findChild<QLabel*>("Value0")->text(), "None") << "until the first 60-second tick";
  EXPECT_EQ(LastLogLine(), "Running");
}

TEST_F(ConsoleWindowTest, CaptionsLogAndConnectionRowsOverARequest) {
  Make();
  window->show();
  EXPECT_EQ(window->windowTitle(), "Larkspire (Stopped)");
  window->StartCommand();
  ASSERT_TRUE(con->Engine().Listening());
  EXPECT_EQ(window->windowTitle(), "Larkspire (0)");
  EXPECT_EQ(window->serverStatusAction()->text(), "Stop");

  // A request whose head is not complete yet: the row shows its address.
  Client open(port, "GET /index.htm HTTP/1.0\r\nHost: x\r\nAuthorization: Basic bGFyazpzZWNyZXQ=\r\nAccept: */*\r\n",
              true);
  ASSERT_TRUE(ServeUntil([&] { return Cell(0, 1) == "127.0.0.1" && con->Engine().Request(1).headers.size() == 3; }));
  // The caption is counted at the end of the loop's pass; a row can reach the
  // window earlier, when the pass lets the window draw.
  EXPECT_TRUE(ServeUntil([&] { return window->windowTitle() == "Larkspire (1)"; })) << window->windowTitle().toStdString();
  // Qt appends the application display name, once one is set, to the title
  // it hands the window system; the caption alone must reach it.
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
  EXPECT_EQ(window->acceptedLabel()->text(), "1");
  EXPECT_NE(LastLogLine().find("[1,127.0.0.1,12:00:00] "), std::string::npos) << LastLogLine();

  // Its header viewer: the three lines so far, eight rows, credentials masked.
  window->OpenHeaderViewer(0);
  auto* viewer = window->findChild<HeaderForm*>();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->headerList()->rowCount() + 1, 8);
  EXPECT_EQ(viewer->headerList()->item(5, 0)->text(), "Authorization");
  EXPECT_EQ(viewer->headerList()->item(5, 1)->text(), "Basic ********");
  viewer->close();
  window->OpenHeaderViewer(2);  // an empty row opens nothing
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window->findChild<HeaderForm*>(), nullptr);

  // A whole request: its row is cleared again when it closes, and the log
  // shows its lines in order.
  Client full(port, "GET /index.htm HTTP/1.0\r\n\r\n");
  ASSERT_TRUE(ServeUntil([&] { return full.Done() && Cell(1, 1).isEmpty(); }));
  EXPECT_NE(full.Reply().find("HTTP/1.0 "), std::string::npos);
  EXPECT_EQ(Cell(1, 2), "");
  EXPECT_EQ(Cell(1, 3), "");
  ASSERT_TRUE(ServeUntil([&] { return LastLogLine().find("[2,") == 0 && LastLogLine().find("Done") != std::string::npos; }));
  const std::string log = window->memo()->toPlainText().toStdString();
  const std::size_t request = log.find("[2,127.0.0.1,12:00:00] GET /index.htm HTTP/1.0");
  const std::size_t returned = log.find("[2,127.0.0.1,12:00:00] Returned: ");
  ASSERT_NE(request, std::string::npos) << log;
  EXPECT_LT(request, returned) << log;
  open.Close();
  ASSERT_TRUE(ServeUntil([&] { return Cell(0, 1).isEmpty(); })) << "cleared when the peer closes";
}

TEST_F(ConsoleWindowTest, LogHoldsTheLast96LinesWithoutATrailingNul) {
  Make();
  for (int i = 0; i < 200; ++i) con->ScreenLog("line " + std::to_string(i));
  QPlainTextEdit* memo = window->memo();
  EXPECT_EQ(LastLogLine(), "Running") << "shown at the next flush, at most 100 ms later";
  window->Flush();
  EXPECT_EQ(memo->blockCount(), 96);
  EXPECT_EQ(memo->document()->firstBlock().text(), "line 104");
  EXPECT_EQ(LastLogLine(), "line 199");
  con->ScreenLog(std::string("ends in NUL\0", 12));
  ASSERT_TRUE(ServeUntil([&] { return LastLogLine() == "ends in NUL"; }, 1000));
  window->ClearLogCommand();
  EXPECT_TRUE(memo->toPlainText().isEmpty());
}

TEST_F(ConsoleWindowTest, ApplicationsPageShowsLoadedPluginsAndUnloadsThem) {
  std::filesystem::copy_file(std::string(TEST_PLUGIN_DIR) + "/testpage.so", dir / "testpage.so");
  std::error_code ec;
  std::filesystem::create_symlink(std::string(LARK_BIN_DIR) + "/hostapi.so", dir / "hostapi.so", ec);
  ::setenv("LARK_PROGRAM_DIR", dir.path().c_str(), 1);
  Make();
  window->show();
  window->StartCommand();
  ASSERT_TRUE(con->Engine().Listening());
  auto dll = [&](int row, int column) {
    const QTableWidgetItem* item = window->dllList()->item(row, column);
    return item ? item->text() : QString();
  };
  Client page(port, "GET /$TESTPAGE.x HTTP/1.0\r\n\r\n");
  ASSERT_TRUE(ServeUntil([&] { return page.Done() && dll(0, 3) == "1"; }));
  EXPECT_EQ(dll(0, 1), "TESTPAGE.DLL");
  EXPECT_EQ(dll(0, 2), "0") << "no call in progress";
  EXPECT_EQ(dll(1, 1), "");

  // "Unload" from the popup, confirmed: the entry empties.
  window->dllList()->setCurrentCell(0, 1);
  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Unload TESTPAGE.DLL?");
    box->button(QMessageBox::Yes)->click();
  });
  window->UnloadCommand();
  ASSERT_TRUE(ServeUntil([&] { return dll(0, 1).isEmpty(); }));
  ::unsetenv("LARK_PROGRAM_DIR");
}

TEST_F(ConsoleWindowTest, CompletedCellIsRewrittenOnlyWhenThePercentageChanges) {
  Make();
  window->StartCommand();
  int writes = 0;
  QObject::connect(window->connectionList(), &QTableWidget::itemChanged, [&](QTableWidgetItem* item) {
    if (item->row() == 0 && item->column() == 4) ++writes;
  });
  con->ShowConnectionRow(1, "127.0.0.1", 1, "index.htm");
  window->Flush();
  EXPECT_EQ(Cell(0, 4), "  0%");
  const int first = writes;
  con->ShowSentPercent(1);
  window->Flush();
  EXPECT_EQ(writes, first);
  con->Engine().Sockets().Slot(1).percent = 57;
  con->ShowSentPercent(1);
  window->Flush();
  EXPECT_EQ(Cell(0, 4), " 57%");
  EXPECT_EQ(writes, first + 1);
  con->ShowSentPercent(1);
  window->Flush();
  EXPECT_EQ(writes, first + 1);
}

TEST_F(ConsoleWindowTest, StopWithEachOfItsThreeChoices) {
  Make();
  window->StartCommand();
  AnswerStopDialog(false, false);  // No
  window->StopCommand();
  EXPECT_TRUE(con->Engine().Listening());
  EXPECT_EQ(window->windowTitle(), "Larkspire (0)");

  AnswerStopDialog(true, true);  // stop accepting new connections
  window->StopCommand();
  EXPECT_FALSE(con->Engine().Listening());
  EXPECT_EQ(window->windowTitle(), "Larkspire (Stopped)");
  EXPECT_EQ(window->serverStatusAction()->text(), "Start");

  window->ServerMenuCommand();  // starts again
  ASSERT_TRUE(con->Engine().Listening());
  AnswerStopDialog(false, true);  // abort all connections
  window->ServerMenuCommand();
  EXPECT_FALSE(con->Engine().Listening());
  EXPECT_EQ(window->windowTitle(), "Larkspire (Stopped)");
}

TEST_F(ConsoleWindowTest, ServesWhileDialogsAreOpen) {
  Make();
  window->StartCommand();
  ASSERT_TRUE(con->Engine().Listening());
  // Opens the dialog, has a request served meanwhile, then closes it.
  auto serveDuring = [&](const char* what, std::function<void()> open, std::function<void(QWidget*)> close) {
    SCOPED_TRACE(what);
    bool served = false;
    QTimer::singleShot(0, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      EXPECT_NE(modal, nullptr);
      Client c(port, "GET /index.htm HTTP/1.0\r\n\r\n");
      served = ServeUntil([&] { return c.Done(); }) && c.Reply().find("HTTP/1.0 ") == 0;
      if (modal) close(modal);
    });
    open();
    EXPECT_TRUE(served);
  };
  serveDuring("settings", [&] { window->SettingsCommand(); },
              [](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
  serveDuring("stop dialog", [&] { window->StopCommand(); },
              [&](QWidget*) { window->stopForm()->noButton()->click(); });
  serveDuring("message box", [&] { window->messageBoxes().Info("Look"); },
              [](QWidget* w) { static_cast<QMessageBox*>(w)->accept(); });
  EXPECT_TRUE(con->Engine().Listening());
}

TEST_F(ConsoleWindowTest, AnExitAskedInsideThePumpTakesEffectOnceAtTheEndOfTheEvent) {
  Make();
  window->show();
  window->StartCommand();
  ASSERT_TRUE(con->Engine().Listening());
  const int writesBefore = stats.writes;
  bool askedInside = false, pendingSeen = false, doneBeforeEventEnd = true;
  // While the engine handles the request, a Qt event of the pump asks Exit.
  stats.onHit = [&] {
    if (askedInside) return;
    askedInside = true;
    QTimer::singleShot(0, [&] {
      EXPECT_EQ(con->PumpDepth(), 1) << "inside the pump";
      window->ExitCommand();
      window->SettingsCommand();  // queued, and dropped by the exit
      pendingSeen = con->ExitPending();
      doneBeforeEventEnd = con->Terminated();
    });
  };
  Client c(port, "GET /index.htm HTTP/1.0\r\n\r\n");
  ASSERT_TRUE(ServeUntil([&] { return con->Terminated(); }));
  EXPECT_TRUE(askedInside);
  EXPECT_TRUE(pendingSeen);
  EXPECT_FALSE(doneBeforeEventEnd);
  EXPECT_EQ(stats.writes, writesBefore + 1) << "the statistics are written once";
  EXPECT_FALSE(con->Engine().Listening());
  EXPECT_FALSE(window->settingsForm()->isVisible());
  window->ExitCommand();  // again: nothing more
  EXPECT_EQ(stats.writes, writesBefore + 1);
}

TEST_F(ConsoleWindowTest, TheSampleTimerFiresThroughTheWindowsLoop) {
  Make();
  window->show();
  window->StartCommand();
  EXPECT_TRUE(ServeUntil([&] { return stats.samples >= 1; }, 3000)) << "500 ms timer";
}

TEST_F(ConsoleWindowTest, TheMinuteTimerFillsTheResourcesPage) {
  Make(manualClock);
  window->show();
  EXPECT_EQ(window->findChild<QLabel*>("Value3")->text(), "None");
  manualClock.Advance(60000);
  loop->FireDueTimers();
  EXPECT_NE(window->findChild<QLabel*>("Value0")->text(), "None");
  EXPECT_EQ(window->findChild<QLabel*>("Value3")->text().toInt() >= 0, true);
}

TEST_F(ConsoleWindowTest, AStartAfterRaisingMaxSocketsShowsEverySlot) {
  Make();
  EXPECT_EQ(window->connectionList()->rowCount(), 4);
  http.WriteInteger("Network", "MaxSockets", 9);
  window->StartCommand();
  ASSERT_EQ(window->connectionList()->rowCount(), 9);
  EXPECT_EQ(window->connectionList()->item(8, 0)->text(), "9");
}

TEST_F(ConsoleWindowTest, ExitStoresThePlacementOnlyInTheNormalState) {
  Make();
  window->ShowAsPlaced();
  window->tabSet()->setCurrentIndex(4);
  window->move(40, 50);
  window->resize(600, 420);
  window->ExitCommand();
  EXPECT_TRUE(con->Terminated());
  EXPECT_EQ(http.ReadInteger("General", "WindowX", 0), 40);
  EXPECT_EQ(http.ReadInteger("General", "WindowY", 0), 50);
  EXPECT_EQ(http.ReadInteger("General", "WindowWidth", 0), 600);
  EXPECT_EQ(http.ReadInteger("General", "WindowHeight", 0), 420);
  EXPECT_EQ(http.ReadInteger("General", "Tab", 0), 4);
  EXPECT_FALSE(http.Get("General", "WindowState"));

  // The same placement comes back, and a maximized window stores nothing.
  con.reset();
  window.reset();
  Make();
  window->ShowAsPlaced();
  EXPECT_EQ(window->pos(), QPoint(40, 50));
  EXPECT_EQ(window->size(), QSize(600, 420));
  EXPECT_EQ(window->notebook()->currentIndex(), 4);
  window->showMaximized();
  window->tabSet()->setCurrentIndex(1);
  window->ExitCommand();
  EXPECT_EQ(http.ReadInteger("General", "WindowWidth", 0), 600);
  EXPECT_EQ(http.ReadInteger("General", "Tab", 0), 1);
  EXPECT_FALSE(http.Get("General", "WindowState"));
}

TEST_F(ConsoleWindowTest, WithoutAStoredSizeEveryHeadingAndAWholeLogLineShow) {
  Make();
  window->show();
  QCoreApplication::processEvents();
  EXPECT_GE(window->width(), 435);
  EXPECT_GE(window->height(), 300);
  const std::pair<int, QTableWidget*> grids[] = {{1, window->connectionList()}, {2, window->dllList()}};
  for (const auto& [page, grid] : grids) {
    window->tabSet()->setCurrentIndex(page);
    QCoreApplication::processEvents();
    QHeaderView* header = grid->horizontalHeader();
    for (int c = 0; c < grid->columnCount(); ++c) {
      const QString text = grid->horizontalHeaderItem(c)->text();
      EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(text)) << text.toStdString();
      EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c), header->viewport()->width())
          << grid->objectName().toStdString() << " " << text.toStdString();
    }
  }
  window->tabSet()->setCurrentIndex(0);
  QCoreApplication::processEvents();
  EXPECT_LE(window->memo()->fontMetrics().horizontalAdvance(ConsoleWindow::kLongLogLine),
            window->memo()->viewport()->width());

  // A stored size is used as it stands.
  http.WriteInteger("General", "WindowWidth", 440);
  http.WriteInteger("General", "WindowHeight", 310);
  con.reset();
  window.reset();
  Make();
  EXPECT_EQ(window->size(), QSize(440, 310));
}

TEST_F(ConsoleWindowTest, ClosingTheWindowRunsExit) {
  Make();
  window->show();
  window->close();
  EXPECT_TRUE(con->Terminated());
  EXPECT_EQ(stats.writes, 1);
}

}  // namespace
}  // namespace lark::console
