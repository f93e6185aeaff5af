// The engine module as its callers load it: its exports, pages on the
// caller's thread and on the workers with their completion message 1028,
// refused arguments, templates kept between pages, and unloading while
// pages run.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lark/weaver32.h"
#include "platform/event_loop.h"
#include "platform/library.h"
#include "platform/program_dir.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using lark::platform::Library;

// Counts the entries of /proc/self/task that do not start with '.', one per thread of this
// process; 0 if the folder cannot be opened.
int Threads() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

// The caller's token "$cid": the connection index the extra value points to.
int32_t CidToken(SERVERDATA*, int32_t, char*, void* context, char* out) {
  std::snprintf(out, 5120, "%d", context ? *static_cast<int32_t*>(context) : -1);
  return 1;
}

// A program folder with HTTPSERV.INI and the test library, and the engine
// loaded from the build.
class EngineTest : public ::testing::Test {
 protected:
  // Each WM_TEMPLATEDONE is recorded as (w, l): the tests read w as the connection index and l as
  // the result, 1 for a made page and 502 for a refused one.
  EngineTest() {
    lark::test::MakeDirs(dir_ / "htdocs");
    lark::test::MakeDirs(dir_ / "temp");
    lark::test::WriteFile(dir_ / "HTTPSERV.INI", "[Directories]\nHomeDir=" + (dir_ / "htdocs") +
                                                     "\nTempDir=" + (dir_ / "temp") + "\n");
    // testlib.so is copied into the program folder, which is where TestLib loads it from, to reach
    // the instance the engine uses.
    std::filesystem::copy_file(std::string(WEAVER_TEST_LIBS) + "/testlib.so", dir_ / "testlib.so");
    ::setenv(lark::platform::kProgramDirEnv, dir_.path().c_str(), 1);
    token_.Code = 1;
    std::strcpy(token_.Name, "$cid");
    Load();
    loop_.SetMessageHandler([this](uint32_t msg, uintptr_t w, intptr_t l) {
      if (msg == WM_TEMPLATEDONE) done_.emplace_back(w, l);
    });
  }
  ~EngineTest() override { ::unsetenv(lark::platform::kProgramDirEnv); }

  void Load() {
    std::string error;
    engine_ = Library::LoadPath(std::string(LARK_BIN_DIR) + "/weaver32.so", &error);
    ASSERT_TRUE(engine_) << error;
    makeFile_ = engine_.Get<decltype(&MAKEFILE)>("MAKEFILE");
    makeFileThread_ = engine_.Get<decltype(&MAKEFILETHREAD)>("MAKEFILETHREAD");
    heapSize_ = engine_.Get<decltype(&GETHEAPSIZE)>("GETHEAPSIZE");
    ASSERT_TRUE(makeFile_ && makeFileThread_ && heapSize_);
  }

  // A page for connection `cid`: its record, template and output path.
  struct Page {
    SERVERDATA sd{};
    TemplateType tpl{};
    std::string out;
  };
  // Template and output names come from the page count, so each page gets its own files; pages
  // live behind unique_ptr so the references returned stay valid as pages_ grows.
  Page& NewPage(int cid, const std::string& text) {
    auto page = std::make_unique<Page>();
    std::string name = "page" + std::to_string(pages_.size()) + ".htm";
    lark::test::WriteFile(dir_ / ("htdocs/" + name), text);
    page->sd.Version = LARK_INTERFACE_VERSION;
    page->sd.Cid = cid;
    page->tpl.Callback = CidToken;
    page->tpl.TokenCount = 1;
    page->tpl.Tokens = &token_;
    std::snprintf(page->tpl.Path, sizeof page->tpl.Path, "%s", (dir_ / ("htdocs/" + name)).c_str());
    page->out = dir_ / ("temp/out" + std::to_string(pages_.size()) + ".htm");
    pages_.push_back(std::move(page));
    return *pages_.back();
  }
  int32_t Thread(Page& p, int32_t jobIndex) {
    // The cid field itself is the extra value CidToken reads; the loop handle is where the
    // completion message is posted.
    return makeFileThread_(&p.sd, &p.tpl, &p.sd.Cid, p.out.c_str(), jobIndex, loop_.Handle());
  }
  // Runs the loop until n completions have come (or 10 s have passed).
  void AwaitDone(std::size_t n) {
    // The loop runs in 20 ms slices, so done_ fills only while AwaitDone is dispatching.
    auto end = std::chrono::steady_clock::now() + 10s;
    while (done_.size() < n && std::chrono::steady_clock::now() < end) loop_.RunOnce(20);
    ASSERT_EQ(done_.size(), n);
  }
  // The testlib instance the engine loaded (from the program folder).
  Library TestLib() { return Library::LoadPath(dir_ / "testlib.so"); }

