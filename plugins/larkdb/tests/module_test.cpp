// larkdb.so as the server loads it, driven by a small host on this test's
// tree: its exports by name, the POST calls, the shutdown that fails while
// another page runs and the one that succeeds, after which every export
// refuses; the unload that waits for a worker's page; and the counter
// itself, with pages asked for in a loop while a shutdown completes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

#include "lark/plugin.h"
#include "larkdb/page_workers.h"
#include "larkdb/plugin_exports.h"
#include "larkdb/request_counter.h"
#include "larkdb_fixture.h"
#include "platform/library.h"
#include "pluginlib/post_slots.h"
#include "userdb/user_routines.h"

namespace lark::larkdb::test {
namespace {

using namespace std::chrono_literals;

const std::regex kMemoryLine("^[0-9]+  Sessions=[0-9]+  InUse=[0-9]+  Databases=[0-9]+  Cursors=[0-9]+  Errors=[0-9]+$");

// The tree with the shutdown rule (for BOB) and a template that waits in
// the test library's "block" until the test releases it.
class Shutdown : public LarkdbTest {
 protected:
  void SetUp() override {
    LarkdbTest::SetUp();
    if (HasFatalFailure()) return;
    AddRule({"LARKDB", "SHUTDOWN", "SHUTDOWN"}, true, {"BOB"});
    std::filesystem::copy_file(std::string(WEAVER_TEST_LIBS) + "/testlib.so", Root() + "/testlib.so");
    WriteTemplate("LarkDB/block.htm", "BLOCKED <$TESTLIB.block>\n");
  }
  void TearDown() override {
    SetActiveRequestCount(0);
    LarkdbTest::TearDown();
  }

