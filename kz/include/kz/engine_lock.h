// The engine's one process-wide lock as a scoped object that also knows
// whether the calling thread holds it, and the check that core functions
// make on entry: in test builds an entry without the lock aborts loudly, so
// a call path that forgot the call scope cannot pass unnoticed.
#pragma once

#include <cstdint>

namespace lark::kz {

// Takes the engine mutex (recursive) for the life of the object.
class EngineLock {
 public:
  EngineLock();
  ~EngineLock();
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;
};

// True when the calling thread holds the engine mutex through EngineLock.
bool EngineLockedHere() noexcept;

// Test builds: logs `where` and aborts when the calling thread does not
// hold the engine lock. Other builds: nothing.
void RequireEngineLock(const char* where) noexcept;

}  // namespace lark::kz