  lark::test::TempDir dir_;
  Library engine_;
  decltype(&MAKEFILE) makeFile_ = nullptr;
  decltype(&MAKEFILETHREAD) makeFileThread_ = nullptr;
  decltype(&GETHEAPSIZE) heapSize_ = nullptr;
  TokenEntry token_{};
  lark::platform::EventLoop loop_;
  std::vector<std::pair<uintptr_t, intptr_t>> done_;
  std::vector<std::unique_ptr<Page>> pages_;
};

TEST_F(EngineTest, ExportsItsEntryPointsByName) {
  for (const char* name : {"GETHEAPSIZE", "MAKEFILE", "DELDLLBYTHREAD", "MAKEFILETHREAD"})
    EXPECT_NE(engine_.Symbol(name), nullptr) << name;
  // Only the four named entry points are expected; an internal name like ExecTemplate must not be
  // visible.
  EXPECT_EQ(engine_.Symbol("ExecTemplate"), nullptr);
  engine_.Get<decltype(&DELDLLBYTHREAD)>("DELDLLBYTHREAD")();
}

TEST_F(EngineTest, MakefileRunsThePageOnTheCallersThreadWithLibraries) {
  // Cid 7 makes $if true, $define sets $v to 12, and testlib's echo writes "lib", giving "c7 12
  // lib".
  Page& p = NewPage(7, "<$if $cid>c<$cid><$end> <$define $v 12><$v> <$testlib.echo lib>\n");
  EXPECT_EQ(makeFile_(&p.sd, &p.tpl, &p.sd.Cid, p.out.c_str()), 1);
  EXPECT_EQ(lark::test::ReadFile(p.out), "c7 12 lib\n");
  EXPECT_EQ(p.sd.NoTemplate, 1);
  // The heap stays above zero after the page because the connection's contexts stay cached.
  EXPECT_GT(heapSize_(), 0) << "the connection's contexts stay cached";
  Library lib = TestLib();
  EXPECT_EQ(lib.Get<int (*)(int)>("TestlibPageDones")(7), 1);

  Page& missing = NewPage(7, "x");
  std::snprintf(missing.tpl.Path, sizeof missing.tpl.Path, "%s", (dir_ / "htdocs/none.htm").c_str());
  // A missing template, one outside the page folders, an output in a missing folder and a null
  // output path each answer 0.
  EXPECT_EQ(makeFile_(&missing.sd, &missing.tpl, nullptr, missing.out.c_str()), 0);
  Page& outside = NewPage(7, "x");
  std::snprintf(outside.tpl.Path, sizeof outside.tpl.Path, "/etc/hostname");
  EXPECT_EQ(makeFile_(&outside.sd, &outside.tpl, nullptr, outside.out.c_str()), 0)
      << "a template outside the page folders cannot be opened";
  EXPECT_EQ(makeFile_(&p.sd, &p.tpl, nullptr, (dir_ / "no/such/folder.htm").c_str()), 0);
  EXPECT_EQ(makeFile_(&p.sd, &p.tpl, nullptr, nullptr), 0);
}

TEST_F(EngineTest, SixtyFourConnectionsAllCompleteOnWorkersAndOneOffThreads) {
  for (int cid = 1; cid <= 64; ++cid) {
    Page& p = NewPage(cid, "page <$cid>\n");
    // jobIndex equals cid, so each of the 64 pages goes to its own index; each must post exactly
    // one completion with result 1.
    EXPECT_EQ(Thread(p, cid), 1);
  }
  AwaitDone(64);
  std::map<uintptr_t, intptr_t> byCid(done_.begin(), done_.end());
  ASSERT_EQ(byCid.size(), 64u);
  for (int cid = 1; cid <= 64; ++cid) {
    EXPECT_EQ(byCid[static_cast<uintptr_t>(cid)], 1) << cid;
    EXPECT_EQ(lark::test::ReadFile(pages_[static_cast<std::size_t>(cid - 1)]->out),
              "page " + std::to_string(cid) + "\n");
  }
}

