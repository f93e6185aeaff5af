// The board's request threads with stand-in services: resident workers
// that hold a database session, one-off threads that take their own, a
// worker whose start gets no session, and the synchronous path with its
// time-out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "forums/request_threads.h"
#include "lark/plugin.h"
#include "platform/event_loop.h"

namespace lark::forums {
namespace {

using namespace std::chrono_literals;

// One message the loop handed to the handler from SetUp: the tests read the message code, wParam
// as the request's cid and lParam as the page's result.
struct Posted {
  std::uint32_t msg;
  std::uintptr_t wParam;
  std::intptr_t lParam;
};

// What a stand-in request saw.
struct Ran {
  std::thread::id thread;
  // database is the flag the run callback received; aborted is whether SdAbort read nonzero on the
  // SERVERDATA that run was given, not on sd_.
  bool database;
  bool aborted;
};

class ForumsThreads : public ::testing::Test {
 protected:
  // The handler only fires inside loop_.RunOnce, so posted_ is filled on the test thread alone.
  // Version starts at LARK_INTERFACE_VERSION; the synchronous test lowers it to 1 and restores it.
  void SetUp() override {
    loop_.SetMessageHandler(
        [this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) { posted_.push_back({msg, w, l}); });
    sd_.Version = LARK_INTERFACE_VERSION;
  }
  void TearDown() override {
    if (threads_) {
      // Set before Stop so a run still held by hold_ leaves its sleep loop; without it Stop would
      // wait on a page that never ends.
      release_ = true;
      EXPECT_TRUE(threads_->Stop());
      EXPECT_EQ(threads_->Pool().LiveThreads(), 0);
    }
    // Refused acquires (slot 0) are counted by neither side, so this compares real sessions only.
    EXPECT_EQ(acquired_.load(), released_.load()) << "every session given back";
  }

  // The services; `sessionsFrom` is the first acquire that gets a session.
  void Make(int sessionsFrom, std::chrono::milliseconds syncWait = 600s) {
    RequestServices s;
    // calls_ numbers every acquire from 1. Calls before sessionsFrom answer 0, meaning no session;
    // later ones answer their own number as the slot. With Make(kWorkers + 1), the kWorkers worker
    // starts get 0 and the first one-off thread gets slot kWorkers + 1.
    s.acquireDatabase = [this, sessionsFrom] {
      const int n = ++calls_;
      if (n < sessionsFrom) return 0;
      ++acquired_;
      return n;
    };
    s.releaseDatabase = [this](int slot) {
      // Slot 0 is the no-session answer, so only real slots are counted, matching acquired_.
      if (slot != 0) ++released_;
    };
    // While hold_ is set and release_ is not, it sleeps, which keeps a page running past the
    // synchronous wait. It writes a fixed path into the job's own output buffer and answers 1, the
    // value seen as lParam or as the synchronous result.
    s.run = [this](plugin::PageJob& job, SERVERDATA* sd, bool database) {
      while (hold_ && !release_) std::this_thread::sleep_for(1ms);
      {
        std::lock_guard guard(lock_);
        ran_.push_back({std::this_thread::get_id(), database, SdAbort(sd) != 0});
      }
      std::strcpy(job.OutPath(), "/tmp/forums-page.htm");
      return int32_t{1};
    };
    // Counted so tests can wait for a thread's end; a request served by a resident worker leaves
    // it unchanged.
    s.threadDone = [this] { ++threadsDone_; };
    s.syncWait = syncWait;
    threads_ = std::make_unique<RequestThreads>(std::move(s));
    threads_->Start();
  }

  int32_t Request(int cid) {
    sd_.Cid = cid;
    // Resets out_ to a known path so a test can tell whether the page's path was copied back into
    // it.
    std::strcpy(out_, "/tmp/in.htm");
    return threads_->MakeMsgPage(&sd_, "/$FORUMS.read.GENERAL.0", out_, -1, loop_.Handle());
  }
  bool AwaitPosted() {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (posted_.empty() && std::chrono::steady_clock::now() < until) loop_.RunOnce(20);
    return !posted_.empty();
  }
  template <class Pred>
  static bool Await(Pred done) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    // Checked once more after the deadline so a condition that turns true at the last moment still
    // counts.
    return done();
  }
  std::vector<Ran> RanSoFar() {
    // A copy is taken under lock_ because run pushes into ran_ from request threads.
    std::lock_guard guard(lock_);
    return ran_;
  }

