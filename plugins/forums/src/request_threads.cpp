// The board's request threads and the synchronous path.
#include "forums/request_threads.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "lark/plugin.h"
#include "pluginlib/one_off_request.h"

namespace lark::forums {
namespace {

// The database session a resident worker holds for its life (0 on every
// other thread).
thread_local int t_workerDatabase = 0;

// The meeting point of a synchronous request and its thread.
struct SyncWait {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;  // guarded by lock
};

void CopyPath(char* to, const char* from) {
  if (!to || !from) return;
  const std::size_t n = strnlen(from, LARK_PATH_BUF - 1);
  std::memmove(to, from, n);
  to[n] = '\0';
}

class MsgJob final : public plugin::PoolJob {
 public:
  MsgJob(std::shared_ptr<plugin::PageJob> job, const RequestServices& services, char* liveOut, MsgHandle notify,
         std::shared_ptr<SyncWait> sync)
      : job_(std::move(job)), services_(services), liveOut_(liveOut), notify_(notify), sync_(std::move(sync)) {}

  void Run() noexcept override {
    const bool worker = t_workerDatabase != 0;
    // A deferred request runs on the live record, which the server keeps
    // until its completion; a synchronous one on the job's copy.
    SERVERDATA* sd = sync_ ? job_->Record() : job_->Live();
    int32_t result = plugin::kPageJobNoResult;
    int database = 0;
    try {
      if (!worker) database = services_.acquireDatabase();
      result = services_.run(*job_, sd, worker || database != 0);
    } catch (...) {
      result = plugin::kPageJobNoResult;
    }
    if (database != 0) services_.releaseDatabase(database);
    plugin::FreePageJob(*job_, !sync_);
    if (!worker && services_.threadDone) services_.threadDone();
    job_->SetResult(result);
  }

  void Finished() noexcept override {
    if (!sync_) {
      CopyPath(liveOut_, job_->OutPath());
      PostMessage(notify_, WM_PAGEDONE, static_cast<uintptr_t>(job_->Live()->Cid), job_->Result());
      return;
    }
    {
      std::lock_guard guard(sync_->lock);
      sync_->finished = true;
    }
    sync_->done.notify_all();
  }

 private:
  std::shared_ptr<plugin::PageJob> job_;
  const RequestServices& services_;
  char* liveOut_;
  MsgHandle notify_;
  std::shared_ptr<SyncWait> sync_;  // null for a deferred request
};

plugin::WorkerPool::Options PoolOptions(const RequestServices& services) {
  plugin::WorkerPool::Options options;
  options.workers = kWorkers;
  options.stackBytes = platform::kDefaultStack;
  options.onWorkerStart = [&services](int) {
    t_workerDatabase = services.acquireDatabase();
    return t_workerDatabase != 0;
  };
  options.onWorkerEnd = [&services](int) {
    services.releaseDatabase(t_workerDatabase);
    t_workerDatabase = 0;
  };
  return options;
}

}  // namespace

RequestThreads::RequestThreads(RequestServices services)
    : services_(std::move(services)), pool_(PoolOptions(services_)) {}

void RequestThreads::Start() { pool_.Start(); }

bool RequestThreads::Stop() { return pool_.Stop(); }

int32_t RequestThreads::MakeMsgPage(SERVERDATA* sd, std::string_view url, char* outPath, int32_t postCid,
                                    MsgHandle notify) {
  if (!sd || !outPath) return plugin::kPageJobNoResult;
  const bool deferred = plugin::TakesLaterAnswer(*sd, notify);
  std::shared_ptr<plugin::PageJob> job = plugin::CreatePageJob(sd, url, outPath, postCid, deferred ? 1 : 0);
  if (!job) return plugin::kPageJobNoResult;
  if (deferred) {
    std::unique_ptr<plugin::PoolJob> work = std::make_unique<MsgJob>(job, services_, outPath, notify, nullptr);
    return pool_.Hand(sd->Cid, work) == plugin::Handover::kNoThread ? plugin::kPageJobNoResult
                                                                   : LARK_RESULT_LATER;
  }
  auto sync = std::make_shared<SyncWait>();
  std::unique_ptr<plugin::PoolJob> work = std::make_unique<MsgJob>(job, services_, nullptr, nullptr, sync);
  // Slot 0 has no worker: a one-off thread takes it.
  if (pool_.Hand(0, work) == plugin::Handover::kNoThread) return plugin::kPageJobNoResult;
  std::unique_lock lock(sync->lock);
  if (!sync->done.wait_for(lock, services_.syncWait, [&sync] { return sync->finished; })) {
    lock.unlock();
    // The thread finishes alone; its form is let go of now, as this call's
    // caller frees it.
    plugin::AbandonPageJob(*job);
    plugin::FreePageJob(*job, true);
    return plugin::kPageJobNoResult;
  }
  lock.unlock();
  CopyPath(outPath, job->OutPath());
  plugin::CopyPageJobFlags(*job);
  return job->Result();
}

}  // namespace lark::forums
