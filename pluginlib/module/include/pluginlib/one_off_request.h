// A plug-in's request on a one-off thread of its pool, or on the caller's.
//
// When the connection takes a later answer (Version at least 2 and Sync 0)
// and the server can be told (a posting handle), StartRequest hands the
// request to a one-off thread of the plug-in's pool (one with no resident
// workers) and answers LARK_RESULT_LATER. The thread's job holds its own
// copies of the URL, the output path and the plug-in's services; it runs
// the request, frees the POST slot of postCid (when it is not kNoPostSlot),
// calls `ended` and posts WM_PAGEDONE with the connection index and the
// result (a ThreadJob). Otherwise, or when no thread starts, the request
// runs here on a copy of the output path and its result is the answer; the
// POST slot is then the caller's to free. A null record answers
// LARK_RESULT_NOTFOUND.
//
// What the plug-in gives:
//   run(const RequestCall&, const Services&) -> std::int32_t: the request;
//   ended(std::int32_t postCid, const Services&): the thread's request has
//     ended and its form is freed (on the thread only).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lark/messages.h"
#include "lark/plugin.h"
#include "lark/serverdata.h"
#include "pluginlib/thread_job.h"
#include "pluginlib/worker_pool.h"

namespace lark::plugin {

// Where a request runs: the caller waits on kCaller, where nothing may wait
// for another request; a one-off thread may.
enum class RequestPlace { kCaller, kOneOffThread };

struct RequestCall {
  SERVERDATA* sd;
  std::string_view url;
  const char* outPath;  // the request's own copy of the output path
  std::int32_t postCid;
  RequestPlace place;
};

// The options of a plug-in's pool: no resident workers, one-off threads
// with the platform's default stack.
WorkerPool::Options OneOffPoolOptions();

// True when sd's connection takes a later answer and `notify` can be told.
bool TakesLaterAnswer(const SERVERDATA& sd, MsgHandle notify) noexcept;

// Frees postCid's POST slot unless it is kNoPostSlot.
void FreeRequestForm(std::int32_t postCid) noexcept;

// The ended hook of a plug-in that has nothing to do there.
struct NothingEnded {
  template <class Services>
  void operator()(std::int32_t /*postCid*/, const Services& /*services*/) const noexcept {}
};

template <class Services, class RunFn, class EndedFn>
class OneOffRequestJob final : public ThreadJob {
 public:
  OneOffRequestJob(SERVERDATA* sd, std::string_view url, std::string_view outPath, std::int32_t postCid,
                   MsgHandle notify, const Services& services, RunFn run, EndedFn ended)
      : ThreadJob(sd, url, outPath, postCid, notify), services_(services), run_(run), ended_(ended) {}

 protected:
  std::int32_t Work() override {
    const std::int32_t result =
        run_(RequestCall{Sd(), Url(), OutPath().c_str(), PostCid(), RequestPlace::kOneOffThread}, services_);
    FreeRequestForm(PostCid());
    ended_(PostCid(), services_);
    return result;
  }

 private:
  Services services_;
  RunFn run_;
  EndedFn ended_;
};

template <class Services, class RunFn, class EndedFn = NothingEnded>
std::int32_t StartRequest(SERVERDATA* sd, std::string_view url, std::string_view outPath,
                          std::int32_t postCid, const Services& services, WorkerPool& pool, MsgHandle notify,
                          RunFn run, EndedFn ended = {}) {
  if (!sd) return LARK_RESULT_NOTFOUND;
  if (TakesLaterAnswer(*sd, notify)) {
    std::unique_ptr<PoolJob> job = std::make_unique<OneOffRequestJob<Services, RunFn, EndedFn>>(
        sd, url, outPath, postCid, notify, services, run, ended);
    if (pool.Hand(sd->Cid, job) != Handover::kNoThread) return LARK_RESULT_LATER;
  }
  const std::string out(outPath);
  return run(RequestCall{sd, url, out.c_str(), postCid, RequestPlace::kCaller}, services);
}

}  // namespace lark::plugin
