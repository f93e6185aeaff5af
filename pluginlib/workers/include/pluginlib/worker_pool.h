// The worker pool of the page-producing libraries: resident workers for
// slots 1 to N (a slot is a connection index), each waiting on a semaphore
// of its own, and one-off threads for work that the slot's worker cannot
// take (no worker for the slot, or it is busy). Every thread pins itself to
// an entry of the processor list (entry 1 by default).
//
// A job is handed over whole: the pool owns it from then on. Run does the
// work; Finished follows once the slot's worker is free again, so a
// completion it reports can be answered at once with the next job for the
// same slot. A one-off thread works on the job it was given, never on a
// record another job may overwrite. A hand-over while the worker woken by
// the last one has not yet taken its job leaves the wake-up to that worker,
// so a burst of hand-overs costs the caller one wake-up call.
//
// Every thread of the pool is tracked. Stop asks the workers to end (a
// worker first finishes the job it runs or was handed) in up to `rounds`
// rounds, and waits for one-off threads too; it answers true only when every
// thread has ended and been joined. While any thread still runs, the pool
// must not be destroyed (nor the code it runs unloaded); a later Start takes
// up the workers that are still finishing, so a pool is never doubled.
//
// Worker hooks (both optional; one-off threads run neither). A resident
// worker runs onWorkerStart(slot) on its own thread before its first job,
// and takes no job while it runs (its slot's jobs go to one-off threads).
// When it answers false (or throws) the worker ends at once and its slot
// stays without a worker for the pool's life, as a slot whose thread could
// not start: WorkerIdle answers false and Hand gives its jobs to one-off
// threads. A worker whose start hook answered true runs onWorkerEnd(slot)
// last, on its own thread, also when Stop ends it, and before it counts as
// ended: Stop answers true only after every end hook has returned. A start
// hook may block; Stop asks such a worker to end once the hook returns.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/threads.h"
#include "platform/wake_flag.h"

namespace lark::plugin {

class PoolJob {
 public:
  virtual ~PoolJob() = default;
  // The work, on the worker or one-off thread.
  virtual void Run() noexcept = 0;
  // After Run, once the slot's worker takes jobs again (report completion).
  virtual void Finished() noexcept = 0;
};

enum class Handover {
  kWorker,   // the slot's worker took the job
  kOneOff,   // a one-off thread runs it
  kNoThread  // no thread could be started; the job is left with the caller
};

class WorkerPool {
 public:
  // Starts `fn` on a new joinable thread with the given stack size; an empty
  // Thread when none could start.
  using ThreadStarter = std::function<platform::Thread(std::function<void()> fn, std::size_t stackBytes)>;

  struct Options {
    int workers = 0;  // slots 1..workers
    std::size_t stackBytes = platform::kDefaultStack;
    int cpuEntry = 1;  // entry of the processor list every thread pins to
    ThreadStarter startThread;  // default: platform::Thread::Start
    std::function<bool(int slot)> onWorkerStart;  // see above
    std::function<void(int slot)> onWorkerEnd;
    // A hand-over made while an event loop runs a pass on the caller's
    // thread wakes its worker once the pass has handled its events
    // (platform::EventLoop::DeferInPass), so the hand-overs of one pass
    // cost the caller one wake-up.
    bool wakeAfterEvents = false;
  };

  explicit WorkerPool(Options options);
  // Only after Stop answered true (a thread still running would be joined).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts a worker for every slot that has none; a worker still finishing
  // after a stop takes up work again instead. A slot whose thread cannot be
  // started stays without a worker (its jobs go to one-off threads).
  void Start();

  // Hands `job` over for slot `slot`: to the slot's worker when it runs and
  // is idle, else to a one-off thread. On kNoThread `job` is left as it was.
  Handover Hand(int slot, std::unique_ptr<PoolJob>& job);

  // Up to `rounds` rounds of asking every worker to end, waiting up to
  // `roundWait` after each for all threads (one-off ones included) to end.
  // Answers true when every thread has ended and been joined.
  bool Stop(int rounds = 10, std::chrono::milliseconds roundWait = std::chrono::seconds(1));

  int Workers() const noexcept { return static_cast<int>(slots_.size()); }
  // Threads of the pool that have not ended yet.
  int LiveThreads() const;
  // True when slot's worker runs, takes jobs and holds none.
  bool WorkerIdle(int slot) const;

 private:
  enum State : int { kNotRunning = 0, kRunning = 1, kStopAsked = 2 };

  struct Slot {
    std::atomic<int> state{kNotRunning};
    PoolJob* job = nullptr;  // guarded by mutex_
    bool threadLive = false;  // guarded by mutex_
    bool ready = false;       // takes jobs: its start hook has answered true; guarded by mutex_
    bool declined = false;    // its start hook answered false: no worker again; guarded by mutex_
    // The slot's semaphore, one pending release at most: a release while
    // one is pending changes nothing, and the worker wakes once and then
    // finds whatever job its slot holds.
    platform::WakeFlag signal;
    platform::Thread thread;
  };

  struct OneOff {
    platform::Thread thread;
    bool done = false;  // guarded by mutex_
  };

  void WorkerLoop(Slot& slot, int number) noexcept;
  bool RunStartHook(int number) noexcept;
  void RunEndHook(int number) noexcept;
  void ReapOneOffs();  // with mutex_ held
  bool AllEnded() const;  // with mutex_ held
  platform::Thread StartThread(std::function<void()> fn);
  void WakeDeferred();  // the deferred wake-up of wakeAfterEvents

  Options options_;
  std::vector<std::unique_ptr<Slot>> slots_;  // index 0 is slot 1
  mutable std::mutex mutex_;  // the hand-over lock
  std::condition_variable ended_;
  // The worker last woken by Hand that has not yet taken its job, and the
  // workers handed a job meanwhile, which it wakes when it does.
  Slot* waking_ = nullptr;  // guarded by mutex_
  std::vector<Slot*> chained_;  // guarded by mutex_
  // The way back from a deferred wake-up, cut when the pool goes.
  struct WakeRelay {
    std::mutex lock;
    WorkerPool* pool = nullptr;
  };
  std::shared_ptr<WakeRelay> relay_;
  std::list<OneOff> oneOffs_;
  int oneOffsLive_ = 0;
};

}  // namespace lark::plugin
