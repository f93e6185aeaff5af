// The windowed server's program block.
#include "console/qt/windowed.h"

#include <pthread.h>
#include <signal.h>

#include <QMessageBox>
#include <cstdio>
#include <memory>

#include "control/console.h"
#include "control/monitored_mode.h"
#include "control/statistics_store.h"
#include "console/qt/about_form.h"
#include "console/qt/app_title.h"
#include "console/qt/console_application.h"
#include "console/qt/console_window.h"
#include "console/qt/display_choice.h"
#include "console/qt/qt_text.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "support/global.h"
#include "support/settings.h"

namespace lark::console {

std::optional<int> RunWindowed(int argc, char** argv, const std::string& programDir,
                               const std::vector<std::string>& args) {
  // SIGTERM and SIGINT reach the loop only: block them before Qt starts
  // threads of its own, which inherit the mask.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  // Qt ends the process when its platform finds no display; with offscreen
  // as the last choice it answers instead, and the server runs without a
  // window.
  DisplayChoice display;
  auto app = std::make_unique<ConsoleApplication>(argc, argv);
  if (display.NoDisplayAnswered()) {
    std::printf("No display answers at %s: running without a window.\n", display.DisplayName().c_str());
    std::fflush(stdout);
    app.reset();
    display.Withdraw();
    return std::nullopt;
  }
  QApplication::setQuitOnLastWindowClosed(false);

  // The splash first, then the title, then the windows.
  Splash splash;
  if (settings::ReadFlag(HttpServIni(), settings::kSplashScreen)) splash.ShowSplash();
  SetApplicationTitle("Larkspire (Stopped)");

  platform::EventLoop loop;
  StatisticsStore stats(programDir);
  ConsoleWindow window(HttpServIni(), MimeIni());
  Console::Options options;
  options.programDir = programDir;
  Console con(loop, platform::SteadyClock::Instance(), HttpServIni(), MimeIni(), window, window, options);
  con.SetStatistics(&stats);
  window.SetStatistics(&stats);
  window.Attach(con, loop);
  window.SetSplash(&splash);
  app->SetExceptionHandler([&window](const std::exception& e) { window.HandleException(e); });
  loop.SetMessageHandler([&con](uint32_t msg, uintptr_t w, intptr_t l) { con.HandleMessage(msg, w, l); });
  loop.WatchSignals({SIGTERM, SIGINT}, [&con](int) { con.ExitCommand(); });

  con.Create(args);
  if (con.Monitored()) InstallMonitoredMode();
  window.Created();
  window.ShowAsPlaced();
  if (!con.Terminated()) app->exec();
  return con.ExitCode();
}

void ShowStartRefusal(int argc, char** argv, const std::string& text) {
  DisplayChoice display;
  ConsoleApplication app(argc, argv);
  if (display.NoDisplayAnswered() || QGuiApplication::platformName() == "offscreen") return;
  SetApplicationTitle("Larkspire");
  QMessageBox::critical(nullptr, ApplicationTitle(), ToQ(text));
}

}  // namespace lark::console
