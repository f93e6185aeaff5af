// The set of live client handles of the export layer: a handle is live from
// a successful TallowbrookInit to its TallowbrookDone. Every export looks a
// caller's pointer up here by its value before anything reads through it,
// so a null, stale or foreign pointer is never followed. Used under the
// engine lock.
#pragma once

#include <vector>

#include "kz/handle.h"
#include "kz_api.h"

namespace lark::kz::api {

// The handle whose public block is `h`, or null when `h` is not live.
Handle* FindLive(const HandleRec* h);
// The caller's pointer for a handle.
HandleRec* PublicPointer(Handle& h) noexcept;
void AddLive(Handle& h);
void RemoveLive(Handle& h) noexcept;
// Every live handle, taken out of the set.
std::vector<Handle*> TakeAllLive();

}  // namespace lark::kz::api
