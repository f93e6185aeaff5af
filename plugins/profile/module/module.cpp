// Load and unload of profile.so: the module name, the database layer (on
// the engine another component started, idle sessions kept), the security
// hooks, the bindings to the page-script engine and the server interface
// library, the POST slots and the request pool. Unloading waits for every
// request thread; while one still runs, the library stays mapped with its
// state (and its layers) for the next load.
#include "lark/module.h"
#include "plugin_state.h"
#include "pluginlib/engine_binding.h"
#include "pluginlib/host_binding.h"
#include "pluginlib/module_name.h"
#include "pluginlib/module_state.h"
#include "pluginlib/one_off_request.h"
#include "pluginlib/post_slots.h"
#include "pluginlib/security.h"
#include "pluginlib/session_pool.h"

namespace lark::profile {
namespace {

plugin::ModuleState<PluginState> g_module;

constexpr int kSessionLimit = 15;

void BringUp(PluginState&) {
  plugin::StoreModuleName("Profile");
  plugin::InitDatabaseLayer(0, kSessionLimit, plugin::IdlePolicy::kKeepIdle);
  plugin::InitSecurity();
  plugin::InitPageEngineBinding();
  plugin::InitPostSlots();
  plugin::LoadHostApi();
}

void TakeDown(PluginState&) {
  plugin::FreePostSlots();
  plugin::FreeHostApi();
  plugin::FreePageEngineBinding();
  plugin::ExitSecurity();
  plugin::ExitDatabaseLayer();
}

}  // namespace

PluginState::PluginState() : pool(plugin::OneOffPoolOptions()), services(DefaultServices()) {
  services.syncFields = [this] { sync.Run(); };
}

PluginState* CurrentState() noexcept { return g_module.Current(); }

}  // namespace lark::profile

using namespace lark;

LARK_EXPORT int LarkModuleInit(void) {
  return profile::g_module.Load(profile::BringUp, [](profile::PluginState& state) { state.pool.Start(); });
}

LARK_EXPORT void LarkModuleExit(void) {
  profile::g_module.Unload(
      "Profile requests still run after the stop: the profile library stays loaded",
      [](profile::PluginState& state) { return state.pool.Stop(); }, profile::TakeDown);
}
