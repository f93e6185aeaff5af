// The plug-in's own services.
#include "filelib/services.h"

#include "pluginlib/engine_binding.h"
#include "pluginlib/host_binding.h"
#include "pluginlib/security.h"

namespace lark::filelib {

// Builds the plug-in's live FileServices. The access check passes its module, resource, action and
// both fallback results straight to plugin::CheckAccess, and file making, killSent and
// addHeaderLine are bound to the engine's and host's own functions.
FileServices RealFileServices() {
  FileServices s;
  s.checkAccess = [](const SERVERDATA* sd, std::string_view module, std::string_view resource,
                     std::string_view action, int resultIfNoRule, int resultIfNotEnforced) {
    return plugin::CheckAccess(sd, module, resource, action, resultIfNoRule, resultIfNotEnforced);
  };
  s.makeFile = &plugin::EngineMakeFile;
  s.killSent = &plugin::HostKillSent;
  s.addHeaderLine = &plugin::HostAddHeaderLine;
  return s;
}

}  // namespace lark::filelib
