// The plug-in's own services.
#include "filelib/services.h"

#include "pluginlib/engine_binding.h"
#include "pluginlib/host_binding.h"
#include "pluginlib/security.h"

namespace lark::filelib {

FileServices RealFileServices() {
  FileServices s;
  s.checkAccess = &plugin::CheckAccess;
  s.makeFile = &plugin::EngineMakeFile;
  s.killSent = &plugin::HostKillSent;
  return s;
}

}  // namespace lark::filelib
