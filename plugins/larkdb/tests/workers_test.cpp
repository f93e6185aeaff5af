// The page workers and one-off threads in the test process, with a fake
// host (an event loop whose handle records the completion messages): the
// hand-over by connection index, the synchronous path and its abandoned
// pages, and the stop with pages still running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lark/messages.h"
#include "larkdb/page_workers.h"
#include "larkdb/plugin_exports.h"
#include "larkdb/request_counter.h"
#include "larkdb_fixture.h"
#include "platform/event_loop.h"
#include "pluginlib/log.h"
#include "pluginlib/post_slots.h"

namespace lark::larkdb::test {
namespace {

using namespace std::chrono_literals;

// One message as the fake host's handler receives it: the message id, the connection index carried
// in the word parameter, and the result.
struct Posted {
  std::uint32_t msg;
  std::uintptr_t cid;
  std::intptr_t result;
};

// Holds every page at the start of its command while closed.
struct Gate {
  std::mutex lock;
  std::condition_variable cv;
  // Nothing waits for closed to become true, which is why Close does not notify.
  bool closed = false;
  // The number of pages blocked in Hold at this moment. AwaitWaiting reads it under the same lock.
  int waiting = 0;

  // The gate is a function-local static, so SetBeforeCommand can take a plain function pointer
  // (&Gate::Hold, which captures nothing) and still reach it.
  static Gate& Get() {
    static Gate gate;
    return gate;
  }
  // Hold raises waiting and notifies before it blocks, so AwaitWaiting sees the page as held. An
  // open gate lets the page pass at once.
  static void Hold() {
    Gate& g = Get();
    std::unique_lock l(g.lock);
    ++g.waiting;
    g.cv.notify_all();
    g.cv.wait(l, [&] { return !g.closed; });
    --g.waiting;
  }
  void Close() {
    std::lock_guard l(lock);
    closed = true;
  }
  void Open() {
    std::lock_guard l(lock);
    closed = false;
    cv.notify_all();
  }
  // Waits on the same condition variable that Hold notifies. After 10 s it answers false, so the
  // test fails instead of hanging.
  bool AwaitWaiting(int n) {
    std::unique_lock l(lock);
    return cv.wait_for(l, 10s, [&] { return waiting >= n; });
  }
};

class Workers : public LarkdbTest {
 protected:
  // The handler is installed before any page can post. The tuning is saved for TearDown, the hook
  // is set before the workers start, and the server handle is set only once they run.
  void SetUp() override {
    LarkdbTest::SetUp();
    if (HasFatalFailure()) return;
    loop_.SetMessageHandler([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
      posted_.push_back({msg, w, l});
    });
    saved_ = Tuning();
    SetBeforeCommand(&Gate::Hold);
    SetActiveRequestCount(0);
    StartWorkers();
    SetServerHandle(loop_.Handle());
    // $go never changes inside the loop, so a page built from this template never ends by itself.
    WriteTemplate("LarkDB/forever.htm", "<$define $go 1><$while $go><$RECCOUNT><$end>\n");
  }
  void TearDown() override {
    // The gate opens first because StopWorkers waits for held pages and would otherwise stall.
    Gate::Get().Open();
    EXPECT_TRUE(StopWorkers());
    SetBeforeCommand(nullptr);
    Tuning() = saved_;
    SetActiveRequestCount(0);
    LarkdbTest::TearDown();
  }

  // A connection of its own.
  struct Connection {
    SERVERDATA sd{};
    char login[LARK_NAME_BUF] = {};
    char out[LARK_PATH_BUF] = {};
    // Each cid writes its own output file under temp, named DLL<cid>.HTM. sync 1 makes MakePage
    // wait for the page's own result. The client address is 127.0.0.1.
    Connection(int cid, const std::string& root, int sync = 0) {
      sd.Version = LARK_INTERFACE_VERSION;
      sd.Cid = cid;
      sd.ClientAddr[0] = 127;
      sd.ClientAddr[3] = 1;
      sd.LoginName = login;
      SdSetSync(&sd, sync);
      std::snprintf(out, sizeof out, "%s/temp/DLL%d.HTM", root.c_str(), cid);
    }
    std::string Output() const { return lark::test::FileExists(out) ? lark::test::ReadFile(out) : "<none>"; }
  };

