// Profile requests on one-off threads that post their result, on the
// calling thread, and the FIELDS sync among concurrent requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lark/plugin.h"
#include "platform/event_loop.h"
#include "pluginlib/post_slots.h"
#include "pluginlib/thread_job.h"
#include "profile/fields_sync.h"
#include "profile/request_thread.h"

namespace lark::profile {
namespace {

// One message the loop's handler received, kept in the order of arrival.
struct Posted {
  std::uint32_t msg;
  std::uintptr_t wParam;
  std::intptr_t lParam;
};

// Requests whose commands need no tables: an unknown command (0) and an
// empty output path (1). The session slot and the engine's thread-done
// call are stand-ins that note what they were asked.
class ProfileThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler runs inside RunOnce on the test thread, so posted_ needs no lock; copying
    // threadDone_ at each post lets a test check that the engine's thread-done call came before
    // the post.
    loop_.SetMessageHandler([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
      posted_.push_back({msg, w, l});
      threadDoneWhenPosted_ = threadDone_.load();
    });
    pool_.Start();
    // Post slots must exist before BeginPost is used, and they are freed in TearDown only after
    // the pool has stopped.
    plugin::InitPostSlots();
    sd_.Version = LARK_INTERFACE_VERSION;
    sd_.Cid = 7;
    sd_.LoginName = login_;
    // Each call notes its wait argument and the thread it ran on, then answers slot_; a slot of 0
    // makes a request end with 502, as WithoutASlotTheThreadPosts502 shows.
    services_.acquireSlot = [this](int wait) {
      std::lock_guard lock(mu_);
      waits_.push_back(wait);
      ranOn_ = std::this_thread::get_id();
      return slot_.load();
    };
    services_.releaseSlot = [this](int slot) {
      std::lock_guard lock(mu_);
      released_.push_back(slot);
    };
    services_.syncFields = [this] { ++syncs_; };
    services_.threadDone = [this] { ++threadDone_; };
  }
  void TearDown() override {
    // Stop must succeed, so a request thread that never finishes fails the test here.
    EXPECT_TRUE(pool_.Stop());
    plugin::FreePostSlots();
  }

  // With notify false no posting handle is passed, which makes ProfilePage run the request on the
  // caller's thread; a postCid of -1 names no posted form.
  std::int32_t Start(std::string_view path, std::string_view out, std::int32_t postCid = -1, bool notify = true) {
    return ProfilePage(&sd_, path, out, postCid, services_, pool_, notify ? loop_.Handle() : nullptr);
  }
  // Pumps the loop in passes of up to 50 ms until a message arrives or 10 seconds pass, so a
  // thread that never posts fails instead of hanging.
  bool AwaitPosted() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (posted_.empty() && std::chrono::steady_clock::now() < until) loop_.RunOnce(50);
    return !posted_.empty();
  }

  platform::EventLoop loop_;
  plugin::WorkerPool pool_{plugin::WorkerPool::Options{}};
  SERVERDATA sd_{};
  char login_[LARK_NAME_BUF] = "alice";
  ProfileServices services_;
  std::vector<Posted> posted_;
  std::atomic<int> slot_{4};
  std::atomic<int> syncs_{0};
  std::atomic<int> threadDone_{0};
  // Stays -1 until the first post arrives.
  int threadDoneWhenPosted_ = -1;
  std::mutex mu_;
  std::vector<int> waits_;
  std::vector<int> released_;
  std::thread::id ranOn_;
};

TEST_F(ProfileThreads, ARequestRunsOnAOneOffThreadWithAWaitedSlotAndPostsItsResult) {
  EXPECT_EQ(Start("/$PROFILE.show", ""), LARK_RESULT_LATER);
  ASSERT_TRUE(AwaitPosted());
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].msg, static_cast<std::uint32_t>(WM_PAGEDONE));
  EXPECT_EQ(posted_[0].wParam, 7u);
  EXPECT_EQ(posted_[0].lParam, 1) << "an empty output path";
  EXPECT_EQ(threadDoneWhenPosted_, 1) << "the engine is told before the post";
  std::lock_guard lock(mu_);
  // A request thread asks for its slot with wait 1 and releases the slot it got (4); a request run
  // by the caller asks with wait 0.
  EXPECT_EQ(waits_, std::vector<int>{1});
  EXPECT_EQ(released_, std::vector<int>{4});
  EXPECT_NE(ranOn_, std::this_thread::get_id());
  EXPECT_EQ(syncs_.load(), 1);
  // ProfilePage upper-cases the login name in the caller's own buffer.
  EXPECT_STREQ(login_, "ALICE");
}

