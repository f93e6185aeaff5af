// Load and unload of flipgame.so: its generator and request pool, the
// bindings to the page-script engine and the server interface library, and
// the POST slots. Unloading waits for every request thread; while one still
// runs, the library stays mapped with its state for the next load.
#include <atomic>
#include <new>

#include "lark/module.h"
#include "platform/library.h"
#include "plugin_state.h"
#include "pluginlib/engine_binding.h"
#include "pluginlib/host_binding.h"
#include "pluginlib/log.h"
#include "pluginlib/module_exit.h"
#include "pluginlib/post_slots.h"

namespace lark::flipgame {
namespace {

std::atomic<PluginState*> g_current{nullptr};
PluginState* g_kept = nullptr;  // a state whose threads outlived an unload

plugin::WorkerPool::Options PoolOptions() {
  plugin::WorkerPool::Options options;
  options.workers = 0;  // one-off threads only
  options.stackBytes = platform::kDefaultStack;
  return options;
}

}  // namespace

PluginState::PluginState(std::uint16_t seed) : random(seed), pool(PoolOptions()) {
  services.pick = [this](int count) { return random.Next(count); };
  services.makeFile = plugin::EngineMakeFile;
}

PluginState* CurrentState() noexcept { return g_current.load(std::memory_order_acquire); }

}  // namespace lark::flipgame

using namespace lark;

LARK_EXPORT int LarkModuleInit(void) {
  flipgame::PluginState* state = flipgame::g_kept;
  if (!state) state = new (std::nothrow) flipgame::PluginState(plugin::Random16::ClockSeed());
  if (!state) return 0;
  flipgame::g_kept = nullptr;
  plugin::InitPageEngineBinding();
  plugin::LoadHostApi();
  plugin::InitPostSlots();
  state->pool.Start();
  flipgame::g_current.store(state, std::memory_order_release);
  return 1;
}

LARK_EXPORT void LarkModuleExit(void) {
  plugin::StopOrKeep(
      flipgame::g_current, flipgame::g_kept,
      "Game requests still run after the stop: the board game stays loaded",
      [](flipgame::PluginState& state) { return state.pool.Stop(); },
      [](flipgame::PluginState&) {
        plugin::FreePostSlots();
        plugin::FreeHostApi();
        plugin::FreePageEngineBinding();
      });
}
