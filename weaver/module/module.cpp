// Attach and detach of the page-script engine.
//
// Attach, in order: the module name, the processor list, then the engine
// (library table, context cache, workers). Detach undoes it in reverse.
// Parts that need set-up of their own (the database layer) take their
// place between the module name and the engine.
#include "database.h"
#include "engine.h"
#include "lark/module.h"
#include "pluginlib/cpu_list.h"
#include "pluginlib/module_name.h"

LARK_EXPORT int LarkModuleInit(void) {
  lark::plugin::StoreModuleName("Weaver32");
  lark::plugin::InitCpuList();
  lark::weaver::AttachDatabase();
  lark::weaver::AttachEngine();
  return 1;
}

LARK_EXPORT void LarkModuleExit(void) {
  lark::weaver::DetachEngine();
  lark::weaver::DetachDatabase();
}
