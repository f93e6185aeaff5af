// A request on a one-off thread that posts its result, or on the caller's:
// which connections go where, what the request is given, and what its
// thread does after it.
#include "pluginlib/one_off_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_loop.h"
#include "pluginlib/post_slots.h"

namespace lark::plugin {
namespace {

// One message seen by the loop's handler; for WM_PAGEDONE, wParam carries the connection index and
// lParam the request's result.
struct Posted {
  std::uint32_t msg;
  std::uintptr_t wParam;
  std::intptr_t lParam;
};

// What a request saw; written on the request's thread, read once it posted.
struct Seen {
  // Held while RunRequest and EndRequest write, which may be on the one-off thread, and while the
  // tests read.
  std::mutex lock;
  int runs = 0;
  std::string url;
  std::string outPath;
  std::string services;
  std::int32_t postCid = 0;
  RequestPlace place = RequestPlace::kCaller;
  std::thread::id thread;
  // Starts true, so a false value proves EndRequest found the form already freed.
  bool formHeldAtEnd = true;
  int ended = 0;
};

// The job keeps its own copy; the pointer lets that copy still reach the fixture's Seen after the
// caller's Services is gone.
struct Services {
  std::string name;
  Seen* seen;
};

// Records everything the request was given and answers 4, the value the tests expect in lParam and
// as the caller's answer.
std::int32_t RunRequest(const RequestCall& call, const Services& services) {
  std::lock_guard guard(services.seen->lock);
  Seen& s = *services.seen;
  ++s.runs;
  s.url = std::string(call.url);
  s.outPath = call.outPath;
  s.services = services.name;
  s.postCid = call.postCid;
  s.place = call.place;
  s.thread = std::this_thread::get_id();
  return 4;
}

// Runs after FreeRequestForm on the thread, so for a request with a form GetPostForm of its cid is
// null here.
void EndRequest(std::int32_t postCid, const Services& services) {
  std::lock_guard guard(services.seen->lock);
  services.seen->formHeldAtEnd = GetPostForm(postCid) != nullptr;
  ++services.seen->ended;
}

class OneOffRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_.SetMessageHandler([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
      posted_.push_back({msg, w, l});
    });
    // The pool and POST slots come up first, then slot 9 gets a form for the request to free;
    // Version 2 with Sync left at 0 lets the connection take a later answer.
    pool_.Start();
    InitPostSlots();
    sd_.Version = 2;
    sd_.Cid = 9;
    ASSERT_EQ(BeginPost(9, "/form", "/tmp/form.htm", 100, 0), 1);
  }
  void TearDown() override {
    EXPECT_TRUE(pool_.Stop());
    FreePostSlots();
  }

  // services lives only for this call, so a job that reads it afterwards must read its own copy.
  std::int32_t Start(MsgHandle notify, WorkerPool& pool, std::int32_t postCid = 9) {
    const Services services{"services", &seen_};
    return StartRequest(&sd_, "/page", "/tmp/out.htm", postCid, services, pool, notify, RunRequest,
                        EndRequest);
  }
  bool AwaitPosted() {
    // Pumps the loop in 50 ms turns for up to 10 seconds, since the thread's WM_PAGEDONE reaches
    // the handler only through the loop; false when nothing came.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (posted_.empty() && std::chrono::steady_clock::now() < until) loop_.RunOnce(50);
    return !posted_.empty();
  }

  platform::EventLoop loop_;
  // No resident workers, so each request the pool takes gets a one-off thread.
  WorkerPool pool_{OneOffPoolOptions()};
  SERVERDATA sd_{};
  Seen seen_;
  std::vector<Posted> posted_;
};

