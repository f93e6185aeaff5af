// Monitored mode: every fatal error (an uncaught exception, a crash signal)
// writes one line with its reason to standard error and ends the process at
// once with exit status 0, so a supervisor can start it again with "-M -R".
#pragma once

#include <string_view>

namespace lark::console {

// Installs the terminate handler and the handlers of SIGSEGV, SIGBUS,
// SIGFPE, SIGILL and SIGABRT.
void InstallMonitoredMode();

// Writes "Monitored mode: <reason>" to standard error and ends the process
// with status 0.
[[noreturn]] void MonitoredFatal(std::string_view reason);

}  // namespace lark::console
