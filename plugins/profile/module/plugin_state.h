// What profile.so keeps while it is loaded: the pool whose one-off threads
// run requests, the FIELDS sync and the services the commands use.
#pragma once

#include "pluginlib/worker_pool.h"
#include "profile/fields_sync.h"
#include "profile/services.h"

namespace lark::profile {

struct PluginState {
  PluginState();

  plugin::WorkerPool pool;
  FieldsSync sync;
  ProfileServices services;
};

// The loaded library's state (null before LarkModuleInit and after
// LarkModuleExit).
PluginState* CurrentState() noexcept;

}  // namespace lark::profile
