// The table of loaded plug-ins with real libraries: names, the 24 entries,
// eviction of the first idle entry, calls in progress that keep an entry,
// unloads that wait for the last call, and load failures.
#include "pluginhost/plugin_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/library.h"
#include "plugin_files.h"
#include "temp_dir.h"

using namespace lark::server;
using lark::test::InstallPlugin;
using lark::test::TempDir;

namespace {

// Formats n as "P" and two digits (7 gives "P07", 25 gives "P25"), so the names stay in order for
// any n from 0 to 99.
std::string Copy(int n) {
  std::string s = "P" + std::to_string(n / 10) + std::to_string(n % 10);
  return s;
}

// A folder with status.so copied as p01.so .. p26.so.
struct Copies {
  // Each copy's name is lower-cased, so the files on disk read p01.so while the table is asked for
  // "P01.DLL".
  Copies() {
    for (int i = 1; i <= 26; ++i) {
      std::string name = Copy(i);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      InstallPlugin(dir.path(), "status", name);
    }
  }
  TempDir dir;
};

// Gives one string per entry, 1 through kPluginEntries, with an empty string wherever Info reports
// no plug-in.
std::vector<std::string> Names(const PluginTable& t) {
  std::vector<std::string> out;
  for (int e = 1; e <= kPluginEntries; ++e) {
    PluginRow row;
    out.push_back(t.Info(e, &row) ? row.name : "");
  }
  return out;
}

}  // namespace

// A kept name is the text between "$" and the first ".", upper-cased with ".DLL" added. Eight
// characters pass and twelve don't, and neither do path separators, a space or an empty name.
TEST(PluginName, FromAPathOrRunArgument) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"$LARKDB.x", "LARKDB.DLL"}, {"$larkdb.x", "LARKDB.DLL"}, {"$kz", "KZ.DLL"},
      {"$A_1.b.c", "A_1.DLL"},     {"$12345678.x", "12345678.DLL"},
      {"$VERYLONGNAME.x", ""},     {"$C:\\X.y", ""}, {"$../x.y", ""}, {"$sub/evil.y", ""},
      {"$.x", ""},                 {"$", ""},        {"", ""},        {"$a b.x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PluginNameOf(c.path), c.name) << c.path;
}

// Acquire raises both usage and hits, Release lowers only usage, and CountThread raises only
// threads.
TEST(PluginTable, FindsByNameCountsUsageAndHits) {
  Copies lib;
  PluginTable t(lib.dir.path());
  auto a = t.Acquire("P01.DLL");
  ASSERT_EQ(a.outcome, PluginTable::Outcome::kFound);
  ASSERT_TRUE(a.plugin->makePage);
  EXPECT_FALSE(a.plugin->postBegin) << "status.so has no POST entry points";
  auto b = t.Acquire("P01.DLL");
  EXPECT_EQ(b.plugin, a.plugin) << "one entry per name";
  PluginRow row;
  ASSERT_TRUE(t.Info(1, &row));
  EXPECT_EQ(row.name, "P01.DLL");
  EXPECT_EQ(row.usage, 2);
  EXPECT_EQ(row.hits, 2);
  t.Release(a.plugin, false);
  t.Release(b.plugin, false);
  t.Release(b.plugin, false);  // never below 0
  t.CountThread(a.plugin);
  ASSERT_TRUE(t.Info(1, &row));
  EXPECT_EQ(row.usage, 0);
  EXPECT_EQ(row.threads, 1);
  // Only entry 1 is in use, and entries run from 1 to 24, so 0 and 25 report nothing as well.
  EXPECT_FALSE(t.Info(2, &row));
  EXPECT_FALSE(t.Info(0, &row));
  EXPECT_FALSE(t.Info(25, &row));
  EXPECT_EQ(t.Acquire("NOSUCH.DLL").outcome, PluginTable::Outcome::kMissing);
}

TEST(PluginTable, TheTwentyFifthEvictsTheFirstIdleEntry) {
  Copies lib;
  PluginTable t(lib.dir.path());
  // Each copy is released at once, so all 24 entries end up filled and idle.
  for (int i = 1; i <= 24; ++i) t.Release(t.Acquire(Copy(i) + ".DLL").plugin, false);
  EXPECT_EQ(Names(t).front(), "P01.DLL");
  const uint64_t layout = t.Layout();
  // With no free entry, the first idle one (P01 in entry 1) is unloaded and every later entry
  // shifts down one number.
  auto p25 = t.Acquire("P25.DLL");
  ASSERT_EQ(p25.outcome, PluginTable::Outcome::kFound);
  std::vector<std::string> names = Names(t);
  EXPECT_EQ(names[0], "P02.DLL") << "entry 1 went, the others moved up";
  EXPECT_EQ(names[22], "P24.DLL");
  EXPECT_EQ(names[23], "P25.DLL") << "the new one takes entry 24";
  EXPECT_NE(t.Layout(), layout);
  // The load count drops to zero at once because no caller still holds P01.
  EXPECT_EQ(lark::platform::LoadCount(lib.dir / "p01.so"), 0) << "unloaded";

  // P25 is busy, P02 idle: the next load passes over nothing but finds P02.
  auto p02 = t.Acquire("P02.DLL");  // now busy
  // P02 and P25 are busy, so P03 in entry 2 is the first idle entry, and it gives way to P01.
  auto p01 = t.Acquire("P01.DLL");
  ASSERT_EQ(p01.outcome, PluginTable::Outcome::kFound);
  names = Names(t);
  EXPECT_EQ(names[0], "P02.DLL") << "a busy entry is never evicted";
  EXPECT_EQ(names[1], "P04.DLL") << "P03 was the first idle entry";
  // P25 moved from entry 24 to 23 when P03 left, yet the reference the caller holds still reaches
  // it.
  EXPECT_EQ(t.EntryOf(p25.plugin), 23) << "callers hold the library, not the entry number";
  EXPECT_EQ(p25.plugin->name, "P25.DLL");
}