TEST_F(EngineTest, ASecondPageForABusyWorkerRunsOnAOneOffThread) {
  Page& blocked = NewPage(5, "<$testlib.block>\n");
  // Index 5 stays busy in testlib's block until TestlibRelease is called.
  ASSERT_EQ(Thread(blocked, 5), 1);
  Library lib = TestLib();
  ASSERT_TRUE(lib.Get<int (*)(int)>("TestlibAwaitBlocked")(1));
  Page& second = NewPage(5, "second\n");
  ASSERT_EQ(Thread(second, 5), 1);
  // The second page for index 5 completes first while the first is still blocked.
  AwaitDone(1);
  EXPECT_EQ(done_[0], std::make_pair(uintptr_t{5}, intptr_t{1}));
  EXPECT_EQ(lark::test::ReadFile(second.out), "second\n");
  lib.Get<void (*)()>("TestlibRelease")();
  AwaitDone(2);
  EXPECT_EQ(done_[1], std::make_pair(uintptr_t{5}, intptr_t{1}));
  EXPECT_EQ(lark::test::ReadFile(blocked.out), "done\n");
}

TEST_F(EngineTest, OutOfRangeIndexesAreRefusedWith502BeforeTheCallReturns) {
  struct Case {
    int cid, jobIndex;
  } cases[] = {{0, 0}, {256, 1}, {-4, 1}, {3, -1}, {3, 256}};
  for (const Case& c : cases) {
    Page& p = NewPage(c.cid, "x\n");
    // The call still answers 1; the refusal comes as exactly one posted message with l 502,
    // already queued when the call returns, and no output file.
    EXPECT_EQ(Thread(p, c.jobIndex), 1);
    EXPECT_EQ(loop_.PendingPosted(), 1u) << c.cid << "/" << c.jobIndex;
    done_.clear();
    loop_.DispatchPosted();
    ASSERT_EQ(done_.size(), 1u);
    EXPECT_EQ(done_[0], std::make_pair(static_cast<uintptr_t>(c.cid), intptr_t{502}));
    EXPECT_FALSE(lark::test::FileExists(p.out));
  }
  done_.clear();
  // Null arguments are refused the same way, with one 502 message.
  EXPECT_EQ(makeFileThread_(nullptr, nullptr, nullptr, nullptr, 0, loop_.Handle()), 1);
  loop_.DispatchPosted();
  ASSERT_EQ(done_.size(), 1u);
  EXPECT_EQ(done_[0].second, 502);
}

TEST_F(EngineTest, UnloadWaitsForThePageAWorkerRuns) {
  Page& p = NewPage(2, "<$testlib.block>\n");
  ASSERT_EQ(Thread(p, 2), 1);
  // The test keeps its own reference to the library until the releasing
  // thread has left its code: the engine drops the last one it holds as
  // soon as the page ends, which can be before that thread returns.
  Library lib = TestLib();
  ASSERT_TRUE(lib.Get<int (*)(int)>("TestlibAwaitBlocked")(1));
  auto release = lib.Get<void (*)()>("TestlibRelease");
  // The release comes 50 ms after Unload has started, so Unload is still waiting for the page when
  // it ends.
  std::thread releaser([release] {
    std::this_thread::sleep_for(50ms);
    release();
  });
  engine_.Unload();
  releaser.join();
  lib.Unload();
  // The page's completion was posted before Unload returned, and is dispatched only afterwards.
  EXPECT_EQ(loop_.PendingPosted(), 1u) << "the page ended, and posted, before the unload returned";
  AwaitDone(1);
  EXPECT_EQ(done_[0], std::make_pair(uintptr_t{2}, intptr_t{1}));
  EXPECT_EQ(lark::test::ReadFile(p.out), "done\n");
}

