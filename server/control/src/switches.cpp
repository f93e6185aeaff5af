// Command-line switches.
#include "control/switches.h"

namespace lark::console {

Switches ParseSwitches(std::span<const std::string> args) {
  Switches s;
  for (const std::string& a : args) {
    // The switch letter is the second character, only for arguments of at least two characters
    // starting "-" or "/". "--help" gives '-', so it is refused, and "/root" gives 'r', a restart.
    const char c = a.size() >= 2 && (a[0] == '-' || a[0] == '/') ? a[1] : '\0';
    if (c == 'm' || c == 'M') s.monitored = true;
    else if (c == 'r' || c == 'R') s.restart = true;
    else if (!s.refused) s.refused = a;
  }
  return s;
}

}  // namespace lark::console
