// Template-function libraries loaded by name: loading once, the page-end
// notice, libraries without GETTEMPLATE, refused names, and the 48-entry
// table with its eviction of an idle library.
#include "weaver/module_library_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/library.h"
#include "temp_dir.h"
#include "weaver/context_cache.h"
#include "weaver/exec.h"

namespace lark::weaver {
namespace {

// Records each path the loader spy reports, to prove which names reached the loader.
std::vector<std::string> g_touched;
void Spy(const char* path) { g_touched.emplace_back(path); }

// The host looks for libraries in dir_. TokenCount is 0, so every name resolves through the host
// or stays text.
class LibraryHostTest : public ::testing::Test {
 protected:
  LibraryHostTest() : host_(dir_.path()) {
    folders_.Add(dir_.path());
    services_.folders = &folders_;
    services_.libraries = &host_;
    services_.contexts = cache_.get();
    sd_.Version = LARK_INTERFACE_VERSION;
    tpl_.TokenCount = 0;
  }
  // Releases the libraries the host holds before the fixture's members are destroyed.
  ~LibraryHostTest() override { host_.Release(); }

  // Copies a test library into the folder under `name`.so.
  void Install(const std::string& lib, const std::string& name) {
    // Each name becomes its own .so file, so load counts and counters are kept per name.
    std::filesystem::copy_file(std::string(WEAVER_TEST_LIBS) + "/" + lib + ".so", Lib(name));
  }
  std::string Lib(const std::string& name) const { return dir_ / (name + ".so"); }

  std::string Page(int cid, const std::string& text) {
    lark::test::WriteFile(dir_ / "page.htm", text);
    std::snprintf(tpl_.Path, sizeof tpl_.Path, "%s", (dir_ / "page.htm").c_str());
    sd_.Cid = cid;
    // No context is passed, so testlib's echo must not append " (context!)".
    EXPECT_EQ(ExecTemplate(&sd_, &tpl_, nullptr, (dir_ / "out.htm").c_str(), services_), 1);
    return lark::test::ReadFile(dir_ / "out.htm");
  }

  // The instance of a loaded copy, for its counters.
  platform::Library Control(const std::string& name) { return platform::Library::LoadPath(Lib(name)); }

