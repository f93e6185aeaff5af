// Load and unload of filelib.so: the database sessions (on the engine
// another library started), the page-script engine's binding, the engine
// session pool, the POST slots, the server interface library and the
// access checks, then the request pool. Unloading waits for every request
// thread; while one still runs, the library stays mapped with its state
// for the next load.
#include "lark/module.h"

#include "filelib/copy_unique.h"
#include "filelib/upload_spool.h"
#include "kzbind/session_pool.h"
#include "plugin_state.h"
#include "pluginlib/engine_binding.h"
#include "pluginlib/host_binding.h"
#include "pluginlib/module_name.h"
#include "pluginlib/module_state.h"
#include "pluginlib/one_off_request.h"
#include "pluginlib/post_slots.h"
#include "pluginlib/security.h"
#include "pluginlib/session_pool.h"

namespace lark::filelib {
namespace {

constexpr int kDatabaseSessions = 15;

plugin::ModuleState<PluginState> g_module;

void BringUp(PluginState&) {
  plugin::StoreModuleName("FILELIB");
  plugin::InitDatabaseLayer(0, kDatabaseSessions, plugin::IdlePolicy::kKeepIdle);
  plugin::InitPageEngineBinding();
  kzbind::InitEngineSessionPool();
  plugin::InitPostSlots();
  plugin::LoadHostApi();
  plugin::InitSecurity();
  // Upload files an earlier run left behind hold no one's body now, nor
  // the part of a copy it did not finish.
  EmptyLeftUploadFiles();
  RemoveLeftCopy();
}

void TakeDown(PluginState&) {
  plugin::ExitSecurity();
  plugin::FreePageEngineBinding();
  plugin::FreeHostApi();
  plugin::FreePostSlots();
  kzbind::FreeEngineSessionPool();
  plugin::ExitDatabaseLayer();
}

}  // namespace

PluginState::PluginState() : services(RealFileServices()), pool(plugin::OneOffPoolOptions()) {}

PluginState* CurrentState() noexcept { return g_module.Current(); }

}  // namespace lark::filelib

using namespace lark;

LARK_EXPORT int LarkModuleInit(void) {
  return filelib::g_module.Load(filelib::BringUp, [](filelib::PluginState& state) { state.pool.Start(); });
}

LARK_EXPORT void LarkModuleExit(void) {
  filelib::g_module.Unload(
      "File library requests still run after the stop: the library stays loaded",
      [](filelib::PluginState& state) { return state.pool.Stop(); }, filelib::TakeDown);
}