  // A connection of its own: record, texts and output file.
  struct Connection {
    SERVERDATA sd{};
    char login[LARK_NAME_BUF] = {};
    char out[LARK_PATH_BUF] = {};
    Connection(int cid, const std::string& root, const char* user = "") {
      sd.Version = LARK_INTERFACE_VERSION;
      sd.Cid = cid;
      sd.ClientAddr[0] = 127;
      sd.ClientAddr[3] = 1;
      sd.LoginName = login;
      std::snprintf(login, sizeof login, "%s", user);
      std::snprintf(out, sizeof out, "%s/temp/DLL%d.HTM", root.c_str(), cid);
    }
    std::string Output() const { return lark::test::FileExists(out) ? lark::test::ReadFile(out) : "<none>"; }
  };
};

// Runs f on a thread of its own (as the server's thread is one of its own).
template <class F>
auto OnThread(F f) {
  decltype(f()) result{};
  std::thread t([&] { result = f(); });
  t.join();
  return result;
}

TEST_F(Shutdown, TheModuleExportsRefuseEverythingAfterASuccessfulShutdown) {
  std::string error;
  platform::Library lib = platform::Library::LoadPath(std::string(LARK_BIN_DIR) + "/larkdb.so", &error);
  ASSERT_TRUE(lib) << error;
  auto makePage = lib.Get<MakePageFn>(LARK_EXPORT_MAKEPAGE);
  auto postBegin = lib.Get<PostBeginFn>(LARK_EXPORT_POSTBEGIN);
  auto postResume = lib.Get<PostResumeFn>(LARK_EXPORT_POSTRESUME);
  auto postEnd = lib.Get<PostEndFn>(LARK_EXPORT_POSTEND);
  ASSERT_TRUE(makePage && postBegin && postResume && postEnd && lib.Symbol("LDBPAGE"));

  Connection anon(2, Root());
  Connection bob(3, Root(), "BOB");
  char url[] = "$LARKDB.query.list.CITIES.x";
  EXPECT_EQ(OnThread([&] { return makePage(&anon.sd, url, anon.out); }), 1);
  EXPECT_EQ(anon.Output(), "LIST view=[CITIES] p0=[CITIES] p1=[x] e1=[]\n");
  char memory[] = "$LARKDB.memory";
  EXPECT_EQ(OnThread([&] { return makePage(&anon.sd, memory, anon.out); }), 200);
  EXPECT_TRUE(std::regex_match(anon.Output(), kMemoryLine)) << anon.Output();

  // A POST whose page reads the posted field.
  char form[] = "$LARKDB.query.list.BYFORM";
  char body[] = "COUNTRY=IT";
  EXPECT_EQ(OnThread([&] { return postBegin(&anon.sd, 2, form, anon.out); }), 1);
  EXPECT_EQ(OnThread([&] { return postResume(&anon.sd, 2, body, 10); }), 1);
  EXPECT_EQ(OnThread([&] { return postEnd(&anon.sd, 2, anon.out); }), 1);
  EXPECT_EQ(anon.Output(), "LIST view=[BYFORM] p0=[BYFORM] p1=[] e1=[]\n");
  EXPECT_EQ(OnThread([&] { return postEnd(&anon.sd, 2, anon.out); }), 0) << "the form is gone";

  char shutdown[] = "$LARKDB.shutdown";
  EXPECT_EQ(OnThread([&] { return makePage(&anon.sd, shutdown, anon.out); }), 401);
  EXPECT_EQ(OnThread([&] { return makePage(&bob.sd, shutdown, bob.out); }), 200);
  EXPECT_EQ(bob.Output(), "<h1>Shutdown Complete</h1>\n");
  EXPECT_EQ(bob.sd.Unload, 1);
  EXPECT_EQ(bob.sd.NoTemplate, 1);

  EXPECT_EQ(OnThread([&] { return makePage(&anon.sd, url, anon.out); }), 404);
  EXPECT_EQ(OnThread([&] { return postBegin(&anon.sd, 2, form, anon.out); }), 404);
  EXPECT_EQ(OnThread([&] { return postResume(&anon.sd, 2, body, 10); }), 404);
  EXPECT_EQ(OnThread([&] { return postEnd(&anon.sd, 2, anon.out); }), 0);

  // The server unloads it; the next load starts afresh.
  lib.Unload();
  lib = platform::Library::LoadPath(std::string(LARK_BIN_DIR) + "/larkdb.so", &error);
  ASSERT_TRUE(lib) << error;
  makePage = lib.Get<MakePageFn>(LARK_EXPORT_MAKEPAGE);
  EXPECT_EQ(OnThread([&] { return makePage(&anon.sd, memory, anon.out); }), 200);
  EXPECT_TRUE(std::regex_match(anon.Output(), kMemoryLine)) << anon.Output();
}

TEST_F(Shutdown, FailsAfterAboutASecondWhileAnotherPageRuns) {
  std::string error;
  platform::Library lib = platform::Library::LoadPath(std::string(LARK_BIN_DIR) + "/larkdb.so", &error);
  ASSERT_TRUE(lib) << error;
  auto makePage = lib.Get<MakePageFn>(LARK_EXPORT_MAKEPAGE);
  Connection slow(4, Root());
  Connection bob(5, Root(), "BOB");
  char blocked[] = "$LARKDB.query.block.CITIES";
  int32_t slowResult = 0;
  std::thread page([&] { slowResult = makePage(&slow.sd, blocked, slow.out); });
  platform::Library testlib = platform::Library::LoadPath(Root() + "/testlib.so");
  auto awaitBlocked = testlib.Get<int (*)(int)>("TestlibAwaitBlocked");
  auto release = testlib.Get<void (*)()>("TestlibRelease");
  ASSERT_TRUE(awaitBlocked && release);
  ASSERT_TRUE(awaitBlocked(1));

  char shutdown[] = "$LARKDB.shutdown";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OnThread([&] { return makePage(&bob.sd, shutdown, bob.out); }), 200);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(bob.Output(), "<h1>Shutdown FAILED</h1>\n");
  EXPECT_EQ(bob.sd.Unload, 0);
  EXPECT_GE(waited, 900ms);
  EXPECT_LT(waited, 5s);

