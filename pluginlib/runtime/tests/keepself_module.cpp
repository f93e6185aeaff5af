// A library whose exit keeps it mapped, as a library does whose request
// thread outlives its stop.
#include "lark/module.h"
#include "pluginlib/module_exit.h"

namespace {
int g_calls = 0;
}

LARK_EXPORT int KeepSelfCalls(void) { return ++g_calls; }

LARK_EXPORT void LarkModuleExit(void) { lark::plugin::KeepThisLibraryLoaded(); }
