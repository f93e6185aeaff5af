// Exports of the engine itself: TallowbrookInit and TallowbrookDone, the
// handle-less queries and the three accessors of the handle's public block.
#include <cstring>
#include <memory>
#include <string>

#include "export_call.h"
#include "kz/directory.h"
#include "kz/message_area.h"
#include "kz/shared_state.h"
#include "support/counting_alloc.h"

using namespace lark::kz;
using namespace lark::kz::api;

namespace {

static_assert(sizeof(KZ_BANNER) == KZ_BANNER_SIZE);
static_assert(KZ_HANDLE_SIZE == kHandleSize);
static_assert(KZ_HANDLE_SUBTYPE == handle_layout::kSubtype);
static_assert(KZ_HANDLE_DIRCONTEXT == handle_layout::kDirContext);
static_assert(KZ_HANDLE_DIRHEADER == handle_layout::kDirHeader);
static_assert(KZ_HANDLE_ERROR_COUNT == handle_layout::kErrorCounter);

// The reason of the last failed start, under the engine lock. A client
// retries a start that failed (the plug-ins try up to 15 times for one
// request), so a reason is logged once, until a start succeeds or the
// reason changes.
std::string& LoggedFailure() {
  static std::string reason;
  return reason;
}

void LogFailedStart(const std::string& reason) {
  if (reason.empty() || reason == LoggedFailure()) return;
  LoggedFailure() = reason;
  LogLine("kz: TallowbrookInit: " + reason);
}

struct FreeHandle {
  void operator()(Handle* h) const noexcept { Handle::Free(h); }
};

}  // namespace

LARK_EXPORT HandleRec* TallowbrookInit(const uint8_t* boardDir, const uint8_t* areaOrderFile,
                                       const uint8_t* dirOrderFile, uint8_t* banner) {
  if (InProgressCallback()) return nullptr;
  try {
    EnsureLoaded();
    EngineLock lock;
    if (banner) std::memcpy(banner, KZ_BANNER, KZ_BANNER_SIZE);
    std::unique_ptr<Handle, FreeHandle> h(Handle::Create());
    if (!h) return nullptr;
    bool loaded = false;
    std::string error;
    {
      CallScope scope(*h);
      try {
        loaded = Shared().Load(Str(boardDir), std::string(Str(areaOrderFile)), std::string(Str(dirOrderFile)),
                               &error);
      } catch (...) {
        LogEscaped("TallowbrookInit", std::current_exception());
        CountIoAttempt();
        // A load cut short leaves nothing half open: the next call retries.
        Shared().Unload();
      }
    }
    if (!loaded) {
      LogFailedStart(error);
      return nullptr;
    }
    LoggedFailure().clear();
    AddLive(*h);
    Shared().AddHandle();
    return PublicPointer(*h.release());
  } catch (...) {
    return nullptr;
  }
}

LARK_EXPORT void TallowbrookDone(HandleRec* hr) {
  if (InProgressCallback()) return;
  try {
    EnsureLoaded();
    EngineLock lock;
    Handle* h = FindLive(hr);
    if (h == nullptr) return;
    RemoveLive(*h);
    Shared().RemoveHandle();
    // Releases every hold and lock the handle still has, then closes.
    try {
      CallScope scope(*h);
      CloseSub(*h);
      CloseDir(*h);
    } catch (...) {
      LogEscaped("TallowbrookDone", std::current_exception());
    }
    Handle::Free(h);
  } catch (...) {
  }
}

LARK_EXPORT int32_t HandleSize(void) {
  return LockedCall<int32_t>("HandleSize", 0, [] { return static_cast<int32_t>(kHandleSize); });
}

LARK_EXPORT int32_t GetMemory(void) {
  return LockedCall<int32_t>("GetMemory", 0, [] {
    int64_t n = lark::mem::GetAllocatedMemory();
    return static_cast<int32_t>(std::clamp<int64_t>(n, 0, INT32_MAX));
  });
}

LARK_EXPORT int32_t GetHandleCount(void) {
  return LockedCall<int32_t>("GetHandleCount", 0, [] { return Shared().HandleCount(); });
}

LARK_EXPORT uint8_t* GetSubtypePtr(HandleRec* hr) {
  return HandleCall<uint8_t*>("GetSubtypePtr", hr, nullptr, [](Handle& h) { return SubtypePtr(h); });
}

LARK_EXPORT uint8_t* GetDirHeaderPtr(HandleRec* hr) {
  return HandleCall<uint8_t*>("GetDirHeaderPtr", hr, nullptr, [](Handle& h) { return DirHeaderPtr(h); });
}

LARK_EXPORT const int32_t* GetErrorCountPtr(HandleRec* hr) {
  return HandleCall<const int32_t*>("GetErrorCountPtr", hr, nullptr, [](Handle& h) {
    return reinterpret_cast<const int32_t*>(h.Block() + handle_layout::kErrorCounter);
  });
}
