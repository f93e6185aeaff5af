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
};

// The loaded library's state (null before LarkModuleInit and after
// LarkModuleExit).
PluginState* CurrentState() noexcept;

}  // namespace lark::forums
