// Where a profile request runs: on a one-off thread of the plug-in's pool,
// which posts the result to the server, when the connection allows it and
// the server can be told; otherwise on the calling thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "lark/messages.h"
#include "lark/serverdata.h"
#include "pluginlib/worker_pool.h"
#include "profile/services.h"

namespace lark::profile {

// The request with a database session slot: the FIELDS sync, then the
// command (RunProfileCommand) with the form of `postCid`'s POST slot (-1:
// none); 502 when no slot can be had. With `wait`, a slot is waited for
// (up to 10 more tries a second apart) and a record another holder locks
// is tried again (Cursor::LockRecord); without it nothing waits: the slot,
// the session and a record lock are each tried once.
std::int32_t RunWithSessionSlot(SERVERDATA* sd, std::string_view path, const char* outPath, std::int32_t postCid,
                                bool wait, const ProfileServices& services);

// ProfilePage: with Version at least 2, Sync 0 and a posting handle, hands
// the request to a one-off thread of `pool` and answers 2. The thread
// waits for a session slot, runs the request, frees the POST slot (when
// `postCid` is not -1), tells the page-script engine it ends and posts
// WM_PAGEDONE with the connection index and the result. Otherwise, or when
// no thread starts, runs it here with a slot taken without waiting and
// answers its result (the POST slot is then the caller's to free).
std::int32_t ProfilePage(SERVERDATA* sd, std::string_view path, std::string_view outPath, std::int32_t postCid,
                         const ProfileServices& services, plugin::WorkerPool& pool, MsgHandle notify);

}  // namespace lark::profile
