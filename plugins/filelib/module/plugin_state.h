// What filelib.so keeps while it is loaded: its services and the pool
// whose one-off threads run requests.
#pragma once

#include "filelib/services.h"
#include "pluginlib/worker_pool.h"

namespace lark::filelib {

struct PluginState {
  PluginState();

  FileServices services;
  plugin::WorkerPool pool;
};

// The loaded library's state (null before LarkModuleInit and after
// LarkModuleExit).
PluginState* CurrentState() noexcept;

}  // namespace lark::filelib
