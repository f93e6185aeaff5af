// Load and unload of filelib.so: the database sessions (on the engine
// another library started), the page-script engine's binding, the engine
// session pool, the POST slots, the server interface library and the
// access checks, then the request pool. Unloading waits for every request
// thread; while one still runs, the library stays mapped with its state
// for the next load.
#include <atomic>
#include <new>

#include "filelib/upload_spool.h"
#include "kzbind/session_pool.h"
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

namespace lark::filelib {
namespace {

constexpr int kDatabaseSessions = 15;

std::atomic<PluginState*> g_current{nullptr};
PluginState* g_kept = nullptr;  // a state whose threads outlived an unload

plugin::WorkerPool::Options PoolOptions() {
  plugin::WorkerPool::Options options;
  options.workers = 0;  // one-off threads only
  options.stackBytes = platform::kDefaultStack;
  return options;
}

}  // namespace

PluginState::PluginState() : services(RealFileServices()), pool(PoolOptions()) {}

PluginState* CurrentState() noexcept { return g_current.load(std::memory_order_acquire); }

}  // namespace lark::filelib

using namespace lark;

LARK_EXPORT int LarkModuleInit(void) {
  // A state kept by an unload whose threads still ran has everything set
  // up still.
  filelib::PluginState* state = filelib::g_kept;
  filelib::g_kept = nullptr;
  if (!state) {
    state = new (std::nothrow) filelib::PluginState;
    if (!state) return 0;
    plugin::StoreModuleName("FILELIB");
    plugin::InitDatabaseLayer(0, filelib::kDatabaseSessions, plugin::IdlePolicy::kKeepIdle);
    plugin::InitPageEngineBinding();
    kzbind::InitEngineSessionPool();
    plugin::InitPostSlots();
    plugin::LoadHostApi();
    plugin::InitSecurity();
    // Upload files an earlier run left behind hold no one's body now.
    filelib::EmptyLeftUploadFiles();
  }
  state->pool.Start();
  filelib::g_current.store(state, std::memory_order_release);
  return 1;
}

LARK_EXPORT void LarkModuleExit(void) {
  plugin::StopOrKeep(
      filelib::g_current, filelib::g_kept,
      "File library requests still run after the stop: the library stays loaded",
      [](filelib::PluginState& state) { return state.pool.Stop(); },
      [](filelib::PluginState&) {
        plugin::ExitSecurity();
        plugin::FreePageEngineBinding();
        plugin::FreeHostApi();
        plugin::FreePostSlots();
        kzbind::FreeEngineSessionPool();
        plugin::ExitDatabaseLayer();
      });
}