TEST(PluginTable, AllEntriesBusyRefusesANewLibrary) {
  Copies lib;
  PluginTable t(lib.dir.path());
  std::vector<PluginRef> held;
  // Every entry is held busy and none is released.
  for (int i = 1; i <= 24; ++i) held.push_back(t.Acquire(Copy(i) + ".DLL").plugin);
  auto full = t.Acquire("P25.DLL");
  EXPECT_EQ(full.outcome, PluginTable::Outcome::kFull);
  EXPECT_EQ(lark::platform::LoadCount(lib.dir / "p25.so"), 0) << "nothing loaded for it";
  // This second acquire leaves P07 with a usage of 2, so it takes two releases before P07 can be
  // evicted.
  EXPECT_EQ(t.Acquire("P07.DLL").plugin, held[6]) << "a loaded one is still found";
  t.Release(held[6], false);
  t.Release(held[6], false);
  EXPECT_EQ(t.Acquire("P25.DLL").outcome, PluginTable::Outcome::kFound);
  EXPECT_EQ(Names(t)[23], "P25.DLL");
  for (auto& p : held) t.Release(p, false);
}

TEST(PluginTable, UnloadWaitsForTheLastCall) {
  Copies lib;
  PluginTable t(lib.dir.path());
  auto first = t.Acquire("P01.DLL").plugin;
  auto second = t.Acquire("P01.DLL").plugin;
  // Passing true marks the entry for unloading instead of removing it while its usage is above
  // zero.
  t.Release(first, true);  // the plug-in asked to be unloaded
  EXPECT_TRUE(t.Info(1, nullptr)) << "another call is in progress";
  EXPECT_EQ(lark::platform::LoadCount(lib.dir / "p01.so"), 1);
  t.Release(second, false);
  EXPECT_FALSE(t.Info(1, nullptr)) << "unloaded with its last call";
  // The entry is already gone, but the library stays loaded until every reference to it is
  // dropped.
  first.reset();
  second.reset();
  EXPECT_EQ(lark::platform::LoadCount(lib.dir / "p01.so"), 0);

  // After P01 left, P02 takes the freed entry 1 and P03 takes entry 2.
  auto busy = t.Acquire("P02.DLL").plugin;
  t.Release(t.Acquire("P03.DLL").plugin, false);
  t.UnloadEntry(2);  // the console's Unload of an idle entry
  EXPECT_FALSE(t.Info(2, nullptr));
  t.UnloadEntry(1);  // and of a busy one
  EXPECT_TRUE(t.Info(1, nullptr));
  t.Release(busy, false);
  EXPECT_FALSE(t.Info(1, nullptr));
  // Both calls get the same reference, leaving P04 busy in entry 1 with a usage of 2.
  EXPECT_EQ(t.Acquire("P04.DLL").plugin, t.Acquire("P04.DLL").plugin);
  PluginRow row;
  ASSERT_TRUE(t.Info(1, &row)) << "a freed entry is taken again first";
  EXPECT_EQ(row.name, "P04.DLL");
}

TEST(PluginTable, ALibraryThatCannotLoadSaysWhy) {
  TempDir dir;
  // A file with the expected name but no library inside yields kLoadFailed with text in error, and
  // the table keeps no entry for it.
  lark::test::WriteFile(dir / "broken.so", "not a library");
  PluginTable t(dir.path());
  auto r = t.Acquire("BROKEN.DLL");
  EXPECT_EQ(r.outcome, PluginTable::Outcome::kLoadFailed);
  EXPECT_FALSE(r.error.empty());
  EXPECT_FALSE(t.Info(1, nullptr));
}

TEST(PluginTable, ABusyLibraryOutlivesTheTable) {
  Copies lib;
  PluginRef held;
  {
    PluginTable t(lib.dir.path());
    held = t.Acquire("P01.DLL").plugin;
  }
  // The table is gone, yet the held reference keeps the library mapped.
  ASSERT_TRUE(held->makePage);
  char out[LARK_PATH_BUF];
  std::string path = lib.dir / "page.htm";
  // makePage takes a writable buffer of LARK_PATH_BUF for the page path, so the path is copied
  // into one.
  std::snprintf(out, sizeof out, "%s", path.c_str());
  SERVERDATA sd{};
  // status.so answers the number after the first ".", here 1, and writes its page.
  char url[] = "$P01.1";
  EXPECT_EQ(held->makePage(&sd, url, out), 1) << "its code is still mapped";
}
