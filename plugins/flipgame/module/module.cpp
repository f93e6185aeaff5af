// Load and unload of flipgame.so: its generator and request pool, and on
// every load the bindings to the page-script engine and the server
// interface library and the POST slots. Unloading waits for every request
// thread; while one still runs, the library stays mapped with its state for
// the next load.
#include "lark/module.h"
#include "plugin_state.h"
#include "pluginlib/engine_binding.h"
#include "pluginlib/host_binding.h"
#include "pluginlib/module_state.h"
#include "pluginlib/one_off_request.h"
#include "pluginlib/post_slots.h"

namespace lark::flipgame {
namespace {

plugin::ModuleState<PluginState> g_module;

void Start(PluginState& state) {
  plugin::InitPageEngineBinding();
  plugin::LoadHostApi();
  plugin::InitPostSlots();
  state.pool.Start();
}

void TakeDown(PluginState&) {
  plugin::FreePostSlots();
  plugin::FreeHostApi();
  plugin::FreePageEngineBinding();
}

}  // namespace

PluginState::PluginState() : random(plugin::Random16::ClockSeed()), pool(plugin::OneOffPoolOptions()) {
  services.pick = [this](int count) { return random.Next(count); };
  services.makeFile = plugin::EngineMakeFile;
}

PluginState* CurrentState() noexcept { return g_module.Current(); }

}  // namespace lark::flipgame

using namespace lark;

LARK_EXPORT int LarkModuleInit(void) {
  return flipgame::g_module.Load([](flipgame::PluginState&) {}, flipgame::Start);
}

LARK_EXPORT void LarkModuleExit(void) {
  flipgame::g_module.Unload(
      "Game requests still run after the stop: the board game stays loaded",
      [](flipgame::PluginState& state) { return state.pool.Stop(); }, flipgame::TakeDown);
}
