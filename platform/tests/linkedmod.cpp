// A library that a test program links and also loads by name: both must
// reach one instance.
#include "lark/module.h"

namespace {
int g_inits = 0;
int g_counter = 0;
}  // namespace

LARK_EXPORT int LarkModuleInit(void) { return ++g_inits, 1; }
LARK_EXPORT int LinkedModInits(void) { return g_inits; }
LARK_EXPORT int LinkedModBump(void) { return ++g_counter; }
