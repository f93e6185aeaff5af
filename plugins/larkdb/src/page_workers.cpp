// The page workers, the one-off threads and the hand-over of a request.
#include "larkdb/page_workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "larkdb/commands.h"
#include "larkdb/request_counter.h"
#include "pluginlib/engine_binding.h"
#include "pluginlib/host_binding.h"
#include "pluginlib/log.h"
#include "pluginlib/module_exit.h"
#include "pluginlib/page_job.h"
#include "pluginlib/session_pool.h"
#include "pluginlib/worker_pool.h"

namespace lark::larkdb {
namespace {

constexpr std::int32_t kNoThread = 502;
// The interface version from which the server waits for 1027.
constexpr std::int32_t kThreadVersion = 2;
constexpr int kSessionWait = 1;  // take a session with waiting
constexpr std::chrono::milliseconds kAbortLook{1000};

// The worker's session, taken by its start hook and kept for its life; 0
// on a one-off thread and on the server's.
thread_local int tl_workerSession = 0;

plugin::WorkerPool::Options PoolOptions() {
  plugin::WorkerPool::Options o;
  o.workers = kPageWorkers;
  o.cpuEntry = 1;
  o.onWorkerStart = [](int) {
    tl_workerSession = plugin::AcquireSessionSlot(kSessionWait);
    return tl_workerSession != 0;
  };
  o.onWorkerEnd = [](int) {
    plugin::ReleaseSessionSlot(std::exchange(tl_workerSession, 0));
  };
  return o;
}

struct Workers {
  Workers() : pool(PoolOptions()) {}
  plugin::WorkerPool pool;
  std::atomic<MsgHandle> handle{nullptr};
};

// Both stay until the process ends when a thread outlived a stop.
std::atomic<Workers*> g_current{nullptr};
Workers* g_kept = nullptr;
WorkerTuning g_workerTuning;
std::atomic<void (*)()> g_beforeCommand{nullptr};
std::atomic<unsigned> g_privateFiles{0};

// The job's database session: a worker's own, or one taken for a one-off
// thread (given back, and the engine told the thread is done, at the end).
class JobSession {
 public:
  JobSession() {
    if (tl_workerSession != 0) {
      plugin::SelectSessionSlot(tl_workerSession);
      slot_ = tl_workerSession;
    } else {
      slot_ = owned_ = plugin::AcquireSessionSlot(kSessionWait);
    }
  }
  ~JobSession() {
    if (tl_workerSession != 0) return;
    if (owned_ != 0) plugin::ReleaseSessionSlot(owned_);
    plugin::EngineThreadDone();
  }
  JobSession(const JobSession&) = delete;
  JobSession& operator=(const JobSession&) = delete;
  explicit operator bool() const noexcept { return slot_ != 0; }

 private:
  int slot_ = 0;
  int owned_ = 0;
};

void BeforeCommand() {
  if (void (*hook)() = g_beforeCommand.load()) hook();
}

// A request answered later with 1027: the page runs on the live record,
// which the server keeps for the connection until that message.
class NotifiedJob final : public plugin::PoolJob {
 public:
  NotifiedJob(std::shared_ptr<plugin::PageJob> job, MsgHandle handle) : job_(std::move(job)), handle_(handle) {}

  void Run() noexcept override {
    try {
      BeforeCommand();
      JobSession session;
      if (session) {
        job_->SetResult(RunCommand(job_->Live(), job_->PostCid(), job_->Url(), job_->OutPath(), job_->Form()));
      }
    } catch (...) {
    }
    plugin::FreePageJob(*job_, true);
  }

  void Finished() noexcept override {
    PostMessage(handle_, WM_PAGEDONE, static_cast<std::uintptr_t>(job_->Record()->Cid), job_->Result());
    LeaveRequest();
  }

 private:
  std::shared_ptr<plugin::PageJob> job_;
  MsgHandle handle_;
};

// What the caller of a synchronous page and its thread share.
struct Rendezvous {
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;       // the thread's page is in place
  bool abandoned = false;  // the caller stopped waiting
};

// A request whose caller waits: the page runs on the job's copy of the
// record into a private file, which replaces the output path only while
// the caller still waits.
class WaitedJob final : public plugin::PoolJob {
 public:
  WaitedJob(std::shared_ptr<plugin::PageJob> job, std::shared_ptr<Rendezvous> meet)
      : job_(std::move(job)), meet_(std::move(meet)) {}

