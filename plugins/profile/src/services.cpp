// The real services of the profile commands.
#include "profile/services.h"

#include "pluginlib/cursor.h"
#include "pluginlib/engine_binding.h"
#include "pluginlib/host_binding.h"
#include "pluginlib/session_pool.h"

namespace lark::profile {

// Wires the engine and host functions. The tests start from this and replace single members such
// as makeFile, userInfo or insertUser.
ProfileServices DefaultServices() {
  ProfileServices s;
  s.makeFile = plugin::EngineMakeFile;
  s.acquireSlot = plugin::AcquireSessionSlot;
  s.releaseSlot = plugin::ReleaseSessionSlot;
  s.userCount = plugin::HostGetUserCnt;
  s.userInfo = plugin::HostGetUserInfo;
  s.insertUser = [](plugin::Cursor& users) { return users.InsertRecord(true); };
  // A no-op rather than empty, so by default the check in RunWithSessionSlot passes and nothing
  // happens.
  s.syncFields = [] {};
  s.threadDone = plugin::EngineThreadDone;
  return s;
}

}  // namespace lark::profile
