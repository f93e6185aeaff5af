// The stop dialog's result mapping and the realm name list.
#include "console/model/small_dialogs.h"

#include <algorithm>

#include "platform/registry.h"
#include "support/text.h"

namespace lark::console {

// Maps the stop dialog's exit code to an action: only kStopAccepting and kStopAbortAll act, while
// kStopNo, the 0 that Escape gives and any other value all give None.
StopAction StopActionFor(int dialogResult) {
  switch (dialogResult) {
    case kStopAccepting: return StopAction::StopAccepting;
    case kStopAbortAll: return StopAction::AbortAll;
    default: return StopAction::None;
  }
}

std::vector<std::string> LoadRealmNames() {
  platform::RegistryKey key(platform::kRealmsKey);
  key.Create();
  std::vector<std::string> names = key.Subkeys();
  // Names are compared uppercased; names equal without case fall back to a byte comparison, so
  // "ABC" sorts before "abc" and their order is fixed.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string ua = UpperAscii(a), ub = UpperAscii(b);
    return ua != ub ? ua < ub : a < b;
  });
  return names;
}

}  // namespace lark::console