  void Run() noexcept override {
    std::string privatePath;
    std::int32_t result = kNoThread;
    try {
      privatePath = std::string(job_->OutPath()) + ".run" + std::to_string(++g_privateFiles);
      BeforeCommand();
      JobSession session;
      if (session) {
        std::string path = privatePath;
        result = RunCommand(job_->Record(), job_->PostCid(), job_->Url(), path.data(), job_->Form());
      }
    } catch (...) {
    }
    std::error_code ec;
    {
      std::lock_guard guard(meet_->lock);
      if (!meet_->abandoned) {
        if (!privatePath.empty()) std::filesystem::rename(privatePath, job_->OutPath(), ec);
        plugin::CopyPageJobFlags(*job_);
        job_->SetResult(result);
        meet_->done = true;
        meet_->cv.notify_all();
        return;
      }
    }
    if (!privatePath.empty()) std::filesystem::remove(privatePath, ec);
  }

  void Finished() noexcept override {}

 private:
  std::shared_ptr<plugin::PageJob> job_;
  std::shared_ptr<Rendezvous> meet_;
};

std::int32_t RunWaited(Workers& w, SERVERDATA* sd, int postSlot, std::string_view url, const char* outPath) {
  std::shared_ptr<plugin::PageJob> job = plugin::CreatePageJob(sd, url, outPath ? outPath : "", postSlot, 0);
  if (!job) return kNoThread;
  auto meet = std::make_shared<Rendezvous>();
  std::unique_ptr<plugin::PoolJob> work = std::make_unique<WaitedJob>(job, meet);
  if (w.pool.Hand(kOneOffSlot, work) == plugin::Handover::kNoThread) return kNoThread;

  const auto deadline = std::chrono::steady_clock::now() + g_workerTuning.syncWait;
  std::unique_lock lock(meet->lock);
  while (!meet->done) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    meet->cv.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, kAbortLook));
    if (SdAbort(sd)) SdSetAbort(job->Record(), 1);
  }
  if (meet->done) return job->Result();
  meet->abandoned = true;
  plugin::AbandonPageJob(*job);
  return kNoThread;
}

std::int32_t HandNotified(Workers& w, SERVERDATA* sd, int postSlot, std::string_view url, const char* outPath,
                          MsgHandle handle) {
  std::shared_ptr<plugin::PageJob> job = plugin::CreatePageJob(sd, url, outPath ? outPath : "", postSlot, 1);
  if (!job) return kNoThread;
  std::unique_ptr<plugin::PoolJob> work = std::make_unique<NotifiedJob>(job, handle);
  if (w.pool.Hand(sd->Cid, work) == plugin::Handover::kNoThread) return kNoThread;
  return kLaterResult;
}

}  // namespace

WorkerTuning& Tuning() { return g_workerTuning; }

void SetBeforeCommand(void (*hook)()) { g_beforeCommand.store(hook); }

void StartWorkers() {
  Workers* w = std::exchange(g_kept, nullptr);
  if (!w) w = new Workers;
  const bool loaded = plugin::HostApiLoaded();
  if (loaded || plugin::LoadHostApi()) {
    w->handle.store(plugin::HostGetServerHwnd());
    if (!loaded) plugin::FreeHostApi();
  }
  w->pool.Start();
  g_current.store(w, std::memory_order_release);
}

bool StopWorkers() {
  Workers* w = g_current.exchange(nullptr);
  if (!w) return true;
  if (!w->pool.Stop(g_workerTuning.stopRounds, g_workerTuning.roundWait)) {
    plugin::LogLine("Database pages still run after the stop: the plug-in stays loaded");
    plugin::KeepThisLibraryLoaded();
    g_kept = w;
    return false;
  }
  delete w;
  return true;
}

MsgHandle ServerHandle() {
  Workers* w = g_current.load(std::memory_order_acquire);
  return w ? w->handle.load() : nullptr;
}

void SetServerHandle(MsgHandle handle) {
  if (Workers* w = g_current.load(std::memory_order_acquire)) w->handle.store(handle);
}

int LiveThreads() {
  Workers* w = g_current.load(std::memory_order_acquire);
  if (!w) w = g_kept;
  return w ? w->pool.LiveThreads() : 0;
}

int WorkerCount() {
  Workers* w = g_current.load(std::memory_order_acquire);
  return w ? w->pool.Workers() : 0;
}

std::int32_t StartPageRequest(SERVERDATA* sd, int postSlot, std::string_view url, char* outPath) noexcept {
  try {
    Workers* w = g_current.load(std::memory_order_acquire);
    if (!w || !sd) return kNoThread;
    const MsgHandle handle = w->handle.load();
    if (sd->Version >= kThreadVersion && SdSync(sd) == 0 && handle) {
      return HandNotified(*w, sd, postSlot, url, outPath, handle);
    }
    return RunWaited(*w, sd, postSlot, url, outPath);
  } catch (...) {
    return kNoThread;
  }
}

}  // namespace lark::larkdb