  platform::EventLoop loop_;
  SERVERDATA sd_{};
  char out_[LARK_PATH_BUF] = {};
  std::unique_ptr<RequestThreads> threads_;
  std::vector<Posted> posted_;
  std::atomic<int> calls_{0}, acquired_{0}, released_{0}, threadsDone_{0};
  std::atomic<bool> hold_{false}, release_{false};
  std::mutex lock_;
  std::vector<Ran> ran_;
};

TEST_F(ForumsThreads, WorkersKeepTheirSessionsAndOneOffThreadsTakeOnePerRequest) {
  Make(1);
  // Cid 3 has a resident worker. The test waits until it is idle and every worker holds a session
  // before counting acquires.
  ASSERT_TRUE(Await([&] { return threads_->Pool().WorkerIdle(3); }));
  ASSERT_TRUE(Await([&] { return acquired_.load() == kWorkers; }));

  EXPECT_EQ(Request(3), LARK_RESULT_LATER);
  ASSERT_TRUE(AwaitPosted());
  EXPECT_EQ(posted_[0].msg, static_cast<std::uint32_t>(WM_PAGEDONE));
  EXPECT_EQ(posted_[0].wParam, 3u);
  EXPECT_EQ(posted_[0].lParam, 1);
  EXPECT_STREQ(out_, "/tmp/forums-page.htm") << "the page's output path reaches the server";
  EXPECT_EQ(acquired_.load(), kWorkers) << "the worker used its own session";
  EXPECT_EQ(threadsDone_.load(), 0);

  // Cleared so the next AwaitPosted waits for the second request's message instead of returning at
  // once.
  posted_.clear();
  EXPECT_EQ(Request(20), LARK_RESULT_LATER);  // no worker for 20
  ASSERT_TRUE(AwaitPosted());
  EXPECT_EQ(posted_[0].wParam, 20u);
  // The one-off thread for cid 20 took exactly one new session.
  EXPECT_EQ(acquired_.load(), kWorkers + 1);
  ASSERT_TRUE(Await([&] { return threadsDone_.load() == 1; }));
  for (const Ran& r : RanSoFar()) EXPECT_TRUE(r.database);
}

TEST_F(ForumsThreads, AWorkerWithoutASessionLeavesItsConnectionToOneOffThreads) {
  Make(kWorkers + 1);  // every worker's start gets none
  // Every worker's acquire was refused; the test waits until all kWorkers acquires happened and no
  // pool thread is still alive.
  ASSERT_TRUE(Await([&] { return calls_.load() == kWorkers && threads_->Pool().LiveThreads() == 0; }));
  EXPECT_FALSE(threads_->Pool().WorkerIdle(3));

  EXPECT_EQ(Request(3), LARK_RESULT_LATER);
  ASSERT_TRUE(AwaitPosted());
  EXPECT_EQ(posted_[0].wParam, 3u);
  EXPECT_EQ(posted_[0].lParam, 1);
  ASSERT_TRUE(Await([&] { return threadsDone_.load() == 1; }));
  const std::vector<Ran> ran = RanSoFar();
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_TRUE(ran[0].database) << "the one-off thread took a session of its own";
  // The only counted session is the one-off thread's slot, kWorkers + 1.
  EXPECT_EQ(acquired_.load(), 1);
}

TEST_F(ForumsThreads, TheSynchronousPathWaitsOrGivesUpWith502) {
  // The synchronous wait is 300 ms, short enough for the held page below to outlast it.
  Make(1, 300ms);
  // Sync set, a version 1 caller, no posting handle: the caller waits.
  SdSetSync(&sd_, 1);
  EXPECT_EQ(Request(3), 1);
  EXPECT_STREQ(out_, "/tmp/forums-page.htm");
  SdSetSync(&sd_, 0);
  // With sync cleared, a version 1 caller still gets the result directly. So does a current caller
  // with a null posting handle, just below.
  sd_.Version = 1;
  EXPECT_EQ(Request(4), 1);
  sd_.Version = LARK_INTERFACE_VERSION;
  sd_.Cid = 5;
  std::strcpy(out_, "/tmp/in.htm");
  EXPECT_EQ(threads_->MakeMsgPage(&sd_, "/$FORUMS.conf", out_, -1, nullptr), 1);
  // None of the three synchronous requests posted a message.
  loop_.RunOnce(0);
  EXPECT_TRUE(posted_.empty());
  // Waits for all three threads to end, so a count of 4 below can only come from the held request.
  ASSERT_TRUE(Await([&] { return threadsDone_.load() == 3; }));

  // A page that takes longer than the wait: 502, the caller's path and
  // record untouched; the thread ends alone on the job's aborted copy.
  hold_ = true;
  SdSetSync(&sd_, 1);
  // hold_ keeps the page running beyond 300 ms, so the caller gets kPageJobNoResult instead of 1.
  EXPECT_EQ(Request(6), plugin::kPageJobNoResult);
  EXPECT_STREQ(out_, "/tmp/in.htm");
  // The caller's record stays unaborted, while ran[3] shows the running thread saw its own copy
  // aborted.
  EXPECT_EQ(SdAbort(&sd_), 0);
  release_ = true;
  ASSERT_TRUE(Await([&] { return threadsDone_.load() == 4; }));
  const std::vector<Ran> ran = RanSoFar();
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_TRUE(ran[3].aborted);
  // Still the input path after the thread finished, so its write reached only the job's buffer.
  EXPECT_STREQ(out_, "/tmp/in.htm");
  loop_.RunOnce(0);
  EXPECT_TRUE(posted_.empty());
}

}  // namespace
}  // namespace lark::forums
