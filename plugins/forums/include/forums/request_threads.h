// The board's request threads: 8 resident workers, one per connection
// index 1 to 8, and one-off threads, on a pluginlib WorkerPool.
//
// A request goes to the worker of its connection index when that worker
// is idle, else to a one-off thread; the thread finishes it and posts
// WM_PAGEDONE (connection index, result) to the server. Each worker takes
// a database session at its start and keeps it for its life; a worker
// that gets none ends, and its connection's requests go to one-off
// threads, which take a session per request. One-off threads tell the
// page-script engine when they end.
//
// A request that must finish before the call returns (Sync set, a
// Version below 2, or no server to post to) runs on a one-off thread on
// the page job's own copies of the url, the output path and the
// connection record, and the caller waits for it (600 s at most). A
// caller that gives up abandons the job and answers 502; the thread then
// finishes alone and nothing it does reaches the server.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "lark/messages.h"
#include "lark/serverdata.h"
#include "pluginlib/page_job.h"
#include "pluginlib/worker_pool.h"

namespace lark::forums {

inline constexpr int kWorkers = 8;

// What the request threads call; the module gives the real ones, tests
// their own.
struct RequestServices {
  // A database session for the calling thread: its slot, or 0.
  std::function<int()> acquireDatabase;
  std::function<void(int slot)> releaseDatabase;
  // The request's work on `sd` (the live record, or the job's copy),
  // answering its result; `database` says whether the thread holds a
  // database session.
  std::function<int32_t(plugin::PageJob& job, SERVERDATA* sd, bool database)> run;
  // A one-off thread has done its request.
  std::function<void()> threadDone;
  std::chrono::milliseconds syncWait{std::chrono::seconds(600)};
};

class RequestThreads {
 public:
  explicit RequestThreads(RequestServices services);

  // Starts the workers (each takes its database session on its own thread).
  void Start();
  // Stops the workers and waits for every thread (bounded); true when all
  // have ended and been joined.
  bool Stop();

  // Runs the request of sd's connection: 2 when a thread will post its
  // completion, otherwise the result (502 when no thread could run it or
  // a synchronous wait ran out). `outPath` is the caller's LARK_PATH_BUF
  // buffer; the page may rewrite it. `postCid` names the connection whose
  // posted form the request reads (-1 for none). `notify` is the server's
  // posting handle, null for none.
  int32_t MakeMsgPage(SERVERDATA* sd, std::string_view url, char* outPath, int32_t postCid, MsgHandle notify);

  plugin::WorkerPool& Pool() noexcept { return pool_; }

 private:
  RequestServices services_;
  plugin::WorkerPool pool_;
};

}  // namespace lark::forums
