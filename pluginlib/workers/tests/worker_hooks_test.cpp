// The worker hooks: which slots keep a worker, on which thread each hook
// runs, and the end hooks' order against Stop; and ThreadJob's completion.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/event_loop.h"
#include "pluginlib/thread_job.h"
#include "pluginlib/worker_pool.h"

using namespace lark::plugin;
using namespace std::chrono_literals;

namespace {

// What the hooks and jobs saw, by slot.
struct Record {
  // Guards every field below: hooks and jobs write them on pool threads while the test reads them.
  std::mutex mutex;
  std::condition_variable cv;
  // Hook calls and the calling thread for each slot, so a test can check that a worker ran both
  // hooks itself.
  std::map<int, int> starts, ends;
  std::map<int, std::thread::id> startThread, endThread;
  // Indexed by slot - 1, and Run writes by index without growing it, so it must be resized before
  // the first hand-over.
  std::vector<std::thread::id> jobThreads;
  int jobsDone = 0;
  // Set only by the end hook of the highest accepted slot, which sleeps longest, so a Stop that
  // answered too early would find it still false.
  bool lastEndReturned = false;

  void AwaitJobs(int n) {
    std::unique_lock lock(mutex);
    // An ASSERT in a void helper returns only from the helper; the 10 s bound turns a lost job
    // into a failure rather than a hang.
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return jobsDone >= n; }));
  }
};

class RecordingJob final : public PoolJob {
 public:
  RecordingJob(Record& r, std::size_t index) : r_(r), index_(index) {}
  void Run() noexcept override {
    std::lock_guard lock(r_.mutex);
    r_.jobThreads[index_] = std::this_thread::get_id();
  }
  void Finished() noexcept override {
    {
      std::lock_guard lock(r_.mutex);
      ++r_.jobsDone;
    }
    // Notified after the lock is left, so the waiting test can take the lock at once.
    r_.cv.notify_all();
  }

 private:
  Record& r_;
  std::size_t index_;
};

// kThrow makes the start hook throw, which RunStartHook turns into false, so the slot declines as
// with kNo.
enum class StartAnswer { kYes, kNo, kThrow };

// Waits until the pool has settled: every accepted slot idle and only its
// workers alive.
void AwaitSettled(const WorkerPool& pool, const std::set<int>& accepted) {
  // Up to 5000 polls of 1 ms. The pool is settled when every accepted slot is idle and the live
  // threads equal the accepted slots, that is, when each declining worker has cleared threadLive
  // and ended.
  for (int i = 0; i < 5000; ++i) {
    bool idle = true;
    for (int slot : accepted) idle = idle && pool.WorkerIdle(slot);
    if (idle && pool.LiveThreads() == static_cast<int>(accepted.size())) return;
    std::this_thread::sleep_for(1ms);
  }
  // FAIL here also returns only from the helper.
  FAIL() << "the pool did not settle";
}

}  // namespace

