// The scoped engine lock and the entry check of core functions.
#include "kz/engine_lock.h"

#include <cstdio>
#include <cstdlib>

#include "kz/shared_state.h"

namespace lark::kz {
namespace {

thread_local int32_t t_depth = 0;

}  // namespace

EngineLock::EngineLock() {
  EngineMutex().lock();
  ++t_depth;
}

EngineLock::~EngineLock() {
  --t_depth;
  EngineMutex().unlock();
}

bool EngineLockedHere() noexcept { return t_depth > 0; }

void RequireEngineLock([[maybe_unused]] const char* where) noexcept {
#ifdef KZ_CHECK_ENGINE_LOCK
  if (t_depth > 0) return;
  std::fprintf(stderr, "kz: %s entered without the engine lock\n", where);
  std::abort();
#endif
}

}  // namespace lark::kz
