// The command-line switches: every argument longer than one character whose
// first character is "-" or "/" is looked at; its second character,
// without case, "M" turns on monitored mode and "R" marks a restart. Other
// arguments are ignored (so an absolute path starting "/m" or "/r" counts).
#pragma once

#include <span>
#include <string>

namespace lark::console {

struct Switches {
  bool monitored = false;
  bool restart = false;
};

Switches ParseSwitches(std::span<const std::string> args);

}  // namespace lark::console
