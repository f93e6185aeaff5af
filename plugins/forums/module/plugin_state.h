// What forums.so keeps while it is loaded: its request threads and the
// server's posting handle, read once at load.
#pragma once

#include "forums/request_threads.h"
#include "lark/messages.h"

namespace lark::forums {

struct PluginState {
  PluginState();

  RequestThreads threads;
  MsgHandle notify = nullptr;
  // The shared layers (engine sessions, database, forms, bindings) are up:
  // a state kept mapped after an unload whose threads still ran keeps them.
  bool layersUp = false;
};

// The loaded library's state (null before LarkModuleInit and after
// LarkModuleExit).
PluginState* CurrentState() noexcept;

}  // namespace lark::forums
