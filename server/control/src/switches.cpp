// Command-line switches.
#include "control/switches.h"

namespace lark::console {

Switches ParseSwitches(std::span<const std::string> args) {
  Switches s;
  for (const std::string& a : args) {
    if (a.size() < 2 || (a[0] != '-' && a[0] != '/')) continue;
    char c = a[1];
    if (c == 'm' || c == 'M') s.monitored = true;
    if (c == 'r' || c == 'R') s.restart = true;
  }
  return s;
}

}  // namespace lark::console
