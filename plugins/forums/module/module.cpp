// Load and unload of forums.so. Loading brings up, in order, the module
// name, the page-script engine binding, the engine session pool (which
// loads the message-base engine), the database layer (this plug-in starts
// the database engine for the process), the POST slots, the server
// interface library, the access checks and the request threads. Unloading
// stops the threads first; while one still runs, the library stays mapped
// with its state for the next load.
#include "lark/module.h"

#include "forums/board_services.h"
#include "kzbind/session_pool.h"
#include "plugin_state.h"
#include "pluginlib/engine_binding.h"
#include "pluginlib/host_binding.h"
#include "pluginlib/log.h"
#include "pluginlib/module_name.h"
#include "pluginlib/module_state.h"
#include "pluginlib/post_slots.h"
#include "pluginlib/security.h"
#include "pluginlib/session_pool.h"

namespace lark::forums {
namespace {

plugin::ModuleState<PluginState> g_module;

// Sessions a library that keeps idle sessions may hold.
constexpr int kDatabaseSessions = 15;

void BringUpLayers(PluginState&) {
  plugin::InitPageEngineBinding();
  kzbind::InitEngineSessionPool();
  if (plugin::InitDatabaseLayer(1, kDatabaseSessions, plugin::IdlePolicy::kKeepIdle) != dbe::kOk)
    plugin::LogLine("The database engine did not start: pages that check access are refused");
  plugin::InitPostSlots();
  plugin::LoadHostApi();
  plugin::InitSecurity();
}

void TakeDownLayers(PluginState&) {
  plugin::ExitSecurity();
  plugin::FreeHostApi();
  plugin::FreePostSlots();
  plugin::ExitDatabaseLayer();
  kzbind::FreeEngineSessionPool();
  plugin::FreePageEngineBinding();
}

void Start(PluginState& state) {
  state.notify = plugin::HostGetServerHwnd();
  state.threads.Start();
}

}  // namespace

PluginState::PluginState() : threads(BoardServices()) {}

PluginState* CurrentState() noexcept { return g_module.Current(); }

}  // namespace lark::forums

using namespace lark;

LARK_EXPORT int LarkModuleInit(void) {
  plugin::StoreModuleName("FORUMS");
  return forums::g_module.Load(forums::BringUpLayers, forums::Start);
}

LARK_EXPORT void LarkModuleExit(void) {
  forums::g_module.Unload(
      "Message board requests still run after the stop: the message board stays loaded",
      [](forums::PluginState& state) { return state.threads.Stop(); }, forums::TakeDownLayers);
}