  // Runs the loop until n messages have arrived (10 s at most).
  bool AwaitPosted(std::size_t n) {
    // Only RunOnce delivers messages to the handler, so posted_ grows only while this loop runs.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (posted_.size() < n && std::chrono::steady_clock::now() < until) loop_.RunOnce(20);
    return posted_.size() >= n;
  }
  // More live threads than workers means a one-off thread is still running; the state is checked
  // every 10 ms.
  static bool AwaitNoThreadsBeyondWorkers(std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (LiveThreads() > WorkerCount() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    return LiveThreads() <= WorkerCount();
  }

  platform::EventLoop loop_;
  std::vector<Posted> posted_;
  WorkerTuning saved_;
};

TEST_F(Workers, ConnectionsWithAWorkerAndWithout) {
  EXPECT_EQ(WorkerCount(), kPageWorkers);
  // Both connection indexes answer kLaterResult now. Later each posts exactly one WM_PAGEDONE
  // carrying its cid and the result 1.
  for (int cid : {5, 17}) {
    posted_.clear();
    Connection c(cid, Root());
    EXPECT_EQ(MakePage(&c.sd, "$LARKDB.query.list.CITIES.x", c.out), kLaterResult) << cid;
    ASSERT_TRUE(AwaitPosted(1)) << cid;
    // The extra run catches a duplicate completion.
    loop_.RunOnce(50);
    ASSERT_EQ(posted_.size(), 1u) << "exactly one completion";
    EXPECT_EQ(posted_[0].msg, static_cast<std::uint32_t>(WM_PAGEDONE));
    EXPECT_EQ(posted_[0].cid, static_cast<std::uintptr_t>(cid));
    EXPECT_EQ(posted_[0].result, 1);
    EXPECT_EQ(c.Output(), "LIST view=[CITIES] p0=[CITIES] p1=[x] e1=[]\n");
    EXPECT_EQ(ActiveRequestCount(), 0) << "the completion leaves the counter";
  }
}

TEST_F(Workers, ASynchronousCallAnswersThePagesResultAndPostsNothing) {
  Connection c(5, Root(), 1);
  // With sync 1 the page's own result comes back: 1 for the list, 200 for memory.
  EXPECT_EQ(MakePage(&c.sd, "$LARKDB.query.list.CITIES.y", c.out), 1);
  EXPECT_EQ(c.Output(), "LIST view=[CITIES] p0=[CITIES] p1=[y] e1=[]\n");
  EXPECT_EQ(MakePage(&c.sd, "$LARKDB.memory", c.out), 200);
  EXPECT_EQ(SdNoTemplate(&c.sd), 1) << "the flags reach the waiting caller's record";
  loop_.RunOnce(100);
  EXPECT_TRUE(posted_.empty());

  // Without a server handle, even a connection without sync gets its result directly.
  SetServerHandle(nullptr);
  Connection later(6, Root());
  EXPECT_EQ(MakePage(&later.sd, "$LARKDB.query.list.CITIES.z", later.out), 1) << "no server handle";
  EXPECT_EQ(later.Output(), "LIST view=[CITIES] p0=[CITIES] p1=[z] e1=[]\n");
  loop_.RunOnce(50);
  EXPECT_TRUE(posted_.empty());
}

TEST_F(Workers, TwoRequestsOnOneConnectionBothComplete) {
  Gate::Get().Close();
  Connection a(5, Root());
  Connection b(5, Root());
  // A separate output file keeps the second page from overwriting the first.
  std::snprintf(b.out, sizeof b.out, "%s/temp/DLL5b.HTM", Root().c_str());
  EXPECT_EQ(MakePage(&a.sd, "$LARKDB.query.list.CITIES.a", a.out), kLaterResult);
  ASSERT_TRUE(Gate::Get().AwaitWaiting(1));
  EXPECT_EQ(MakePage(&b.sd, "$LARKDB.query.list.CITIES.b", b.out), kLaterResult);
  ASSERT_TRUE(Gate::Get().AwaitWaiting(2)) << "the second runs beside the first, on a one-off thread";
  // A live thread count above the worker count shows that the one-off thread exists while both
  // pages are held.
  EXPECT_GT(LiveThreads(), WorkerCount());
  Gate::Get().Open();
  ASSERT_TRUE(AwaitPosted(2));
  EXPECT_EQ(posted_[0].cid, 5u);
  EXPECT_EQ(posted_[1].cid, 5u);
  EXPECT_EQ(a.Output(), "LIST view=[CITIES] p0=[CITIES] p1=[a] e1=[]\n");
  EXPECT_EQ(b.Output(), "LIST view=[CITIES] p0=[CITIES] p1=[b] e1=[]\n");
  EXPECT_TRUE(AwaitNoThreadsBeyondWorkers(5s));
}

TEST_F(Workers, APostedFormGoesWithItsJob) {
  Connection c(9, Root());
  ASSERT_EQ(PostBegin(&c.sd, 9, "$LARKDB.query.list.BYFORM", c.out), 1);
  // 10 is the length of "COUNTRY=IT".
  ASSERT_EQ(PostResume(&c.sd, 9, "COUNTRY=IT", 10), 1);
  EXPECT_EQ(PostEnd(&c.sd, 9, c.out), kLaterResult);
  ASSERT_TRUE(AwaitPosted(1));
  EXPECT_EQ(posted_[0].result, 1);
  EXPECT_EQ(c.Output(), "LIST view=[BYFORM] p0=[BYFORM] p1=[] e1=[]\n");
  // A null form in slot 9 shows the job released it.
  EXPECT_EQ(plugin::GetPostForm(9), nullptr) << "the job let go of the form";
}

// A caller that gives up answers 502; the late thread writes nothing the
// next request of the connection receives, posts nothing and ends soon.
TEST_F(Workers, AnAbandonedSynchronousPage) {
  // The caller gives up after 300 ms while the gate still holds the memory page, and answers 502.
  Tuning().syncWait = 300ms;
  Connection c(5, Root(), 1);
  Gate::Get().Close();
  EXPECT_EQ(MakePage(&c.sd, "$LARKDB.memory", c.out), 502);
  // The next request on the connection: another login, its own flags.
  std::snprintf(c.login, sizeof c.login, "ANN");
  SdSetNoTemplate(&c.sd, 0);
  SdSetUnload(&c.sd, 0);
  // Without the hook the next request runs through and is not held.
  SetBeforeCommand(nullptr);
  Tuning().syncWait = saved_.syncWait;
  EXPECT_EQ(MakePage(&c.sd, "$LARKDB.query.list.CITIES.next", c.out), 1);
  SdSetNoTemplate(&c.sd, 7);  // marks: what the late page must leave alone
  SdSetUnload(&c.sd, 7);
  Gate::Get().Open();  // the late page now writes the memory figures and sets NoTemplate
  EXPECT_TRUE(AwaitNoThreadsBeyondWorkers(5s));
  EXPECT_EQ(c.Output(), "LIST view=[CITIES] p0=[CITIES] p1=[next] e1=[]\n");
  EXPECT_EQ(SdNoTemplate(&c.sd), 7);
  EXPECT_EQ(SdUnload(&c.sd), 7);
  loop_.RunOnce(50);
  EXPECT_TRUE(posted_.empty());
  // No file with ".run" in its name may remain in temp once the late page has ended.
  for (const auto& entry : std::filesystem::directory_iterator(Root() + "/temp")) {
    EXPECT_EQ(entry.path().filename().string().find(".run"), std::string::npos) << entry.path();
  }

  // A page that never ends by itself ends soon after its caller gives up.
  Connection f(6, Root(), 1);
  Tuning().syncWait = 300ms;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(MakePage(&f.sd, "$LARKDB.query.forever.CITIES", f.out), 502);
  EXPECT_TRUE(AwaitNoThreadsBeyondWorkers(2s));
  // The budget is the 300 ms wait plus the 2 s given to AwaitNoThreadsBeyondWorkers.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2300ms);
  EXPECT_EQ(f.Output(), "<none>");
}

// The stop waits for a worker's page and for a synchronous page whose
// caller already gave up; both end cleanly after it.
TEST_F(Workers, TheStopWaitsForARunningPage) {
  Gate::Get().Close();
  Connection c(5, Root());
  EXPECT_EQ(MakePage(&c.sd, "$LARKDB.query.list.CITIES", c.out), kLaterResult);
  Tuning().syncWait = 300ms;
  Connection gaveUp(6, Root(), 1);
  EXPECT_EQ(MakePage(&gaveUp.sd, "$LARKDB.query.list.CITIES", gaveUp.out), 502);
  // One page waits on a worker for cid 5, the other is the abandoned synchronous page for cid 6.
  ASSERT_TRUE(Gate::Get().AwaitWaiting(2));
  // The gate opens only while StopWorkers is already blocking, which proves the stop waits for
  // both held pages.
  std::thread opener([] {
    std::this_thread::sleep_for(300ms);
    Gate::Get().Open();
  });
  EXPECT_TRUE(StopWorkers());
  opener.join();
  // After a full stop, every thread, workers included, has ended.
  EXPECT_EQ(LiveThreads(), 0);
  EXPECT_EQ(c.Output(), "LIST view=[CITIES] p0=[CITIES] p1=[] e1=[]\n");
  EXPECT_EQ(gaveUp.Output(), "<none>");
  for (const auto& entry : std::filesystem::directory_iterator(Root() + "/temp")) {
    EXPECT_EQ(entry.path().filename().string().find(".run"), std::string::npos) << entry.path();
  }
  loop_.RunOnce(50);
  ASSERT_EQ(posted_.size(), 1u) << "the worker's completion only";
  EXPECT_EQ(posted_[0].cid, 5u);
  // The workers and the handle are brought back up so that TearDown's StopWorkers has a running
  // pool to stop.
  StartWorkers();
  SetServerHandle(loop_.Handle());
}

// Logged is a plain function, so SetLogSink can take it; it collects each logged line.
std::vector<std::string> g_logged;
void Logged(const char* line) { g_logged.emplace_back(line); }

TEST_F(Workers, APageHeldPastTheRoundsKeepsThePoolForTheNextStart) {
  // With 2 rounds of 50 ms, the stop gives up while the page is still held and answers false.
  Tuning().stopRounds = 2;
  Tuning().roundWait = 50ms;
  Gate::Get().Close();
  Connection c(17, Root(), 1);
  // A synchronous MakePage blocks until its page ends, so it runs on its own thread while the gate
  // holds the page.
  std::thread caller([&] { EXPECT_EQ(MakePage(&c.sd, "$LARKDB.query.list.CITIES", c.out), 1); });
  ASSERT_TRUE(Gate::Get().AwaitWaiting(1));
  g_logged.clear();
  plugin::SetLogSink(&Logged);
  EXPECT_FALSE(StopWorkers());
  plugin::SetLogSink(nullptr);
  EXPECT_EQ(g_logged, std::vector<std::string>{"Database pages still run after the stop: the plug-in stays loaded"});
  EXPECT_EQ(LiveThreads(), 1) << "the held page's one-off thread";
  StartWorkers();  // the next load takes the same pool up again
  EXPECT_EQ(WorkerCount(), kPageWorkers);
  // The held page's thread counts in the same pool as the restarted workers, which makes
  // kPageWorkers + 1.
  EXPECT_EQ(LiveThreads(), kPageWorkers + 1) << "the workers again, with the held page's thread in the same pool";
  Gate::Get().Open();
  caller.join();
  EXPECT_EQ(c.Output(), "LIST view=[CITIES] p0=[CITIES] p1=[] e1=[]\n");
  SetServerHandle(loop_.Handle());
  Tuning() = saved_;
}

}  // namespace
}  // namespace lark::larkdb::test
