// Load and unload of forums.so. Loading brings up, in order, the module
// name, the page-script engine binding, the engine session pool (which
// loads the message-base engine), the database layer (this plug-in starts
// the database engine for the process), the POST slots, the server
// interface library, the access checks and the request threads. Unloading
// stops the threads first; while one still runs, the library stays mapped
// with its state for the next load.
#include <atomic>
#include <new>

#include "forums/board_services.h"
#include "kzbind/session_pool.h"
#include "lark/module.h"
#include "plugin_state.h"
#include "pluginlib/engine_binding.h"
#include "pluginlib/host_binding.h"
#include "pluginlib/log.h"
#include "pluginlib/module_exit.h"
#include "pluginlib/module_name.h"
#include "pluginlib/post_slots.h"
#include "pluginlib/security.h"
#include "pluginlib/session_pool.h"

namespace lark::forums {
namespace {

std::atomic<PluginState*> g_current{nullptr};
PluginState* g_kept = nullptr;  // a state whose threads outlived an unload

// Sessions a library that keeps idle sessions may hold.
constexpr int kDatabaseSessions = 15;

void BringUpLayers() {
  plugin::InitPageEngineBinding();
  kzbind::InitEngineSessionPool();
  if (plugin::InitDatabaseLayer(1, kDatabaseSessions, plugin::IdlePolicy::kKeepIdle) != dbe::kOk)
    plugin::LogLine("The database engine did not start: pages that check access are refused");
  plugin::InitPostSlots();
  plugin::LoadHostApi();
  plugin::InitSecurity();
}

void TakeDownLayers() {
  plugin::ExitSecurity();
  plugin::FreeHostApi();
  plugin::FreePostSlots();
  plugin::ExitDatabaseLayer();
  kzbind::FreeEngineSessionPool();
  plugin::FreePageEngineBinding();
}

}  // namespace

PluginState::PluginState() : threads(BoardServices()) {}

PluginState* CurrentState() noexcept { return g_current.load(std::memory_order_acquire); }

}  // namespace lark::forums

using namespace lark;

LARK_EXPORT int LarkModuleInit(void) {
  plugin::StoreModuleName("FORUMS");
  forums::PluginState* state = forums::g_kept;
  forums::g_kept = nullptr;
  if (!state) state = new (std::nothrow) forums::PluginState();
  if (!state) return 0;
  if (!state->layersUp) {
    forums::BringUpLayers();
    state->layersUp = true;
  }
  state->notify = plugin::HostGetServerHwnd();
  state->threads.Start();
  forums::g_current.store(state, std::memory_order_release);
  return 1;
}

LARK_EXPORT void LarkModuleExit(void) {
  plugin::StopOrKeep(
      forums::g_current, forums::g_kept,
      "Message board requests still run after the stop: the message board stays loaded",
      [](forums::PluginState& state) { return state.threads.Stop(); },
      [](forums::PluginState&) { forums::TakeDownLayers(); });
}
