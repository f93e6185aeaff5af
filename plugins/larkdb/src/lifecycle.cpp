// The library's attach and detach.
#include <utility>

#include "larkdb/cache_sweeper.h"
#include "larkdb/page_workers.h"
#include "larkdb/plugin_exports.h"
#include "larkdb/request_counter.h"
#include "larkdb/sql_slots.h"
#include "pluginlib/cpu_list.h"
#include "pluginlib/engine_binding.h"
#include "pluginlib/module_name.h"
#include "pluginlib/post_slots.h"
#include "pluginlib/security.h"
#include "pluginlib/session_pool.h"

namespace lark::larkdb {
namespace {

constexpr int kSessionLimit = 25;

// Set when a detach left the library's state in place for the next attach.
bool g_keptState = false;

}  // namespace

void AttachPlugin() {
  // The counter's lock and the global lock are statics of their units.
  if (!std::exchange(g_keptState, false)) {
    plugin::StoreModuleName("LarkDB");
    plugin::InitCpuList();
    plugin::InitDatabaseLayer(0, kSessionLimit);
    plugin::InitPageEngineBinding();
    plugin::InitPostSlots();
    plugin::InitSecurity();
  }
  SetLibraryStopping(false);
  StartCacheSweeper();
  CreateSqlSemaphore();
  StartWorkers();
  SetActiveRequestCount(0);
}

void DetachPlugin() {
  // Statements waiting for an SQL slot give up at once; the sweeper sees
  // the flag and is joined.
  SetLibraryStopping(true);
  StopCacheSweeper();
  if (!StopWorkers()) {
    // The next attach starts a new sweeper over the kept state.
    g_keptState = true;
    return;
  }
  CloseSqlSemaphore();
  plugin::ExitSecurity();
  plugin::FreePostSlots();
  plugin::FreePageEngineBinding();
  plugin::ExitDatabaseLayer();
}

}  // namespace lark::larkdb
