// Where a file-library request runs: on a one-off thread of the plug-in's
// pool, which posts the result to the server, when the connection allows
// it and the server can be told; otherwise on the calling thread, where
// nothing waits (one try for each session, and a database that answers at
// once).
#pragma once

#include <cstdint>
#include <string_view>

#include "filelib/services.h"
#include "lark/messages.h"
#include "lark/serverdata.h"
#include "pluginlib/worker_pool.h"

namespace lark::filelib {

// With Version at least 2, Sync 0 and a posting handle, hands the request
// to a one-off thread of `pool` and answers 2: the thread takes a database
// session (waiting; 502 without one) and an engine session (15 tries; 404
// without one), runs the command, writes the output path the command chose
// back into `outPath` (the caller's LARK_PATH_BUF buffer, which must stay
// valid until the completion), frees the POST form of `postCid` (when it
// is not -1) and posts WM_PAGEDONE with the connection index and the
// result. Otherwise, or when no thread starts, runs it here and answers
// its result (the form is then the caller's to free).
int32_t MakeFilePage(SERVERDATA* sd, std::string_view url, char* outPath, int32_t postCid,
                     const FileServices& services, plugin::WorkerPool& pool, MsgHandle notify);

}  // namespace lark::filelib
