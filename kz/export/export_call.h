// How an export runs: the refusal of a call made from a maintenance
// call's progress callback, the load step, the engine lock, the look-up of the
// caller's handle in the live set, the call scope, and the net that keeps
// every exception inside the library. A call on a pointer that is not a
// live handle answers the failure value without reading through it; a call
// that throws answers the failure value and counts as one that met an I/O
// failure (the handle's error counter grows by exactly 1).
//
// Record buffers cross by copy: the work reads and writes a local copy of
// the caller's bytes, which go back only when the work returned, so a call
// that fails inside leaves the caller's buffer as it was.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "kz/call_scope.h"
#include "kz/engine_lock.h"
#include "kz/handle.h"
#include "kz/io_state.h"
#include "kz/progress.h"
#include "kz_api.h"
#include "lark/module.h"
#include "live_handles.h"
#include "module_state.h"

namespace lark::kz::api {

// A caller's short string (null reads as empty).
inline std::string_view Str(const uint8_t* s) noexcept {
  if (s == nullptr) return {};
  return {reinterpret_cast<const char*>(s + 1), s[0]};
}

// Writes `text` (cut to 255) as a short string into a 256-byte out buffer.
inline void PutStr(uint8_t* out, std::string_view text) noexcept {
  if (out == nullptr) return;
  std::size_t n = std::min<std::size_t>(text.size(), 255);
  out[0] = static_cast<uint8_t>(n);
  if (n) std::memcpy(out + 1, text.data(), n);
}

// A local copy of a caller's record buffer of N bytes.
template <std::size_t N>
std::array<uint8_t, N> CopyIn(const uint8_t* from) noexcept {
  std::array<uint8_t, N> a;
  std::memcpy(a.data(), from, N);
  return a;
}
template <std::size_t N>
void CopyOut(const std::array<uint8_t, N>& a, uint8_t* to) noexcept {
  std::memcpy(to, a.data(), N);
}

// Logs what escaped from the work of an export.
void LogEscaped(const char* what, std::exception_ptr e) noexcept;

// After work that threw: gives back every hold and lock the handle's files
// still have, so that no lock outlives the call.
void ReleaseLocks(Handle& h) noexcept;

// Runs `work(Handle&)` for the live handle `hr` inside a call scope;
// answers `fail` for a pointer outside the live set and when the work
// throws (the call then counts as failed on the handle). A call from a
// progress callback answers `fail` at once: the engine's recursive mutex
// would otherwise let it run in the middle of the repair.
template <class R, class Work>
R HandleCall(const char* what, HandleRec* hr, R fail, Work&& work) noexcept {
  if (InProgressCallback()) return fail;
  try {
    EnsureLoaded();
    EngineLock lock;
    Handle* h = FindLive(hr);
    if (h == nullptr) return fail;
    try {
      CallScope scope(*h);
      try {
        return work(*h);
      } catch (...) {
        LogEscaped(what, std::current_exception());
        ReleaseLocks(*h);
        // Seen by the scope as a changed I/O counter: exactly 1 on the handle.
        CountIoAttempt();
      }
    } catch (...) {
      // The scope itself failed: count on the handle directly.
      h->AddCallFailure();
    }
    return fail;
  } catch (...) {
    return fail;
  }
}

template <class Work>
void HandleCallVoid(const char* what, HandleRec* hr, Work&& work) noexcept {
  HandleCall<int>(what, hr, 0, [&](Handle& h) {
    work(h);
    return 1;
  });
}

// Runs `work()` under the engine lock only (the MsgBuffer calls and the
// handle-less queries); answers `fail` when it throws.
template <class R, class Work>
R LockedCall(const char* what, R fail, Work&& work) noexcept {
  if (InProgressCallback()) return fail;
  try {
    EnsureLoaded();
    EngineLock lock;
    try {
      return work();
    } catch (...) {
      LogEscaped(what, std::current_exception());
    }
    return fail;
  } catch (...) {
    return fail;
  }
}

}  // namespace lark::kz::api