TEST_F(ProfileThreads, WithoutASlotTheThreadPosts502) {
  slot_ = 0;
  EXPECT_EQ(Start("/$PROFILE.show", "/tmp/x.htm"), LARK_RESULT_LATER);
  ASSERT_TRUE(AwaitPosted());
  EXPECT_EQ(posted_[0].lParam, 502);
  // Without a slot the fields are not synced and nothing is released.
  EXPECT_EQ(syncs_.load(), 0);
  std::lock_guard lock(mu_);
  EXPECT_TRUE(released_.empty());
}

TEST_F(ProfileThreads, ThePostedFormGivesThePathAndTheThreadFreesItsSlot) {
  // Form for cid 7: BeginPost answers 1, then 3 bytes of body are added and the form is finished;
  // Start with an empty path and postCid 7 must take its path from this form.
  ASSERT_EQ(plugin::BeginPost(7, "/$PROFILE.bogus", "/tmp/x.htm", 1000, 0), 1);
  plugin::ResumePost(7, "A=1", 3);
  plugin::FinishPost(7);
  EXPECT_EQ(Start("", "/tmp/x.htm", 7), LARK_RESULT_LATER);
  ASSERT_TRUE(AwaitPosted());
  EXPECT_EQ(posted_[0].lParam, 0) << "the form's path names no command";
  // The thread frees cid 7's form once it has used it.
  EXPECT_EQ(plugin::GetPostForm(7), nullptr);
}

// Each case makes ProfilePage run the request itself: the sync flag set, interface version 1, or
// no posting handle; it then answers the result (1) at once instead of LARK_RESULT_LATER.
TEST_F(ProfileThreads, WithoutAThreadTheCallerRunsItWithoutWaiting) {
  struct Case {
    const char* name;
    std::int32_t version;
    std::int32_t sync;
    bool notify;
  } cases[] = {{"sync", LARK_INTERFACE_VERSION, 1, true},
               {"version 1", 1, 0, true},
               {"no posting handle", LARK_INTERFACE_VERSION, 0, false}};
  for (const Case& c : cases) {
    sd_.Version = c.version;
    SdSetSync(&sd_, c.sync);
    EXPECT_EQ(Start("/$PROFILE.show", "", -1, c.notify), 1) << c.name;
    std::lock_guard lock(mu_);
    EXPECT_EQ(ranOn_, std::this_thread::get_id()) << c.name;
    EXPECT_EQ(waits_.back(), 0) << c.name;
  }
  // Run by the caller without a slot, the 502 comes back directly, the engine's thread-done call
  // is not made and nothing is posted.
  slot_ = 0;
  EXPECT_EQ(Start("/$PROFILE.show", "", -1, false), 502);
  EXPECT_EQ(threadDone_.load(), 0);
  // RunOnce(0) delivers anything already queued without blocking, so a stray post would show up in
  // posted_.
  loop_.RunOnce(0);
  EXPECT_TRUE(posted_.empty());
}

TEST(ProfileFieldsSync, OneRequestAtATimeRunsItUntilItOnceSucceeds) {
  std::atomic<int> calls{0};
  std::atomic<int> inside{0};
  std::atomic<int> overlapped{0};
  // The function fails twice and then succeeds; eight threads calling Run 50 times each must cause
  // exactly three calls, and never two at once.
  FieldsSync sync([&] {
    // inside counts the callers inside the function; a value other than 0 on entry means two calls
    // overlapped.
    if (inside.fetch_add(1) != 0) ++overlapped;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const bool ok = ++calls >= 3;  // the first two attempts find a table held elsewhere
    --inside;
    return ok;
  });
  std::vector<std::thread> requests;
  for (int t = 0; t < 8; ++t) {
    requests.emplace_back([&] {
      for (int i = 0; i < 50; ++i) sync.Run();
    });
  }
  for (std::thread& t : requests) t.join();
  EXPECT_TRUE(sync.Done());
  // Once an attempt has succeeded, later Run calls do not call the function again.
  EXPECT_EQ(calls.load(), 3);
  EXPECT_EQ(overlapped.load(), 0);
}

}  // namespace
}  // namespace lark::profile
