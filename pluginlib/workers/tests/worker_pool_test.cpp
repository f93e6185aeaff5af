// The worker pool: which thread takes a job, completion order, failing
// thread starts, and stopping while work still runs.
#include "pluginlib/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/event_loop.h"

using namespace lark::plugin;
using namespace std::chrono_literals;

namespace {

// A gate jobs can wait at until the test opens it.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lock(mutex_);
      // The flag is set under the lock before notifying, so a waiter cannot miss the opening.
      open_ = true;
    }
    cv_.notify_all();
  }
  void Pass() {
    std::unique_lock lock(mutex_);
    // Counted before waiting, so AwaitWaiting knows the job is inside Run. The shared condition
    // variable wakes AwaitWaiting as well.
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
  }
  // Waits until n jobs wait at the gate.
  void AwaitWaiting(int n) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return waiting_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  int waiting_ = 0;
};

// Counts finished jobs and lets the test wait for a number of them.
struct Tally {
  std::mutex mutex;
  std::condition_variable cv;
  int finished = 0;
  int destroyed = 0;
  // Serves both counters: finished from Finished and destroyed from the destructor, each notified
  // after the lock is left.
  void Add(int& field) {
    {
      std::lock_guard lock(mutex);
      ++field;
    }
    cv.notify_all();
  }
  void AwaitFinished(int n) {
    std::unique_lock lock(mutex);
    // An ASSERT here returns only from the helper; the 10 s bound fails a lost job.
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return finished >= n; }));
  }
};

class TestJob final : public PoolJob {
 public:
  TestJob(Tally& tally, std::function<void()> run = {}, std::function<void()> finished = {})
      : tally_(tally), run_(std::move(run)), finished_(std::move(finished)) {}
  // Counting destruction lets tests check that the pool deleted each job it took.
  ~TestJob() override { tally_.Add(tally_.destroyed); }
  void Run() noexcept override {
    if (run_) run_();
  }
  void Finished() noexcept override {
    // The test's own callback runs before the count, so a test waiting on the count sees what the
    // callback recorded.
    if (finished_) finished_();
    tally_.Add(tally_.finished);
  }

 private:
  Tally& tally_;
  std::function<void()> run_, finished_;
};

// A thread starter that counts its starts and refuses when told to.
struct CountingStarter {
  std::atomic<int> starts{0};
  // Start calls are numbered from 0, and call n fails when refuseFrom <= n < refuseTo; with
  // refuseFrom 0 and refuseTo 1, only the first start fails.
  std::atomic<int> refuseFrom{1 << 30};  // start number from which starts fail
  std::atomic<int> refuseTo{1 << 30};    // ... up to (excluding) this one
  WorkerPool::ThreadStarter Fn() {
    return [this](std::function<void()> fn, std::size_t stack) {
      int n = starts.fetch_add(1);
      // An empty Thread is not joinable, which the pool treats as a thread that did not start.
      if (n >= refuseFrom && n < refuseTo) return lark::platform::Thread();
      return lark::platform::Thread::Start(std::move(fn), stack);
    };
  }
};

WorkerPool::Options Opts(int workers, CountingStarter* starter = nullptr) {
  WorkerPool::Options o;
  o.workers = workers;
  // Without a starter, the pool uses platform::Thread::Start.
  if (starter) o.startThread = starter->Fn();
  return o;
}

}  // namespace

TEST(WorkerPool, WorkersTakeTheirSlotsJobsOthersGoToOneOffThreads) {
  Tally tally;
  WorkerPool pool(Opts(4));
  pool.Start();
  for (int slot = 1; slot <= 4; ++slot) EXPECT_TRUE(pool.WorkerIdle(slot));
  struct Case {
    int slot;
    Handover expected;
  } cases[] = {{1, Handover::kWorker}, {4, Handover::kWorker}, {5, Handover::kOneOff},
               {0, Handover::kOneOff}, {-3, Handover::kOneOff}, {200, Handover::kOneOff}};
  for (const Case& c : cases) {
    std::unique_ptr<PoolJob> job = std::make_unique<TestJob>(tally);
    EXPECT_EQ(pool.Hand(c.slot, job), c.expected) << c.slot;
    // Hand releases the pointer on both kWorker and kOneOff.
    EXPECT_EQ(job, nullptr) << "the pool owns a job it took";
  }
  tally.AwaitFinished(6);
  EXPECT_TRUE(pool.Stop());
  // All six jobs were deleted, four by workers and two by one-off threads, after Finished.
  EXPECT_EQ(tally.destroyed, 6);
  EXPECT_EQ(pool.LiveThreads(), 0);
}