TEST(WorkerHooks, DecliningSlotsGoToOneOffThreadsAndEndHooksRunBeforeStopAnswers) {
  using A = StartAnswer;
  struct Case {
    const char* name;
    bool hooks;
    std::vector<StartAnswer> answers;  // by slot, 1 first
  } cases[] = {
      {"no hooks", false, {A::kYes, A::kYes, A::kYes}},
      {"slot 2 declines", true, {A::kYes, A::kNo, A::kYes}},
      {"every slot declines", true, {A::kNo, A::kNo}},
      {"a throwing start hook declines", true, {A::kThrow, A::kYes}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record r;
    const int workers = static_cast<int>(c.answers.size());
    std::set<int> accepted;
    // Only kYes keeps a worker, so for {kYes, kNo, kYes} accepted is {1, 3}.
    for (int slot = 1; slot <= workers; ++slot)
      if (c.answers[slot - 1] == A::kYes) accepted.insert(slot);
    WorkerPool::Options o;
    o.workers = workers;
    if (c.hooks) {
      o.onWorkerStart = [&](int slot) {
        {
          std::lock_guard lock(r.mutex);
          ++r.starts[slot];
          r.startThread[slot] = std::this_thread::get_id();
        }
        // The start is counted before the throw, so a throwing slot still shows one start.
        if (c.answers[slot - 1] == A::kThrow) throw std::runtime_error("no session");
        return c.answers[slot - 1] == A::kYes;
      };
      o.onWorkerEnd = [&](int slot) {
        // The slowest end hook still returns before Stop answers.
        std::this_thread::sleep_for(slot == *accepted.rbegin() ? 30ms : 0ms);
        std::lock_guard lock(r.mutex);
        ++r.ends[slot];
        r.endThread[slot] = std::this_thread::get_id();
        if (slot == *accepted.rbegin()) r.lastEndReturned = true;
      };
    }
    WorkerPool pool(o);
    pool.Start();
    AwaitSettled(pool, accepted);
    // Resized after settling but before any Hand, so every Run finds its entry.
    r.jobThreads.resize(static_cast<std::size_t>(workers));
    for (int slot = 1; slot <= workers; ++slot) {
      EXPECT_EQ(pool.WorkerIdle(slot), accepted.count(slot) == 1) << slot;
      std::unique_ptr<PoolJob> job = std::make_unique<RecordingJob>(r, static_cast<std::size_t>(slot - 1));
      // A declined slot has no ready worker, so Hand gives its job to a one-off thread.
      EXPECT_EQ(pool.Hand(slot, job), accepted.count(slot) ? Handover::kWorker : Handover::kOneOff) << slot;
    }
    // Waiting for every Finished first means Stop only has idle workers and ended one-off threads
    // to end.
    r.AwaitJobs(workers);
    const bool stopped = pool.Stop();
    EXPECT_TRUE(stopped);
    std::lock_guard lock(r.mutex);
    if (!c.hooks) {
      EXPECT_TRUE(r.starts.empty() && r.ends.empty());
      continue;
    }
    // With no accepted slot no end hook runs, so the flag stays false and that is expected.
    EXPECT_TRUE(accepted.empty() || r.lastEndReturned) << "Stop answered before the last end hook returned";
    for (int slot = 1; slot <= workers; ++slot) {
      // Each slot's start hook is asked exactly once, whether it accepts, declines or throws.
      EXPECT_EQ(r.starts[slot], 1) << slot;
      EXPECT_EQ(r.ends[slot], accepted.count(slot) ? 1 : 0) << "end hooks only after a start that answered true";
      if (accepted.count(slot)) {
        // The job ran on the start hook's thread, which shows it went to the slot's resident
        // worker.
        EXPECT_EQ(r.jobThreads[slot - 1], r.startThread[slot]) << "the worker ran its own start hook";
        EXPECT_EQ(r.endThread[slot], r.startThread[slot]) << "and its own end hook";
      }
    }
  }
}

TEST(WorkerHooks, ADeclinedSlotStaysWithoutAWorkerAcrossStarts) {
  std::atomic<int> starts{0};
  WorkerPool::Options o;
  o.workers = 2;
  o.onWorkerStart = [&](int slot) {
    ++starts;
    // Slot 2 declines and is marked declined, so later Starts skip it. The count is then 1 + 1 for
    // the first Start and 1 more when slot 1's worker is started anew, 3 in all.
    return slot == 1;
  };
  WorkerPool pool(o);
  pool.Start();
  AwaitSettled(pool, {1});
  ASSERT_TRUE(pool.Stop());
  pool.Start();
  AwaitSettled(pool, {1});
  EXPECT_FALSE(pool.WorkerIdle(2));
  EXPECT_EQ(starts, 3) << "slot 2's start hook is not asked again";
  EXPECT_TRUE(pool.Stop());
}

TEST(WorkerHooks, StopEndsAWorkerOnceItsBlockingStartHookReturns) {
  std::mutex mutex;
  std::condition_variable cv;
  bool inHook = false, open = false;
  std::atomic<int> ends{0};
  WorkerPool::Options o;
  o.workers = 1;
  // Signals that it is inside, then blocks until opened; meanwhile the worker is not ready and
  // takes no job.
  o.onWorkerStart = [&](int) {
    std::unique_lock lock(mutex);
    inHook = true;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });  // as a session taken with waiting
    return true;
  };
  o.onWorkerEnd = [&](int) { ++ends; };
  WorkerPool pool(o);
  pool.Start();
  {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return inHook; });
  }
  EXPECT_FALSE(pool.WorkerIdle(1)) << "no job while the start hook runs";
  Record r;
  r.jobThreads.resize(1);
  std::unique_ptr<PoolJob> job = std::make_unique<RecordingJob>(r, 0);
  // The worker is not ready yet, so the job goes to a one-off thread.
  EXPECT_EQ(pool.Hand(1, job), Handover::kOneOff);
  r.AwaitJobs(1);
  // Both rounds set kStopAsked and signal the worker, but the thread is still in its hook with
  // threadLive set, so Stop answers false and no end hook has run.
  EXPECT_FALSE(pool.Stop(2, 5ms)) << "the hook still blocks";
  EXPECT_EQ(ends, 0);
  {
    std::lock_guard lock(mutex);
    open = true;
  }
  cv.notify_all();
  // Once the hook answers true, the worker finds the pending wake-up, sees no job and kStopAsked,
  // ends and runs its end hook exactly once.
  EXPECT_TRUE(pool.Stop());
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(pool.LiveThreads(), 0);
}

