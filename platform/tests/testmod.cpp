// A loadable test library with the loading contract's init and exit: each
// appends a line to the file named by LARK_TEST_MODLOG; init refuses when
// LARK_TEST_MODREFUSE is set.
#include <cstdio>
#include <cstdlib>

#include "lark/module.h"

namespace {
void Log(const char* what) {
  if (const char* path = std::getenv("LARK_TEST_MODLOG")) {
    if (FILE* f = std::fopen(path, "a")) {
      std::fprintf(f, "%s\n", what);
      std::fclose(f);
    }
  }
}
int g_inits = 0;
}  // namespace

LARK_EXPORT int LarkModuleInit(void) {
  if (std::getenv("LARK_TEST_MODREFUSE")) return 0;
  ++g_inits;
  Log("init");
  return 1;
}

LARK_EXPORT void LarkModuleExit(void) { Log("exit"); }

LARK_EXPORT int TestModInits(void) { return g_inits; }
