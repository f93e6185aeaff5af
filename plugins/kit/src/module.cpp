// Attach and detach of kit.so: the module name, the database layer over the
// engine that the page-script engine started in this process (no engine
// start, one more reference, at most 15 sessions, idle sessions kept), the
// generator's seed and the random-file cache.
#include "kit/kit.h"
#include "lark/module.h"
#include "pluginlib/module_name.h"
#include "pluginlib/session_pool.h"

LARK_EXPORT int LarkModuleInit(void) {
  try {
    lark::plugin::StoreModuleName("KIT");
    lark::plugin::InitDatabaseLayer(0, 15, lark::plugin::IdlePolicy::kKeepIdle);
    lark::kit::StartRandomFiles();
  } catch (...) {
    return 0;
  }
  lark::kit::Generator().SetState(lark::plugin::Random16::ClockSeed());
  return 1;
}

LARK_EXPORT void LarkModuleExit(void) {
  lark::kit::StopRandomFiles();
  lark::plugin::ExitDatabaseLayer();
}