namespace {

struct Seen {
  std::thread::id workThread;
  // Set by PageJob's destructor, so the test can see that the pool deleted the job.
  bool destroyed = false;
};

// A plug-in's request: records its thread and answers a set result.
class PageJob final : public ThreadJob {
 public:
  // Fixed URL and output path, and no POST slot.
  PageJob(SERVERDATA* sd, MsgHandle notify, int32_t answer, bool fail, Seen& seen)
      : ThreadJob(sd, "/$PAGE.x", "/tmp/out.htm", kNoPostSlot, notify), answer_(answer), fail_(fail), seen_(seen) {}
  ~PageJob() override { seen_.destroyed = true; }

 protected:
  int32_t Work() override {
    seen_.workThread = std::this_thread::get_id();
    // ThreadJob::Run catches the exception and leaves the result at 502.
    if (fail_) throw std::runtime_error("out of memory");
    return answer_;
  }

 private:
  int32_t answer_;
  bool fail_;
  Seen& seen_;
};

}  // namespace

TEST(ThreadJob, WorkRunsOnAOneOffThreadAndFinishedPostsOneCompletion) {
  struct Case {
    bool handle;
    bool fail;
    int32_t answer;
    int32_t posted;  // -1: nothing
  } cases[] = {{true, false, 1, 1}, {true, false, 404, 404}, {true, true, 1, 502}, {false, false, 1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    lark::platform::EventLoop loop;
    std::vector<std::array<intptr_t, 3>> messages;
    loop.SetMessageHandler([&](uint32_t msg, uintptr_t w, intptr_t l) {
      messages.push_back({static_cast<intptr_t>(msg), static_cast<intptr_t>(w), l});
    });
    // Zero-initialized with Cid 7; the constructor copies Cid, and the completion's wParam carries
    // it.
    SERVERDATA sd{};
    sd.Cid = 7;
    // Default options have no workers, so slot 7, like every slot, goes to a one-off thread.
    WorkerPool pool(WorkerPool::Options{});
    pool.Start();
    Seen seen;
    auto owned = std::make_unique<PageJob>(&sd, c.handle ? loop.Handle() : nullptr, c.answer, c.fail, seen);
    EXPECT_EQ(owned->Result(), 502) << "preset";
    EXPECT_EQ(owned->Cid(), 7);
    EXPECT_EQ(owned->PostCid(), -1);
    EXPECT_EQ(owned->Url(), "/$PAGE.x");
    std::unique_ptr<PoolJob> job = std::move(owned);
    ASSERT_EQ(pool.Hand(7, job), Handover::kOneOff);
    // After Stop has joined the thread, Run, Finished and the delete have all happened, so the
    // checks below see their effects.
    EXPECT_TRUE(pool.Stop());  // joins the one-off thread
    EXPECT_TRUE(seen.destroyed);
    EXPECT_NE(seen.workThread, std::thread::id());
    EXPECT_NE(seen.workThread, std::this_thread::get_id());
    // Passes the loop until a message arrives or 50 passes are done, with a short wait per pass
    // when nothing is expected and a longer one otherwise.
    for (int i = 0; i < 50 && messages.empty(); ++i) loop.RunOnce(c.posted < 0 ? 1 : 100);
    if (c.posted < 0) {
      EXPECT_TRUE(messages.empty());
      continue;
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0][0], intptr_t{WM_PAGEDONE});
    EXPECT_EQ(messages[0][1], 7);
    EXPECT_EQ(messages[0][2], c.posted);
  }
}
