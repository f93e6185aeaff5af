// lark: the server program. Started in its program folder (or the folder
// LARK_PROGRAM_DIR names), it reads HTTPSERV.INI, runs the Start command when
// [General] StartServer is on, and serves until the Exit command (SIGTERM or
// SIGINT). With a display it shows the console window; without one (or
// when none answers) the on-screen log goes to standard output.
//
// One server serves an instance (its program folder): a start on a folder
// that another lark holds is refused before anything is written, with the
// folder and that server's process id on standard error (and, on a
// display, in a message box), and ends with status 1.
//
// Switches: -M (or /M) monitored mode, -R (or /R) a restart by a supervisor;
// any other argument prints the usage and ends with status 2.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "console/qt/windowed.h"
#include "control/console.h"
#include "control/headless_view.h"
#include "control/monitored_mode.h"
#include "control/statistics_store.h"
#include "control/switches.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/instance_lock.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "support/counting_alloc.h"
#include "support/global.h"

int main(int argc, char** argv) {
  using namespace lark;
  std::vector<std::string> args(argv + 1, argv + argc);
  // An argument the program does not take ends it before anything is read
  // or written.
  if (const auto refused = console::ParseSwitches(args).refused) {
    if (*refused != "--help") std::fprintf(stderr, "lark: unknown argument \"%s\"\n", refused->c_str());
    std::fputs(std::string(console::kUsage).c_str(), stderr);
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const std::string programDir = ProgramFolder();
  if (!platform::EnterFolder(programDir)) {
    std::fprintf(stderr, "lark: cannot enter the program folder %s\n", programDir.c_str());
    return 1;
  }
  // Before any file of the instance is touched; held until the process ends.
  const platform::InstanceLock instance(programDir);
  if (!instance.Held()) {
    const std::string text =
        instance.Holder() > 0
            ? "The instance " + programDir + " is served by process " + std::to_string(instance.Holder()) +
                  ": this server does not start."
            : "The instance " + programDir + " cannot be locked (" + instance.File() + ": " + instance.Error() +
                  "): this server does not start.";
    std::fprintf(stderr, "lark: %s\n", text.c_str());
    if (console::WantWindow()) console::ShowStartRefusal(argc, argv, text);
    return 1;
  }
  if (!instance.Note().empty()) std::fprintf(stderr, "lark: %s\n", instance.Note().c_str());
  // The server thread runs on the first processor it may use among 0..15.
  if (auto cpus = platform::ProcessCpus(); !cpus.empty() && cpus.front() < 16) platform::PinThreadToCpu(0);
  mem::SetAllocatorName("Larkspire");
  if (console::WantWindow()) {
    if (auto status = console::RunWindowed(argc, argv, programDir, args)) return *status;
  }

  platform::EventLoop loop;
  console::HeadlessView view([&loop] { loop.Quit(); });
  console::Console::Options options;
  options.programDir = programDir;
  console::StatisticsStore stats(programDir);
  console::Console con(loop, platform::SteadyClock::Instance(), HttpServIni(), MimeIni(), view, view, options);
  con.SetStatistics(&stats);
  loop.SetMessageHandler([&con](uint32_t msg, uintptr_t w, intptr_t l) { con.HandleMessage(msg, w, l); });
  loop.WatchSignals({SIGTERM, SIGINT}, [&con](int) { con.ExitCommand(); });

  con.Create(args);
  if (con.Monitored()) console::InstallMonitoredMode();
  con.FirstShow();
  view.Flush();
  if (view.AddressMissing()) {
    con.SetExitCode(1);
    con.ExitCommand();
    return con.ExitCode();
  }
  if (!con.Engine().Listening() && !con.Terminated()) {
    // Without a display nobody could start the server later.
    std::fprintf(stderr, "lark: the server is not running; see the log above\n");
    con.SetExitCode(1);
    con.ExitCommand();
    return con.ExitCode();
  }
  while (!loop.QuitRequested()) {
    try {
      loop.RunOnce(-1);
    } catch (const std::exception& e) {
      if (con.Monitored()) {
        view.Flush();
        console::MonitoredFatal(std::string("exception: ") + e.what());
      }
      con.ScreenLog(std::string("Exception: ") + e.what());
    }
    // The on-screen log of the pass in one write.
    view.Flush();
  }
  return con.ExitCode();
}
