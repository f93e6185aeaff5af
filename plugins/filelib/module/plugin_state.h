// What filelib.so keeps while it is loaded: its services and the pool
// whose one-off threads run requests.
#pragma once

#include <cstdint>
#include <string_view>

#include "filelib/services.h"
#include "lark/serverdata.h"
#include "pluginlib/page_entries.h"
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

// A request of the loaded library (see MakeFilePage); 404 while it is not
// loaded.
std::int32_t StartFileRequest(SERVERDATA* sd, std::string_view url, char* outPath, std::int32_t postCid);

// The bodies of MAKEPAGE and POSTEND's form page.
using Pages = plugin::PageEntries<StartFileRequest>;

}  // namespace lark::filelib
