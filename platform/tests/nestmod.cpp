// A loadable test library whose init and exit functions load and unload
// another library through the loader, as plug-ins do with the libraries
// they bind.
#include "lark/module.h"
#include "platform/library.h"

namespace {
lark::platform::Library g_inner;
}

LARK_EXPORT int LarkModuleInit(void) {
  g_inner = lark::platform::Library::Load("LARKDB", nullptr, TEST_MODULE_DIR);
  return g_inner ? 1 : 0;
}

LARK_EXPORT void LarkModuleExit(void) { g_inner.Unload(); }