// A template is kept in memory from one page to the next; every change of
// it (or of a file it includes) is seen by the next page: rewritten longer
// or shorter, replaced, removed and made again, turned into a link out of
// the folders (refused). Files in the temp folder are read anew each time.
TEST_F(EngineTest, AKeptTemplateIsReadAgainAfterEveryChange) {
  const std::string tpl = dir_ / "htdocs/kept.htm", inc = dir_ / "htdocs/inc.htm";
  lark::test::WriteFile(inc, "i1");
  Page& p = NewPage(4, "x");
  std::snprintf(p.tpl.Path, sizeof p.tpl.Path, "%s", tpl.c_str());
  char temp[LARK_PATH_BUF] = {};
  std::snprintf(temp, sizeof temp, "%s/", (dir_ / "temp").c_str());
  p.sd.TempDir = temp;
  auto run = [&]() -> std::string {
    if (makeFile_(&p.sd, &p.tpl, &p.sd.Cid, p.out.c_str()) != 1) return "<not made>";
    return lark::test::ReadFile(p.out);
  };
  // Each run is made twice; the second shows what the kept copy gives.
  lark::test::WriteFile(tpl, "one <$f " + inc + ">\n");
  EXPECT_EQ(run(), "one i1\n");
  EXPECT_EQ(run(), "one i1\n");
  lark::test::TempDir elsewhere;
  const std::string outside = elsewhere / "outside.htm";
  lark::test::WriteFile(outside, "secret\n");
  const std::vector<std::pair<std::string, std::function<std::string()>>> changes = {
      {"rewritten longer", [&] { lark::test::WriteFile(tpl, "a longer page <$cid>\n"); return "a longer page 4\n"; }},
      {"rewritten shorter", [&] { lark::test::WriteFile(tpl, "short\n"); return "short\n"; }},
      {"include changed", [&] {
         // The page is made once with the new template so that it is kept; then only the include
         // changes.
         lark::test::WriteFile(tpl, "inc <$f " + inc + ">\n");
         run();
         lark::test::WriteFile(inc, "i2");
         return "inc i2\n";
       }},
      {"replaced", [&] {
         lark::test::WriteFile(dir_ / "htdocs/new.htm", "replaced\n");
         std::filesystem::rename(dir_ / "htdocs/new.htm", tpl);
         return "replaced\n";
       }},
      {"removed", [&] { std::filesystem::remove(tpl); return "<not made>"; }},
      {"made again", [&] { lark::test::WriteFile(tpl, "again\n"); return "again\n"; }},
      {"a link out", [&] {
         std::filesystem::remove(tpl);
         std::filesystem::create_symlink(outside, tpl);
         return "<not made>";
       }},
  };
  for (const auto& [what, change] : changes) {
    const std::string expected = change();
    EXPECT_EQ(run(), expected) << what;
    EXPECT_EQ(run(), expected) << what << ", kept";
  }

  // A template in the temp folder is read anew for each page; the third text is longer than the
  // first two.
  const std::string page = dir_ / "temp/DLL4.HTM";
  std::snprintf(p.tpl.Path, sizeof p.tpl.Path, "%s", page.c_str());
  for (const char* text : {"first\n", "second\n", "third page\n"}) {
    lark::test::WriteFile(page, text);
    EXPECT_EQ(run(), text) << "a page in the temp folder";
  }
}

// The stop gives up after its rounds (about 10 s): the engine, its workers
// and the module stay, and the next load takes them up again.
TEST_F(EngineTest, AnEngineWhoseThreadsOutliveTheStopStaysLoadedAndIsTakenUpAgain) {
  // Threads before the blocked page, against which the counts after Unload and Load are compared.
  const int before = Threads();
  Page& p = NewPage(2, "<$testlib.block>\n");
  ASSERT_EQ(Thread(p, 2), 1);
  Library lib = TestLib();
  ASSERT_TRUE(lib.Get<int (*)(int)>("TestlibAwaitBlocked")(1));
  auto makeFile = makeFile_;
  engine_.Unload();
  // Unload ends 31 idle workers while the busy one runs on, so the pool has 32 workers.
  EXPECT_EQ(Threads(), before - 31) << "the idle workers ended, the busy one runs on";
  Page& meanwhile = NewPage(3, "still <$cid>\n");
  // The pointer taken before Unload still calls into mapped code but answers 0.
  EXPECT_EQ(makeFile(&meanwhile.sd, &meanwhile.tpl, &meanwhile.sd.Cid, meanwhile.out.c_str()), 0)
      << "still mapped, but detached";
  Load();
  // The same MAKEFILE address shows that the load took up the engine that stayed in memory.
  EXPECT_EQ(makeFile_, makeFile) << "the same instance";
  // No new pool was started: the thread count is back to where it was before the blocked page.
  EXPECT_EQ(Threads(), before) << "one pool: the running worker was taken up again";
  lib.Get<void (*)()>("TestlibRelease")();
  AwaitDone(1);
  EXPECT_EQ(done_[0], std::make_pair(uintptr_t{2}, intptr_t{1}));
  Page& again = NewPage(2, "again <$cid>\n");
  ASSERT_EQ(Thread(again, 2), 1);
  AwaitDone(2);
  // The index that outlived the Unload serves a new page normally.
  EXPECT_EQ(lark::test::ReadFile(again.out), "again 2\n");
  EXPECT_EQ(Threads(), before);
}

}  // namespace