TEST_F(OneOffRequestTest, ARequestOnAOneOffThreadFreesItsFormThenEndsThenPostsItsResult) {
  ASSERT_EQ(Start(loop_.Handle(), pool_), LARK_RESULT_LATER);
  ASSERT_TRUE(AwaitPosted());
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].msg, static_cast<std::uint32_t>(WM_PAGEDONE));
  EXPECT_EQ(posted_[0].wParam, 9u);
  EXPECT_EQ(posted_[0].lParam, 4);
  std::lock_guard guard(seen_.lock);
  EXPECT_EQ(seen_.runs, 1);
  EXPECT_EQ(seen_.place, RequestPlace::kOneOffThread);
  EXPECT_NE(seen_.thread, std::this_thread::get_id());
  EXPECT_EQ(seen_.url, "/page");
  EXPECT_EQ(seen_.outPath, "/tmp/out.htm");
  EXPECT_EQ(seen_.services, "services") << "the job's own copy, the caller's is gone";
  EXPECT_EQ(seen_.postCid, 9);
  EXPECT_EQ(seen_.ended, 1);
  EXPECT_FALSE(seen_.formHeldAtEnd) << "the form is freed before the end";
  EXPECT_EQ(GetPostForm(9), nullptr);
}

// With kNoPostSlot the thread frees nothing, so the form SetUp put in slot 9 stays.
TEST_F(OneOffRequestTest, ARequestWithoutAFormEndsWithoutFreeingAnother) {
  ASSERT_EQ(Start(loop_.Handle(), pool_, ThreadJob::kNoPostSlot), LARK_RESULT_LATER);
  ASSERT_TRUE(AwaitPosted());
  EXPECT_NE(GetPostForm(9), nullptr);
  std::lock_guard guard(seen_.lock);
  EXPECT_EQ(seen_.ended, 1);
}

TEST_F(OneOffRequestTest, AConnectionThatCannotTakeALaterAnswerRunsItsRequestHere) {
  struct Case {
    const char* what;
    std::int32_t version;
    std::int32_t sync;
    bool notify;
    bool threads;
  };
  // Each case breaks one condition: a version below 2, Sync 1, no posting handle, or a pool whose
  // thread start fails; each must run the request on the caller and answer its result.
  for (const Case c :
       {Case{"a version 1 connection", 1, 0, true, true}, Case{"a synchronous connection", 2, 1, true, true},
        Case{"no posting handle", 2, 0, false, true}, Case{"no thread starts", 2, 0, true, false}}) {
    SCOPED_TRACE(c.what);
    seen_.runs = 0;
    sd_.Version = c.version;
    sd_.Sync = c.sync;
    WorkerPool::Options options = OneOffPoolOptions();
    // The start hook returns a default platform::Thread, so the failing pool starts no thread for
    // the "no thread starts" case.
    options.startThread = [](std::function<void()>, std::size_t) { return platform::Thread(); };
    WorkerPool failing(options);
    failing.Start();
    EXPECT_EQ(Start(c.notify ? loop_.Handle() : nullptr, c.threads ? pool_ : failing), 4);
    EXPECT_TRUE(failing.Stop());
    EXPECT_EQ(seen_.runs, 1);
    EXPECT_EQ(seen_.place, RequestPlace::kCaller);
    EXPECT_EQ(seen_.thread, std::this_thread::get_id());
    EXPECT_EQ(seen_.outPath, "/tmp/out.htm");
    EXPECT_EQ(seen_.ended, 0);
    EXPECT_NE(GetPostForm(9), nullptr) << "the form stays the caller's to free";
  }
  // One turn of the loop shows that no case posted a WM_PAGEDONE.
  loop_.RunOnce(0);
  EXPECT_TRUE(posted_.empty());
}

// The null record is checked before anything else, so the pool and the posting handle are never
// used and the request never runs.
TEST_F(OneOffRequestTest, NoRecordAnswersNotFoundWithoutRunning) {
  const Services services{"services", &seen_};
  EXPECT_EQ(StartRequest(nullptr, "/page", "", 9, services, pool_, loop_.Handle(), RunRequest, EndRequest),
            LARK_RESULT_NOTFOUND);
  EXPECT_EQ(seen_.runs, 0);
}

}  // namespace
}  // namespace lark::plugin