TEST(WorkerPool, BusyWorkerSendsTheSecondJobOfItsSlotToAOneOffThreadAndFinishesAfterItsSlotIsFree) {
  Tally tally;
  Gate gate;
  WorkerPool pool(Opts(2));
  pool.Start();
  bool idleAtFinish = false;
  std::unique_ptr<PoolJob> job =
      std::make_unique<TestJob>(tally, [&] { gate.Pass(); }, [&] { idleAtFinish = pool.WorkerIdle(1); });
  ASSERT_EQ(pool.Hand(1, job), Handover::kWorker);
  gate.AwaitWaiting(1);
  EXPECT_FALSE(pool.WorkerIdle(1));
  std::thread::id secondThread;
  job = std::make_unique<TestJob>(tally, [&] { secondThread = std::this_thread::get_id(); });
  // The worker holds a job, so the second job goes to a one-off thread and finishes while the
  // first is still blocked.
  ASSERT_EQ(pool.Hand(1, job), Handover::kOneOff);
  tally.AwaitFinished(1);
  EXPECT_NE(secondThread, std::this_thread::get_id());
  gate.Open();
  tally.AwaitFinished(2);
  EXPECT_TRUE(idleAtFinish) << "the completion is reported once the worker takes jobs again";
  EXPECT_TRUE(pool.Stop());
}

TEST(WorkerPool, AJobRunsOnAThreadOfItsOwnEvenWhenItsWorkerNeverStarted) {
  Tally tally;
  CountingStarter starter;
  starter.refuseFrom = 0;
  // Start goes in slot order, so start number 0 is slot 1's worker.
  starter.refuseTo = 1;  // slot 1's worker cannot start
  WorkerPool pool(Opts(2, &starter));
  pool.Start();
  EXPECT_FALSE(pool.WorkerIdle(1));
  EXPECT_TRUE(pool.WorkerIdle(2));
  std::unique_ptr<PoolJob> job = std::make_unique<TestJob>(tally);
  EXPECT_EQ(pool.Hand(1, job), Handover::kOneOff);
  tally.AwaitFinished(1);
  EXPECT_TRUE(pool.Stop());
}

TEST(WorkerPool, NoThreadLeavesTheJobWithTheCaller) {
  Tally tally;
  CountingStarter starter;
  starter.refuseFrom = 0;  // nothing starts
  WorkerPool pool(Opts(1, &starter));
  pool.Start();
  std::unique_ptr<PoolJob> job = std::make_unique<TestJob>(tally);
  PoolJob* raw = job.get();
  // Both the worker start and the one-off start are refused.
  EXPECT_EQ(pool.Hand(1, job), Handover::kNoThread);
  // On kNoThread the caller still owns the job, and it has not been destroyed.
  EXPECT_EQ(job.get(), raw);
  EXPECT_EQ(tally.destroyed, 0);
  job.reset();
  // Failed starts are never counted as live threads.
  EXPECT_EQ(pool.LiveThreads(), 0);
  EXPECT_TRUE(pool.Stop());
}

