// A stand-in for the page-script engine: MAKEFILE writes the template path
// and the context text to the output file; the thread-done calls are
// counted.
#include <cstdio>

#include "lark/module.h"
#include "lark/weaver32.h"

namespace {
int g_threadDone = 0;
}

LARK_EXPORT int StubEngineThreadDoneCount() { return g_threadDone; }

extern "C" {

int32_t GETHEAPSIZE(void) { return 4321; }

int32_t MAKEFILE(SERVERDATA*, const TemplateType* tpl, void* extra, const char* outPath) {
  FILE* f = std::fopen(outPath, "w");
  if (!f) return 0;
  std::fprintf(f, "%s|%s", tpl->Path, extra ? static_cast<const char*>(extra) : "");
  std::fclose(f);
  return 1;
}

void DELDLLBYTHREAD(void) { ++g_threadDone; }

}  // extern "C"
