// The database pages' threads: 16 resident workers (one per connection
// index 1 to 16, each holding a database session for its life) and one-off
// threads for everything else, on the pool of pluginlib/workers.
//
// StartPageRequest decides where a request runs:
// - with interface version 2 or more, Sync 0 and a server handle, the job
//   goes to the connection's worker when it is idle, else to a one-off
//   thread; the answer is 2 and one completion message 1027 (cid, result)
//   follows, after which the counter is left. No thread: 502 at once.
// - otherwise (Sync 1 as for $RUN, an older server, no server handle) a
//   one-off thread runs the page on a private copy of the connection record
//   into a private file while the caller waits up to 60 s. Only while the
//   caller still waits does the thread's end put its file in place of the
//   output path and copy NoTemplate and Unload back into the live record; a
//   caller that gives up abandons the job and answers 502, and the late
//   thread then removes its file and posts nothing.
//
// StopWorkers asks every thread to end in bounded rounds; when one still
// runs afterwards the library stays mapped and keeps the pool for the next
// load (no second set of workers).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "lark/messages.h"
#include "lark/serverdata.h"
#include "pluginlib/form_type.h"

namespace lark::larkdb {

inline constexpr int kPageWorkers = 16;
// The connection indexes that have a worker are 1 to kPageWorkers; a job
// handed for this one always goes to a one-off thread.
inline constexpr int kOneOffSlot = 0;
inline constexpr std::int32_t kLaterResult = 2;

struct WorkerTuning {
  std::chrono::milliseconds syncWait{60000};
  int stopRounds = 10;
  std::chrono::milliseconds roundWait{1000};
};
// The settings the next calls use; tests shorten them.
WorkerTuning& Tuning();
// A function called on the page's thread before each command runs (null:
// none); tests hold a page there.
void SetBeforeCommand(void (*hook)());

// Starts the workers (or takes up the ones kept from an earlier load) and
// takes the server's posting handle through a binding of the server
// interface library held for the call.
void StartWorkers();
// Answers true when every thread of the pool ended; otherwise the pool
// stays, the library is kept mapped and one line is logged.
bool StopWorkers();
// The server handle in use; tests set their own.
MsgHandle ServerHandle();
void SetServerHandle(MsgHandle handle);
// Threads of the pool that still run, and the resident workers.
int LiveThreads();
int WorkerCount();

// Runs the request's command on a thread of the pool (see above). postSlot
// is the connection index of the POST it answers, or -1.
std::int32_t StartPageRequest(SERVERDATA* sd, int postSlot, std::string_view url, char* outPath) noexcept;

}  // namespace lark::larkdb
