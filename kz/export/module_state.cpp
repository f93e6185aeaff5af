// Load and unload of the engine library, and the loading contract's init
// and exit functions.
#include "module_state.h"

#include <atomic>

#include "kz/call_scope.h"
#include "kz/directory.h"
#include "kz/dos_path.h"
#include "kz/engine_lock.h"
#include "kz/io_state.h"
#include "kz/message_area.h"
#include "kz/shared_state.h"
#include "lark/module.h"
#include "live_handles.h"
#include "support/counting_alloc.h"

namespace lark::kz::api {
namespace {

std::atomic<bool> g_loaded{false};

// Closes what a handle still holds and frees it; nothing escapes.
void CloseAndFree(Handle* h) noexcept {
  try {
    CallScope scope(*h);
    CloseSub(*h);
    CloseDir(*h);
  } catch (...) {
  }
  Handle::Free(h);
}

}  // namespace

void RunLoadStep() {
  EngineLock lock;
  mem::SetAllocatorName("KZ.DLL");
  SetLocking(true);
  DriveMap::Reload();
  g_loaded.store(true, std::memory_order_release);
}

void EnsureLoaded() {
  if (!g_loaded.load(std::memory_order_acquire)) RunLoadStep();
}

void RunUnloadStep() {
  EngineLock lock;
  if (!g_loaded.load(std::memory_order_acquire)) return;
  for (Handle* h : TakeAllLive()) {
    Shared().RemoveHandle();
    CloseAndFree(h);
  }
  Shared().Unload();
  g_loaded.store(false, std::memory_order_release);
}

void ShutdownForTests() {
  EngineLock lock;
  RunUnloadStep();
  lark::kz::ShutdownForTests();
}

}  // namespace lark::kz::api

LARK_EXPORT int LarkModuleInit(void) {
  try {
    lark::kz::api::RunLoadStep();
    return 1;
  } catch (...) {
    return 0;
  }
}

LARK_EXPORT void LarkModuleExit(void) {
  try {
    lark::kz::api::RunUnloadStep();
  } catch (...) {
  }
}