  release();
  page.join();
  EXPECT_EQ(slowResult, 1);
  EXPECT_EQ(slow.Output(), "BLOCKED done\n");
  EXPECT_EQ(OnThread([&] { return makePage(&bob.sd, shutdown, bob.out); }), 200);
  EXPECT_EQ(bob.Output(), "<h1>Shutdown Complete</h1>\n");
}

// What $DEBUG writes reaches standard error, the server's log, exactly as
// the loaded module writes it: one line with the module's name in front.
TEST_F(Shutdown, DebugWritesOneLineWithOneModulePrefix) {
  std::string error;
  platform::Library lib = platform::Library::LoadPath(std::string(LARK_BIN_DIR) + "/larkdb.so", &error);
  ASSERT_TRUE(lib) << error;
  auto makePage = lib.Get<MakePageFn>(LARK_EXPORT_MAKEPAGE);
  WriteTemplate("LarkDB/debug.htm", "page<$DEBUG hello\tworld>\n");
  Connection anon(2, Root());
  char url[] = "$LARKDB.query.debug.CITIES";
  ::testing::internal::CaptureStderr();
  const int32_t result = OnThread([&] { return makePage(&anon.sd, url, anon.out); });
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(anon.Output(), "page\n");
  EXPECT_EQ(log, "LarkDB: hello world\n");
}

// With a server handle (the stand-in interface library in the program
// folder) the page runs on a worker; the exit function waits for it within
// its rounds before the library goes.
TEST_F(Shutdown, UnloadingWaitsForAWorkersSlowPage) {
  std::filesystem::copy_file(std::string(STUB_HOSTAPI_DIR) + "/hostapi.so", Root() + "/hostapi.so");
  std::string error;
  platform::Library lib = platform::Library::LoadPath(std::string(LARK_BIN_DIR) + "/larkdb.so", &error);
  ASSERT_TRUE(lib) << error;
  auto makePage = lib.Get<MakePageFn>(LARK_EXPORT_MAKEPAGE);
  platform::Library testlib = platform::Library::LoadPath(Root() + "/testlib.so");
  auto awaitBlocked = testlib.Get<int (*)(int)>("TestlibAwaitBlocked");
  auto release = testlib.Get<void (*)()>("TestlibRelease");
  ASSERT_TRUE(makePage && awaitBlocked && release);

  Connection slow(5, Root());
  char blocked[] = "$LARKDB.query.block.CITIES";
  ASSERT_EQ(OnThread([&] { return makePage(&slow.sd, blocked, slow.out); }), kLaterResult) << "a worker runs it";
  ASSERT_TRUE(awaitBlocked(1));
  std::thread releaser([&] {
    std::this_thread::sleep_for(300ms);
    release();
  });
  const auto start = std::chrono::steady_clock::now();
  lib.Unload();
  const auto waited = std::chrono::steady_clock::now() - start;
  releaser.join();
  EXPECT_EQ(slow.Output(), "BLOCKED done\n") << "the page ended before the library went";
  EXPECT_GE(waited, 250ms);
  EXPECT_LT(waited, 9s) << "within the ten rounds of a second";

  lib = platform::Library::LoadPath(std::string(LARK_BIN_DIR) + "/larkdb.so", &error);
  ASSERT_TRUE(lib) << error;
  makePage = lib.Get<MakePageFn>(LARK_EXPORT_MAKEPAGE);
  Connection next(6, Root());
  next.sd.Version = 1;  // an older server: the answer comes on this call
  char memory[] = "$LARKDB.memory";
  EXPECT_EQ(OnThread([&] { return makePage(&next.sd, memory, next.out); }), 200);
  EXPECT_TRUE(std::regex_match(next.Output(), kMemoryLine)) << next.Output();
}

TEST_F(Shutdown, PagesAskedForDuringAShutdownAreWholeOrRefused) {
  StartWorkers();
  Connection bob(6, Root(), "BOB");
  std::atomic<bool> stop = false;
  std::vector<std::pair<int32_t, std::string>> seen;
  std::thread loop([&] {
    Connection c(7, Root());
    while (!stop) {
      std::remove(c.out);
      const int32_t r = MakePage(&c.sd, "$LARKDB.memory", c.out);
      seen.emplace_back(r, r == 200 ? c.Output() : "");
      std::this_thread::sleep_for(2ms);
    }
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(OnThread([&] { return MakePage(&bob.sd, "$LARKDB.shutdown", bob.out); }), 200);
  EXPECT_EQ(bob.Output(), "<h1>Shutdown Complete</h1>\n");
  std::this_thread::sleep_for(50ms);
  stop = true;
  loop.join();
  EXPECT_EQ(ActiveRequestCount(), -1);
  ASSERT_GT(seen.size(), 4u);
  EXPECT_EQ(seen.front().first, 200);
  EXPECT_EQ(seen.back().first, 404);
  for (const auto& [r, text] : seen) {
    if (r == 200) {
      EXPECT_TRUE(std::regex_match(text, kMemoryLine)) << text;
    } else {
      EXPECT_EQ(r, 404);
    }
  }

  // A form that arrives after the shutdown is still let go of.
  ASSERT_EQ(plugin::BeginPost(8, "$LARKDB.query.list.BYFORM", bob.out, 1000, plugin::PostClient(&bob.sd)), 1);
  EXPECT_EQ(PostEnd(&bob.sd, 8, bob.out), 0);
  EXPECT_EQ(plugin::GetPostForm(8), nullptr);
  EXPECT_TRUE(StopWorkers());
}

}  // namespace
}  // namespace lark::larkdb::test
