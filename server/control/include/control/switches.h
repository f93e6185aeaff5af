// The command-line switches: every argument longer than one character whose
// first character is "-" or "/" is looked at; its second character,
// without case, "M" turns on monitored mode and "R" marks a restart (so an
// absolute path starting "/m" or "/r" counts). Any other argument is one
// the program does not take: it prints kUsage and ends with status 2 before
// it reads or writes anything ("--help" asks for just that).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lark::console {

struct Switches {
  bool monitored = false;
  bool restart = false;
  // The first argument that is not a switch.
  std::optional<std::string> refused;
};

Switches ParseSwitches(std::span<const std::string> args);

inline constexpr std::string_view kUsage =
    "Usage: lark [-M] [-R]\n"
    "  -M  monitored mode: a fatal error ends the program with status 0\n"
    "  -R  a restart by a supervisor: [Network] ResetCount counts it\n"
    "\"/\" may stand for \"-\", in either case. The program folder (HTTPSERV.INI,\n"
    "MIME.INI, the libraries) is LARK_PROGRAM_DIR, else the folder of lark.\n";

}  // namespace lark::console
