// A run as a whole: its result, the abort flag, the template lock, the
// context source, template-function libraries and the output cap.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "page_fixture.h"
#include "pluginlib/log.h"
#include "support/counting_alloc.h"
#include "weaver/template_lock.h"

namespace lark::weaver::test {
namespace {

// Counts the entries listed in /proc/self/fd, which include "." and ".." and the descriptor
// opendir holds itself, so the number only means something when compared with another call; if the
// folder cannot be opened it returns 0.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

using RunTest = PageTest;

TEST_F(RunTest, ResultsOfARun) {
  // Cleared first, so that the check below shows the run itself set it to 1.
  sd_.NoTemplate = 0;
  EXPECT_EQ(Page("x\n"), "x\n");
  EXPECT_EQ(result_, 1);
  EXPECT_EQ(sd_.NoTemplate, 1) << "every run starts by setting it";

  // A template that cannot be opened still leaves an output file behind, but the result is 0.
  EXPECT_EQ(RunFile("missing.htm"), "");
  EXPECT_EQ(result_, 0) << "a missing template: an empty output file";
  EXPECT_TRUE(lark::test::FileExists(dir_ / "out.htm"));

  File("page.htm", "<$count>\n");
  std::snprintf(tpl_.Path, sizeof tpl_.Path, "%s", (dir_ / "page.htm").c_str());
  // The output folder does not exist, so ExecTemplate returns 0, and calls_ staying 0 shows that
  // <$count> never reached the callback.
  EXPECT_EQ(ExecTemplate(&sd_, &tpl_, this, (dir_ / "no/such/folder/out.htm").c_str(), services_), 0);
  EXPECT_EQ(calls_, 0) << "no output file: the template is not read";
}

TEST_F(RunTest, AbortFromAnotherThreadEndsAnEndlessWhile) {
  // Polls calls_ every millisecond until three <$count> calls have happened, then raises the abort
  // flag; $go never changes, so only the abort can end the loop.
  std::thread stopper([this] {
    while (calls_ < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SdSetAbort(&sd_, 1);
  });
  std::string out = Page("<$define $go 1><$while $go><$count> <$end>\nnot read\n");
  stopper.join();
  EXPECT_EQ(result_, 1);
  // rfind with position 0 is a prefix test: more counts may be written before the abort is seen,
  // so only the first three are fixed.
  EXPECT_EQ(out.rfind("1 2 3 ", 0), 0u) << out.substr(0, 100);
  EXPECT_EQ(out.find("not read"), std::string::npos);
}

TEST_F(RunTest, AbortInAThreeLevelIncludeStopsAtTheNextLineRead) {
  File("b.htm", "b1 <$abort> b1end\nb2\n");
  File("a.htm", "a1 <$f b.htm> a1end\na2\n");
  abortAfter_ = 1;
  // Comparing the count before and after the run shows that the nested templates' descriptors are
  // all closed when the run aborts.
  int before = OpenDescriptors();
  std::string out = Page("p1 <$f a.htm> p1end\np2\n");
  EXPECT_EQ(result_, 1);
  EXPECT_EQ(out, "p1 a1 b1 x b1end\n") << "the line being read is finished, nothing after it";
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(RunTest, TheTemplateLockIsReleasedAtPageEnd) {
  // Entered twice but left once; the page end must still free the lock.
  EXPECT_EQ(Page("<$entercritical><$entercritical>a<$leavecritical>b\n"), "ab\n");
  EXPECT_TRUE(TemplateLockIsFree());
  // Leaving while the lock is not held is tolerated, both at the start and after the lock is
  // already released.
  EXPECT_EQ(Page("<$leavecritical><$entercritical><$leavecritical><$leavecritical>c\n"), "c\n");
  EXPECT_TRUE(TemplateLockIsFree());
  EXPECT_EQ(Page("<$if $empty><$entercritical><$end>d\n"), "d\n") << "taken in an inactive block too";
  EXPECT_TRUE(TemplateLockIsFree());
}

// A context source with one cached slot, as the engine keeps per
// connection: busy while a run holds it.
class OneSlotCache : public ContextSource {
 public:
  // Frees whatever contexts the runs left in the slot.
  ~OneSlotCache() override {
    for (Context*& c : slot_) FreeContext(c);
  }
  // Hands out the slot only for connection 3 and only while no run holds it; any other call
  // returns nullptr, and the run then uses private contexts, as the busy case below shows.
  ContextArray* Take(int32_t cid) override {
    ++takes;
    if (cid != 3 || busy) return nullptr;
    busy = true;
    return &slot_;
  }
  // Checks that every context up to the deepest level used comes back with counter reset to 0,
  // then records that depth and frees the slot.
  void Give(int32_t, ContextArray* contexts, int deepest) override {
    EXPECT_EQ(contexts, &slot_);
    for (int i = 0; i <= deepest; ++i) EXPECT_EQ(slot_[i]->counter, 0) << i;
    lastDeepest = deepest;
    busy = false;
  }
  ContextArray slot_{};
  bool busy = false;
  int takes = 0;
  int lastDeepest = -1;
};

// Adds up the connection ids passed to the page-end hook, so one page from connection 3 leaves 3.
int g_pageDone = 0;
// Code 1 ("time") always writes "12:00"; other codes write "context!" when a context is passed,
// else the argument text, limited to 5120 bytes including the terminator.
int32_t LibraryCallback(SERVERDATA*, int32_t code, char* args, void* context, char* out) {
  std::snprintf(out, 5120, "%s", code == 1 ? "12:00" : context ? "context!" : args);
  return 1;
}
TokenEntry g_libTokens[2] = {{1, "time"}, {2, "echo"}};
TemplateType g_libTemplate = {LibraryCallback, "", 2, g_libTokens, ""};

TEST_F(RunTest, CachedContextsAreReusedAndLibrariesToldAtPageEnd) {
  OneSlotCache cache;
  services_.contexts = &cache;
  libraries_.Register("KIT", &g_libTemplate, [](int32_t cid) { g_pageDone += cid; });

  EXPECT_EQ(Page("<$repeat 2><$if $hello><$kit.TIME> <$KIT.echo a  b><$end><$end>\n"),
            "12:00 a  b12:00 a  b\n");
  // The nested <$repeat> and <$if> reach context index 2.
  EXPECT_EQ(cache.lastDeepest, 2);
  EXPECT_EQ(g_pageDone, 3) << "told once, for the page's connection";
  Context* first = cache.slot_[1];
  ASSERT_NE(first, nullptr);

  EXPECT_EQ(Page("<$repeat 2>y<$end>\n"), "yy\n");
  EXPECT_EQ(cache.slot_[1], first) << "the slot's contexts are reused";
  EXPECT_EQ(g_pageDone, 3) << "a page that called no library is not told";

  // An unknown token, an unknown library and a space before the dot all leave the tag as written.
  EXPECT_EQ(Page("<$kit.nosuch> <$nolib.time> <$kit .time>\n"), "<$kit.nosuch> <$nolib.time> <$kit .time>\n");

  cache.busy = true;  // another run holds the slot: this one gets private contexts
  // Private contexts come from counted memory, so an unchanged total shows they were all freed.
  int64_t before = lark::mem::GetAllocatedMemory();
  EXPECT_EQ(Page("<$repeat 2><$kit.time><$end>\n"), "12:0012:00\n");
  EXPECT_EQ(lark::mem::GetAllocatedMemory(), before) << "private contexts are freed";
  EXPECT_EQ(g_pageDone, 3) << "only the slot's holder tells the libraries";
}

TEST_F(RunTest, ARunGivesBackEveryCountedByte) {
  File("lib.htm", "<$procedure $p>[<$p.0>]<$end>\n");
  File("inc.htm", "i\n");
  int64_t before = lark::mem::GetAllocatedMemory();
  // Covers an include of a procedure library, a define, a for loop, a procedure call and a
  // repeated include, and the counted allocation total must come back to where it was.
  EXPECT_EQ(Page("<$f lib.htm><$define $a 1><$for $i a b><$p <$i>><$f inc.htm><$end>\n"), "[a]i\n[b]i\n");
  EXPECT_EQ(lark::mem::GetAllocatedMemory(), before);
}

std::vector<std::string> g_runLog;
void CaptureRunLog(const char* line) { g_runLog.emplace_back(line); }

TEST_F(RunTest, ARunPassing64MiBEndsAsIfAborted) {
  // $hello is true, so the loop never ends on its own; only the output cap stops it.
  File("page.htm", "<$define $v <$long>><$while $hello><$v>\n<$end>\nafter\n");
  std::snprintf(tpl_.Path, sizeof tpl_.Path, "%s", (dir_ / "page.htm").c_str());
  lark::plugin::OutputFile out("/dev/null");
  lark::plugin::SetLogSink(CaptureRunLog);
  RunOutcome outcome = RunTemplate(&sd_, &tpl_, this, out, services_);
  lark::plugin::SetLogSink(nullptr);
  EXPECT_EQ(outcome, RunOutcome::Done);
  // The output passes kOutputCap before the run stops, but by less than 10000 bytes.
  EXPECT_GT(out.BytesAccepted(), kOutputCap);
  EXPECT_LT(out.BytesAccepted(), kOutputCap + 10000);
  EXPECT_EQ(SdAbort(&sd_), 0) << "the connection is not marked";
  ASSERT_EQ(g_runLog.size(), 1u);
  EXPECT_NE(g_runLog[0].find("64 MiB"), std::string::npos);
}

// Eight threads each run the page 20 times with their own SERVERDATA, connection id and output
// file; they share the template files and the template lock.
TEST_F(RunTest, RunsOnManyThreadsAtOnce) {
  File("inc.htm", "<$define $n 0><$repeat 50><$increment $n 1><$end><$n>\n");
  File("page.htm", "<$f inc.htm><$entercritical><$hello><$leavecritical>\n");
  std::vector<std::thread> threads;
  std::vector<std::string> outputs(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      SERVERDATA sd{};
      sd.Cid = t + 10;
      TemplateType tpl = tpl_;
      tpl.Callback = [](SERVERDATA*, int32_t, char*, void*, char* out) -> int32_t {
        std::strcpy(out, "Hello");
        return 1;
      };
      std::snprintf(tpl.Path, sizeof tpl.Path, "%s", (dir_ / "page.htm").c_str());
      std::string outPath = dir_ / ("out" + std::to_string(t) + ".htm");
      for (int i = 0; i < 20; ++i) ExecTemplate(&sd, &tpl, this, outPath.c_str(), services_);
      outputs[t] = lark::test::ReadFile(outPath);
    });
  }
  for (auto& t : threads) t.join();
  // Every thread counts to 50 in its own $n, so no run sees another run's variable.
  for (const auto& o : outputs) EXPECT_EQ(o, "50\nHello\n");
}

}  // namespace
}  // namespace lark::weaver::test
