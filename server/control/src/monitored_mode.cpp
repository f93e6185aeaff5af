// Monitored mode's fatal-error handlers.
#include "control/monitored_mode.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <exception>
#include <string>

namespace lark::console {
namespace {

void WriteErr(const char* text) {
  size_t len = ::strlen(text);
  // write(2) may write part of the text, so the loop continues from where it stopped; an error or
  // a zero-byte write ends it.
  while (len > 0) {
    ssize_t n = ::write(STDERR_FILENO, text, len);
    if (n <= 0) return;
    text += n;
    len -= static_cast<size_t>(n);
  }
}

void OnSignal(int sig) {
  // Async-signal-safe: fixed texts and write(2) only.
  WriteErr("Monitored mode: fatal signal ");
  // Signals other than the five installed ones print "?".
  const char* name = sig == SIGSEGV ? "SIGSEGV" : sig == SIGBUS ? "SIGBUS" : sig == SIGFPE ? "SIGFPE"
                   : sig == SIGILL ? "SIGILL" : sig == SIGABRT ? "SIGABRT" : "?";
  WriteErr(name);
  WriteErr("\n");
  ::_exit(0);
}

void OnTerminate() {
  std::string reason = "uncaught exception";
  // Inside a handler the active exception is rethrown to read its text. With none active the
  // reason is "terminate called".
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      reason += ": ";
      reason += ex.what();
    } catch (...) {
    }
  } else {
    reason = "terminate called";
  }
  MonitoredFatal(reason);
}

}  // namespace

void MonitoredFatal(std::string_view reason) {
  std::string line = "Monitored mode: " + std::string(reason) + "\n";
  // _exit skips destructors and atexit handlers, so nothing else runs after the line, and the
  // status is 0.
  WriteErr(line.c_str());
  ::_exit(0);
}

void InstallMonitoredMode() {
  std::set_terminate(OnTerminate);
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  // SA_RESETHAND puts the default action back on entry, so the same signal raised again inside the
  // handler ends the process.
  sa.sa_flags = SA_RESETHAND;
  // The signal mask is empty, so other signals are not blocked while a handler runs.
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace lark::console
