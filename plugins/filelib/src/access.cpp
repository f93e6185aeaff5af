// Access checks and exact directory opens.
#include "filelib/access.h"

#include "filelib/list_walk.h"
#include "kzbind/engine_calls.h"
#include "pluginlib/ascii.h"

namespace lark::filelib {
namespace {

// Every access rule of the library is checked under this module name.
constexpr std::string_view kModule = "FILELIB";

}  // namespace

std::string UpperText(std::string_view text) {
  std::string out(text);
  // Rule names and directory list look-ups both go by the upper-cased name.
  for (char& c : out) c = plugin::UpperChar(c);
  return out;
}

bool IsFileAdmin(const FileServices& services, const SERVERDATA* sd) {
  // No rule and an unenforced check both answer 0, so only a rule that grants ADMINISTRATOR makes
  // an administrator; with no checkAccess nobody is one.
  return services.checkAccess && services.checkAccess(sd, kModule, "ADMINISTRATOR", "", 0, 0) != 0;
}

bool CheckDirAccess(const FileServices& services, const SERVERDATA* sd, std::string_view directory,
                    AccessMode mode) {
  const std::string name = UpperText(directory);
  const std::string_view action = mode == AccessMode::kWrite ? "WRITE" : "READ";
  // With no rule the directory is refused; with checks not enforced it is allowed. An
  // administrator passes either way.
  if (services.checkAccess && services.checkAccess(sd, kModule, name, action, 0, 1) != 0) return true;
  return IsFileAdmin(services, sd);
}

bool IsKnownDirectory(kzbind::EngineSession& s, std::string_view name) {
  // An empty name, or one longer than a list name, is refused before the engine is asked.
  if (name.empty() || name.size() > kzbind::kListNameMax) return false;
  return kzbind::GetRamIndex(s, UpperText(name), kDirectoryRamList) > 0;
}

bool OpenExactDir(kzbind::EngineSession& s, std::string_view name, bool descriptions) {
  // Only a name found in the directory list is handed to OpenDirByName.
  return IsKnownDirectory(s, name) && kzbind::OpenDirByName(s, name, descriptions) != 0;
}

}  // namespace lark::filelib
