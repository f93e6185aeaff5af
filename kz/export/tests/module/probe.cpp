// A library that loads "KZ.DLL" by name from the program folder, as the
// plug-ins do, and makes and ends handles through its own binding.
#include <string>

#include "kz_api.h"
#include "lark/module.h"
#include "platform/library.h"

namespace {

lark::platform::Library g_kz;

}  // namespace

LARK_EXPORT int ProbeLoad(void) {
  g_kz = lark::platform::Library::Load("KZ.DLL");
  return g_kz ? 1 : 0;
}

LARK_EXPORT HandleRec* ProbeInit(const uint8_t* boardDir) {
  auto init = g_kz.Get<KzTallowbrookInitFn>("TallowbrookInit");
  uint8_t none[1] = {0};
  return init ? init(boardDir, none, none, nullptr) : nullptr;
}

LARK_EXPORT void ProbeDone(HandleRec* h) {
  if (auto done = g_kz.Get<KzTallowbrookDoneFn>("TallowbrookDone")) done(h);
}

LARK_EXPORT int32_t ProbeHandleCount(void) {
  auto count = g_kz.Get<KzGetHandleCountFn>("GetHandleCount");
  return count ? count() : -1;
}

LARK_EXPORT void ProbeUnload(void) { g_kz.Unload(); }
