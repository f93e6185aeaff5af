// The live-handle set: look-ups by pointer value only.
#include "live_handles.h"

#include <unordered_set>

#include "kz/engine_lock.h"

namespace lark::kz::api {
namespace {

// A function-local static, so the set exists from the first call on.
std::unordered_set<const void*>& Live() {
  static std::unordered_set<const void*> set;
  return set;
}

}  // namespace

Handle* FindLive(const HandleRec* h) {
  RequireEngineLock("FindLive");
  // Membership is tested on the pointer value alone, and only a member is turned back into a
  // Handle, so an unknown pointer is never dereferenced.
  if (h == nullptr || Live().count(h) == 0) return nullptr;
  return Handle::FromBlock(const_cast<HandleRec*>(h));
}

// The same block address FindLive receives, so Handle::FromBlock undoes this.
HandleRec* PublicPointer(Handle& h) noexcept { return reinterpret_cast<HandleRec*>(h.Block()); }

void AddLive(Handle& h) {
  RequireEngineLock("AddLive");
  Live().insert(PublicPointer(h));
}

void RemoveLive(Handle& h) noexcept {
  RequireEngineLock("RemoveLive");
  Live().erase(PublicPointer(h));
}

// The set is emptied in the same call, so the handles returned are no longer findable and the
// caller owns freeing them; their order is that of the unordered set.
std::vector<Handle*> TakeAllLive() {
  RequireEngineLock("TakeAllLive");
  std::vector<Handle*> all;
  for (const void* p : Live()) all.push_back(Handle::FromBlock(const_cast<void*>(p)));
  Live().clear();
  return all;
}

}  // namespace lark::kz::api