TEST(WorkerPool, StopWaitsForRunningWorkAndCountsThreadsThatOutliveIt) {
  Tally tally;
  Gate gate;
  WorkerPool pool(Opts(2));
  pool.Start();
  std::unique_ptr<PoolJob> job = std::make_unique<TestJob>(tally, [&] { gate.Pass(); });
  ASSERT_EQ(pool.Hand(2, job), Handover::kWorker);
  job = std::make_unique<TestJob>(tally, [&] { gate.Pass(); });
  ASSERT_EQ(pool.Hand(7, job), Handover::kOneOff);
  gate.AwaitWaiting(2);
  // Three 5 ms rounds: slot 2's worker and the one-off thread are held at the gate. The idle slot
  // 1 worker was asked to end as well.
  EXPECT_FALSE(pool.Stop(3, 5ms)) << "two threads still run";
  // The idle worker was asked to end; on a loaded machine it may take longer
  // than the short rounds above to get there.
  for (auto until = std::chrono::steady_clock::now() + 10s;
       pool.LiveThreads() > 2 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  // Slot 2's worker and the one-off thread remain.
  EXPECT_EQ(pool.LiveThreads(), 2);
  // Opens the gate 20 ms into the next Stop, while its first round waits.
  std::thread opener([&] {
    std::this_thread::sleep_for(20ms);
    gate.Open();
  });
  // Each ending thread notifies, so the wait returns as soon as the last one has ended instead of
  // using the full 10 s.
  EXPECT_TRUE(pool.Stop(10, 1s)) << "the rounds end as soon as the last thread has";
  opener.join();
  EXPECT_EQ(tally.finished, 2);
  EXPECT_EQ(pool.LiveThreads(), 0);
}

TEST(WorkerPool, StartAfterAnUnfinishedStopTakesUpTheWorkerStillRunning) {
  Tally tally;
  Gate gate;
  CountingStarter starter;
  WorkerPool pool(Opts(2, &starter));
  pool.Start();
  ASSERT_EQ(starter.starts, 2);
  std::unique_ptr<PoolJob> job = std::make_unique<TestJob>(tally, [&] { gate.Pass(); });
  ASSERT_EQ(pool.Hand(1, job), Handover::kWorker);
  gate.AwaitWaiting(1);
  // One 1 ms round: slot 1 stays busy at the gate, and slot 2's idle worker is asked to end.
  EXPECT_FALSE(pool.Stop(1, 1ms));
  for (int i = 0; i < 2000 && pool.LiveThreads() > 1; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(pool.LiveThreads(), 1) << "slot 2's idle worker has ended";
  // Slot 1's state is still kStopAsked, and the compare-exchange back to kRunning keeps its
  // thread. Slot 2 is kNotRunning, so its old thread is joined and a new one started, making three
  // starts.
  pool.Start();
  EXPECT_EQ(starter.starts, 3) << "slot 2's worker had ended and starts anew; slot 1's goes on";
  gate.Open();
  tally.AwaitFinished(1);
  for (int i = 0; i < 200 && !pool.WorkerIdle(1); ++i) std::this_thread::sleep_for(1ms);
  // With kRunning restored, the worker loops on after its job instead of ending.
  EXPECT_TRUE(pool.WorkerIdle(1)) << "the old worker serves its slot again";
  job = std::make_unique<TestJob>(tally);
  EXPECT_EQ(pool.Hand(1, job), Handover::kWorker);
  tally.AwaitFinished(2);
  EXPECT_EQ(pool.LiveThreads(), 2);
  EXPECT_TRUE(pool.Stop());
  // Stop itself starts no thread.
  EXPECT_EQ(starter.starts, 3);
}

TEST(WorkerPool, ManyJobsOnFewWorkersAllFinishOnce) {
  Tally tally;
  WorkerPool pool(Opts(8));
  pool.Start();
  constexpr int kJobs = 400;
  for (int i = 0; i < kJobs; ++i) {
    std::unique_ptr<PoolJob> job = std::make_unique<TestJob>(tally);
    // Slots 9..16 have no worker and always go to one-off threads. Slots 1..8 go to their worker
    // when it is idle, and to a one-off thread otherwise, so a hand-over never answers kNoThread.
    ASSERT_NE(pool.Hand(1 + i % 16, job), Handover::kNoThread);
  }
  tally.AwaitFinished(kJobs);
  EXPECT_TRUE(pool.Stop());
  EXPECT_EQ(tally.finished, kJobs);
  EXPECT_EQ(tally.destroyed, kJobs);
}

// Hand-overs in a burst to idle workers: the worker woken first wakes the
// others, and every job runs on its own slot's worker.
TEST(WorkerPool, ABurstOfHandOversToIdleWorkersWakesEveryOne) {
  Tally tally;
  constexpr int kWorkers = 8, kRounds = 200;
  WorkerPool pool(Opts(kWorkers));
  pool.Start();
  // Indexed by slot, with entry 0 unused. A slot's first job records its thread, and every later
  // job of that slot must run on the same thread.
  std::vector<std::thread::id> workerOf(kWorkers + 1);
  std::mutex idsLock;
  for (int round = 0; round < kRounds; ++round) {
    for (int slot = 1; slot <= kWorkers; ++slot) {
      std::unique_ptr<PoolJob> job = std::make_unique<TestJob>(tally, [&, slot] {
        std::lock_guard lock(idsLock);
        if (workerOf[slot] == std::thread::id()) workerOf[slot] = std::this_thread::get_id();
        EXPECT_EQ(workerOf[slot], std::this_thread::get_id()) << "slot " << slot;
      });
      // Each slot's last job has finished, and its worker is idle again.
      for (int i = 0; i < 1000 && !pool.WorkerIdle(slot); ++i) std::this_thread::sleep_for(1ms);
      // Within a round, the first hand-over sets the waking worker and the later ones are chained;
      // that worker wakes them when it takes its job.
      ASSERT_EQ(pool.Hand(slot, job), Handover::kWorker) << "round " << round << " slot " << slot;
    }
    tally.AwaitFinished((round + 1) * kWorkers);
  }
  EXPECT_TRUE(pool.Stop());
  EXPECT_EQ(tally.finished, kRounds * kWorkers);
}

// With wakeAfterEvents, the hand-overs of a loop's pass wake their workers
// once the pass has handled its events; a pool gone before then is left
// alone.
TEST(WorkerPool, HandOversInALoopsPassWakeTheirWorkersAfterItsEvents) {
  Tally tally;
  std::atomic<int> started{0};
  WorkerPool::Options options = Opts(4);
  options.wakeAfterEvents = true;
  auto pool = std::make_unique<WorkerPool>(options);
  pool->Start();
  lark::platform::EventLoop loop;
  int beforeDispatch = -1;
  // Inside the pass, the first Hand defers its wake-up through DeferInPass and the other three are
  // chained to it. So during the 20 ms sleep no job runs, and beforeDispatch should read 0.
  loop.SetAfterEvents([&] {
    for (int slot = 1; slot <= 4; ++slot) {
      std::unique_ptr<PoolJob> job = std::make_unique<TestJob>(tally, [&] { ++started; });
      EXPECT_EQ(pool->Hand(slot, job), Handover::kWorker);
    }
    std::this_thread::sleep_for(20ms);
    beforeDispatch = started.load();
  });
  loop.Post(1, 0, 0);
  ASSERT_TRUE(loop.RunOnce(0));
  EXPECT_EQ(beforeDispatch, 0) << "no worker woke before the pass handled its events";
  tally.AwaitFinished(4);

  loop.SetAfterEvents([&] {
    std::unique_ptr<PoolJob> job = std::make_unique<TestJob>(tally);
    EXPECT_EQ(pool->Hand(1, job), Handover::kWorker);
    // Stop signals every live worker, so the worker whose wake-up was deferred wakes, runs the job
    // it was handed before the stop, and ends.
    EXPECT_TRUE(pool->Stop()) << "a stop wakes the worker whose wake-up waits";
    // The destructor cuts the relay's pool pointer, so the deferred wake-up that runs after this
    // pass finds no pool and does nothing.
    pool.reset();
  });
  loop.Post(1, 0, 0);
  ASSERT_TRUE(loop.RunOnce(0));
  // Five in all: the four jobs of the first pass and the one run during Stop.
  EXPECT_EQ(tally.finished, 5);
}
