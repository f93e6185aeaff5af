// What flipgame.so keeps while it is loaded: its own random generator and
// the pool whose one-off threads run requests.
#pragma once

#include "flipgame/game_page.h"
#include "pluginlib/random16.h"
#include "pluginlib/worker_pool.h"

namespace lark::flipgame {

struct PluginState {
  PluginState();  // the generator seeded from the clock

  plugin::Random16 random;
  plugin::WorkerPool pool;
  GameServices services;  // the generator and the engine's MAKEFILE
};

// The loaded library's state (null before LarkModuleInit and after
// LarkModuleExit).
PluginState* CurrentState() noexcept;

}  // namespace lark::flipgame
