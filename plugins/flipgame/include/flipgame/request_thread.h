// Where a game request runs: on a one-off thread of the plug-in's pool,
// which posts the result to the server, when the connection allows it and
// the server can be told; otherwise on the calling thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "flipgame/game_page.h"
#include "lark/messages.h"
#include "lark/serverdata.h"
#include "pluginlib/worker_pool.h"

namespace lark::flipgame {

// The form fields of connection `postCid`'s POST slot.
NewGameForm ReadPostedForm(std::int32_t postCid);

// The request on this thread: from the form of `postCid`'s slot when it is
// not -1, else from `url`. Answers RunGame's result.
std::int32_t PlayRequest(SERVERDATA* sd, std::string_view url, const char* outPath, std::int32_t postCid,
                         const GameServices& services);

// With Version at least 2, Sync 0 and a posting handle, hands the request
// to a one-off thread of `pool` and answers 2: the thread plays it, frees
// the POST slot (when `postCid` is not -1) and posts WM_PAGEDONE with the
// connection index and the result. Otherwise, or when no thread starts,
// plays it here and answers its result (the slot is then the caller's to
// free).
std::int32_t StartGameRequest(SERVERDATA* sd, std::string_view url, std::string_view outPath, std::int32_t postCid,
                              const GameServices& services, plugin::WorkerPool& pool, MsgHandle notify);

}  // namespace lark::flipgame
