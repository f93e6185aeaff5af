// Changes stored while an engine call met an I/O failure.
#include "kzbind/stored_change.h"

#include <string>

#include "pluginlib/log.h"

namespace lark::kzbind {

bool ChangeWatch::StoredClean(std::string_view change) const {
  if (!FailureMet()) return true;
  plugin::LogLine(std::string(change) +
                  " was stored, but a write of the engine's files failed on the way (it may not all have reached "
                  "the disk): answered 500");
  return false;
}

}  // namespace lark::kzbind
