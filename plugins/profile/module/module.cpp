// Load and unload of profile.so: the module name, the database layer (on
// the engine another component started, idle sessions kept), the security
// hooks, the bindings to the page-script engine and the server interface
// library, the POST slots and the request pool. Unloading waits for every
// request thread; while one still runs, the library stays mapped with its
// state (and its layers) for the next load.
#include <atomic>
#include <new>

#include "lark/module.h"
#include "platform/library.h"
#include "plugin_state.h"
#include "pluginlib/engine_binding.h"
#include "pluginlib/host_binding.h"
#include "pluginlib/log.h"
#include "pluginlib/module_exit.h"
#include "pluginlib/module_name.h"
#include "pluginlib/post_slots.h"
#include "pluginlib/security.h"
#include "pluginlib/session_pool.h"

namespace lark::profile {
namespace {

std::atomic<PluginState*> g_current{nullptr};
PluginState* g_kept = nullptr;  // a state whose threads outlived an unload

constexpr int kSessionLimit = 15;

plugin::WorkerPool::Options PoolOptions() {
  plugin::WorkerPool::Options options;
  options.workers = 0;  // one-off threads only
  options.stackBytes = platform::kDefaultStack;
  return options;
}

void Attach() {
  plugin::StoreModuleName("Profile");
  plugin::InitDatabaseLayer(0, kSessionLimit, plugin::IdlePolicy::kKeepIdle);
  plugin::InitSecurity();
  plugin::InitPageEngineBinding();
  plugin::InitPostSlots();
  plugin::LoadHostApi();
}

void Detach() {
  plugin::FreePostSlots();
  plugin::FreeHostApi();
  plugin::FreePageEngineBinding();
  plugin::ExitSecurity();
  plugin::ExitDatabaseLayer();
}

}  // namespace

PluginState::PluginState() : pool(PoolOptions()), services(DefaultServices()) {
  services.syncFields = [this] { sync.Run(); };
}

PluginState* CurrentState() noexcept { return g_current.load(std::memory_order_acquire); }

}  // namespace lark::profile

using namespace lark;

LARK_EXPORT int LarkModuleInit(void) {
  profile::PluginState* state = profile::g_kept;
  if (!state) {
    state = new (std::nothrow) profile::PluginState();
    if (!state) return 0;
    profile::Attach();
  }
  profile::g_kept = nullptr;
  state->pool.Start();
  profile::g_current.store(state, std::memory_order_release);
  return 1;
}

LARK_EXPORT void LarkModuleExit(void) {
  plugin::StopOrKeep(
      profile::g_current, profile::g_kept,
      "Profile requests still run after the stop: the profile library stays loaded",
      [](profile::PluginState& state) { return state.pool.Stop(); },
      [](profile::PluginState&) { profile::Detach(); });
}