  lark::test::TempDir dir_;
  ModuleLibraryHost host_;
  std::unique_ptr<ContextCache> cache_ = std::make_unique<ContextCache>();
  plugin::PageFolders folders_;
  RunServices services_;
  SERVERDATA sd_{};
  TemplateType tpl_{};
};

// testlib's count answers its calls so far, so "3" is the third call in that instance: echo, echo,
// count.
TEST_F(LibraryHostTest, LoadedOnceByItsFirstTagAndToldOnceAtTheEndOfEachPageThatCalledIt) {
  Install("testlib", "testlib");
  EXPECT_EQ(Page(3, "<$testlib.echo hi> <$TESTLIB.ECHO there>|<$TestLib.count>\n"), "hi there|3\n")
      << "no context reaches a library";
  EXPECT_EQ(Page(4, "<$testlib.count>\n"), "4\n") << "another connection finds it loaded";
  // cid 3 runs again without a library tag, so pageDones(3) stays 1.
  EXPECT_EQ(Page(3, "no library\n"), "no library\n");
  EXPECT_EQ(host_.Names(), std::vector<std::string>{"testlib"});
  // Library names ignore letter case: three spellings give one entry and one load.
  EXPECT_EQ(platform::LoadCount(Lib("testlib")), 1);
  platform::Library control = Control("testlib");
  // Control loads the same path, so these functions read the counters of the instance the host
  // uses.
  auto pageDones = control.Get<int (*)(int)>("TestlibPageDones");
  auto getTemplates = control.Get<int (*)()>("TestlibGetTemplates");
  ASSERT_TRUE(pageDones && getTemplates);
  EXPECT_EQ(getTemplates(), 1);
  EXPECT_EQ(pageDones(3), 1) << "the page without a library tag is not told";
  EXPECT_EQ(pageDones(4), 1);
  // An unknown function leaves its tag as text and does not count as a page that called the
  // library.
  EXPECT_EQ(Page(4, "<$testlib.nosuch x>\n"), "<$testlib.nosuch x>\n") << "an unknown function stays text";
  EXPECT_EQ(pageDones(4), 1);
}

TEST_F(LibraryHostTest, ALibraryWithoutGettemplateIsNeverEnteredAndItsTagStaysText) {
  Install("nogettemplate", "nogt");
  sd_.NoTemplate = 1;
  EXPECT_EQ(Page(2, "a <$nogt.f x> b\n"), "a <$nogt.f x> b\n");
  EXPECT_EQ(sd_.NoTemplate, 0) << "the unresolved tag clears the flag";
  EXPECT_TRUE(host_.Names().empty());
  // The library was opened and closed again because it has no GETTEMPLATE.
  EXPECT_EQ(platform::LoadCount(Lib("nogt")), 0) << "unloaded again";
}

TEST_F(LibraryHostTest, AMissingLibraryIsTriedAgainAndPathLikeNamesNeverReachTheLoader) {
  g_touched.clear();
  platform::SetLoaderSpy(Spy);
  EXPECT_EQ(Page(1, "<$later.echo x>\n"), "<$later.echo x>\n");
  // A missing library costs one loader attempt and is not remembered as missing.
  EXPECT_EQ(g_touched.size(), 1u);
  Install("testlib", "later");
  EXPECT_EQ(Page(1, "<$later.echo x>\n"), "x\n") << "tried again at the next tag";
  g_touched.clear();
  for (const char* lib : {"../x", "a/b", "/etc/x", "toolongname", "a b", ""})
    EXPECT_FALSE(host_.Resolve(lib, "echo x")) << lib;
  EXPECT_EQ(Page(1, "<$/etc/x.f>|<$../x.echo y>\n"), "<$/etc/x.f>|<$../x.echo y>\n");
  platform::SetLoaderSpy(nullptr);
  EXPECT_TRUE(g_touched.empty());
}

TEST_F(LibraryHostTest, The49thLibraryEvictsTheOldestIdleOneAndIsRefusedWhenAllAreBusy) {
  auto name = [](int i) {
    char n[8];
    std::snprintf(n, sizeof n, "tl%02d", i);
    return std::string(n);
  };
  for (int i = 1; i <= 49; ++i) Install("testlib", name(i));
  // Fills the table to its 48 entries.
  for (int i = 1; i <= 48; ++i) ASSERT_TRUE(host_.Resolve(name(i), "echo x")) << i;
  ASSERT_EQ(host_.Names().size(), 48u);

  // A call of "block" holds its library busy until released.
  std::vector<platform::Library> controls;
  std::vector<std::thread> callers;
  auto hold = [&](int i) {
    controls.push_back(Control(name(i)));
    callers.emplace_back([this, lib = name(i), i] {
      SERVERDATA sd{};
      sd.Cid = i;
      char args[] = "";
      std::vector<char> out(5120);
      // Code 3 is testlib's "block": the thread stays inside the call until TestlibRelease.
      host_.Call(lib, 3, &sd, args, out.data());
    });
    // Waits until the call is really blocked, so the entry counts as busy before the next step.
    ASSERT_TRUE(controls.back().Get<int (*)(int)>("TestlibAwaitBlocked")(1));
  };
  hold(1);
  // tl01 is busy, so the oldest idle entry, tl02, is evicted for tl49. Names lists entries oldest
  // first.
  ASSERT_TRUE(host_.Resolve(name(49), "echo x"));
  std::vector<std::string> names = host_.Names();
  ASSERT_EQ(names.size(), 48u);
  EXPECT_EQ(names.front(), name(1)) << "busy: not evicted";
  EXPECT_EQ(names[1], name(3));
  EXPECT_EQ(names.back(), name(49));
  EXPECT_EQ(platform::LoadCount(Lib(name(2))), 0) << "the oldest idle library was unloaded";

  for (int i = 3; i <= 48; ++i) hold(i);  // entries 1 to 47 busy, the newest idle
  // Every entry but the newest is busy, and the resolve is refused without unloading anything.
  EXPECT_FALSE(host_.Resolve(name(2), "echo x")) << "no room: refused";
  EXPECT_EQ(host_.Names(), names) << "nothing unloaded";
  for (int i = 1; i <= 48; ++i) {
    if (i == 2) continue;
    EXPECT_GE(platform::LoadCount(Lib(name(i))), 1) << i;
  }

  for (auto& c : controls) c.Get<void (*)()>("TestlibRelease")();
  for (auto& t : callers) t.join();
  // After release, tl01 is the oldest idle entry and goes for tl02.
  ASSERT_TRUE(host_.Resolve(name(2), "echo x"));
  names = host_.Names();
  EXPECT_EQ(names.front(), name(3)) << "once idle, the oldest goes first";
  EXPECT_EQ(names.back(), name(2));
  // controls.front() is tl01's instance, which stays readable through its own load after eviction.
  auto pageDones = controls.front().Get<int (*)(int)>("TestlibPageDones");
  host_.PageDone(1);
  EXPECT_EQ(pageDones(1), 0) << "an evicted library is not told";
}

}  // namespace
}  // namespace lark::weaver
