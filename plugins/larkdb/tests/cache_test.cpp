// The page cache through whole commands on the calling thread, with a
// clock of the test's own: hits and expiry, what is stored and what not,
// the request key against a forged CRC, the row limit, the sweeper, and
// stores and lookups of one key from several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "larkdb/cache_sweeper.h"
#include "larkdb/commands.h"
#include "larkdb/page_cache.h"
#include "larkdb/sql_slots.h"
#include "larkdb/view_tables.h"
#include "larkdb_fixture.h"
#include "pluginlib/day_number.h"
#include "pluginlib/local_clock.h"
#include "pluginlib/log.h"
#include "pluginlib/post_slots.h"

namespace lark::larkdb::test {
namespace {

// Every line the library logs during a test is collected here, and SetUp clears it.
std::vector<std::string> g_cacheLog;
void CaptureCacheLog(const char* line) { g_cacheLog.emplace_back(line); }

// All stores start at a fixed noon, and kToday is that day's number, to compare against EXPDATE.
constexpr plugin::LocalDateTime kNoon{2024, 5, 10, 12, 0, 0};
const std::int32_t kToday = static_cast<std::int32_t>(plugin::DayNumber(2024, 5, 10));

// Berlin's POP is bumped and printed by each run: a page from the cache
// shows an older number.
constexpr std::string_view kCounterPage = "<$HITCOUNT POP>[<$FIELD POP>]<$CACHE 3>\n";
// A "!query" request may be served from the cache; a plain query only stores, as
// APlainQueryStoresAndNeverReads shows.
constexpr std::string_view kCounterUrl = "$LARKDB.!query.hits.CITIES.Berlin";

struct CacheRow {
  std::uint32_t key1 = 0, key2 = 0;
  std::int32_t type = 0, dhtml = 0, expDate = 0, expTime = 0, expHits = 0, hits = 0;
  std::string data, reqKey;
};

class PageCache : public LarkdbTest {
 protected:
  void SetUp() override {
    // After a fatal failure in the base SetUp, the clock, log sink and template are not installed.
    LarkdbTest::SetUp();
    if (HasFatalFailure()) return;
    // The manual clock is installed before any run, so every stored expiry follows the test's
    // time.
    clock_.Set(kNoon);
    plugin::SetLocalClock(&clock_);
    g_cacheLog.clear();
    plugin::SetLogSink(&CaptureCacheLog);
    // The row limit is set high here, so only the row-limit test reaches it.
    SetCacheMaxRows(10000);
    WriteTemplate("LarkDB/hits.htm", kCounterPage);
  }
  void TearDown() override {
    // The log sink and clock are taken out again, so later tests use the real ones.
    plugin::SetLogSink(nullptr);
    plugin::SetLocalClock(nullptr);
    SetLibraryStopping(false);
    LarkdbTest::TearDown();
  }

  // The day defaults to 10, so At(12, 0, 10) is ten seconds after the first store.
  void At(int hour, int minute, int second, int day = 10) { clock_.Set({2024, 5, day, hour, minute, second}); }

  static std::vector<CacheRow> Rows() {
    std::vector<CacheRow> rows;
    // Every row of the cache table is read in the cursor's order.
    plugin::Cursor c(kCacheTable, true, kViewDatabase);
    EXPECT_EQ(c.OpenStatus(), dbe::kOk);
    auto integer = [&](std::string_view name) { return static_cast<std::int32_t>(c.GetFieldByName(name).integer()); };
    auto bytes = [&](std::string_view name) {
      const auto& b = c.GetFieldByName(name).bytes();
      return std::string(b.begin(), b.end());
    };
    while (c.Next() == dbe::kOk) {
      rows.push_back({static_cast<std::uint32_t>(integer("KEY1")), static_cast<std::uint32_t>(integer("KEY2")),
                      integer("TYPE"), integer("DHTML"), integer("EXPDATE"), integer("EXPTIME"),
                      integer("EXPHITS"), integer("HITS"), bytes("DATA"), bytes("REQKEY")});
    }
    return rows;
  }

  // The number a counter page printed.
  static std::string Counter(const std::string& page) {
    const auto open = page.find('['), close = page.find(']');
    // Without both brackets, the whole page is returned, so a failed run shows in the assertion
    // message.
    return open == std::string::npos || close == std::string::npos ? page : page.substr(open + 1, close - open - 1);
  }

  plugin::ManualLocalClock clock_;
};

TEST_F(PageCache, AHitsPageIsServedItsNumberOfTimesThenMadeAgain) {
  ASSERT_EQ(Run(kCounterUrl), 1);
  const std::string made = Counter(output_);
  // The first run bumps POP once and prints the new value, and that page is stored.
  EXPECT_EQ(made, "3600001");
  for (int hit = 1; hit <= 3; ++hit) {
    sd_.NoTemplate = 0;
    // Run gives 200 for a page served from the cache and 1 for a page made by running the
    // template.
    EXPECT_EQ(Run(kCounterUrl), 200) << hit;
    EXPECT_EQ(Counter(output_), made) << hit;
    EXPECT_EQ(sd_.NoTemplate, 1) << "DHTML gives back the flag the run left";
    ASSERT_EQ(Rows().size(), 1u);
    // Each serve adds one to HITS, so the row's count follows the loop.
    EXPECT_EQ(Rows()[0].hits, hit);
  }
  // After three serves, reaching the EXPHITS of 3, the next request makes the page again and the
  // stored row starts from HITS 0.
  EXPECT_EQ(Run(kCounterUrl), 1);
  EXPECT_EQ(Counter(output_), "3600002");
  const std::vector<CacheRow> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  // "$CACHE 3" stores a hits-limited row (type 5) that also expires 30 days after the store.
  EXPECT_EQ(rows[0].type, 5);
  EXPECT_EQ(rows[0].expHits, 3);
  EXPECT_EQ(rows[0].hits, 0);
  EXPECT_EQ(rows[0].expDate, kToday + 30);
  EXPECT_EQ(rows[0].dhtml, 1);
  EXPECT_EQ(rows[0].data, output_);
  EXPECT_EQ(rows[0].key1, Parse(kCounterUrl).cacheKey);
}

TEST_F(PageCache, ExpiryOfEachUnitCarriesIntoDays) {
  struct Case {
    const char* cache;
    plugin::LocalDateTime storedAt;
    std::int32_t type, days, seconds;
  } const kCases[] = {
      {"90 min", {2024, 5, 10, 23, 0, 0}, 2, 1, 1800},
      {"2 day", {2024, 5, 10, 23, 0, 0}, 4, 2, 82800},
      {"30 sec", {2024, 5, 10, 12, 0, 0}, 1, 0, 43230},
      {"25 hours", {2024, 5, 10, 0, 0, 5}, 3, 1, 3605},
      {"86400 sec", {2024, 5, 10, 0, 0, 0}, 1, 1, 0},
  };
  for (const Case& c : kCases) {
    clock_.Set(c.storedAt);
    WriteTemplate("LarkDB/timed.htm", std::string("TIMED ") + c.cache + "<$CACHE " + c.cache + ">\n");
    EXPECT_EQ(Run("$LARKDB.query.timed.CITIES"), 1) << c.cache;
    const std::vector<CacheRow> rows = Rows();
    // Rows from earlier cases stay, so each case's row is found by its own page text.
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const CacheRow& r) { return r.data == output_; });
    ASSERT_NE(row, rows.end()) << c.cache;
    EXPECT_EQ(row->expDate, kToday + c.days) << c.cache;
    EXPECT_EQ(row->expTime, c.seconds) << c.cache;
    EXPECT_EQ(row->type, c.type) << c.cache;
  }
}

TEST_F(PageCache, ARowPastItsDateOrOfAnOlderTemplateMisses) {
  WriteTemplate("LarkDB/hits.htm", "<$HITCOUNT POP>[<$FIELD POP>]<$CACHE 10 sec>\n");
  ASSERT_EQ(Run(kCounterUrl), 1);
  // Stored at 12:00:00 with 10 sec, the row is still live at 12:00:10 and misses at 12:00:11, when
  // the new row gets 43211 + 10 = 43221.
  At(12, 0, 10);
  EXPECT_EQ(Run(kCounterUrl), 200) << "still live in its last second";
  EXPECT_EQ(Counter(output_), "3600001");
  At(12, 0, 11);
  EXPECT_EQ(Run(kCounterUrl), 1);
  EXPECT_EQ(Counter(output_), "3600002");
  ASSERT_EQ(Rows().size(), 1u) << "the store replaced the expired row";
  EXPECT_EQ(Rows()[0].expTime, 43221);

  // A new modification time: a new KEY2, and the old row stays.
  const std::string path = Root() + "/LarkDB/hits.htm";
  // Moving the template's modification time gives a new KEY2, so a second row is stored and the
  // next request is served from it.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
  EXPECT_EQ(Run(kCounterUrl), 1);
  EXPECT_EQ(Counter(output_), "3600003");
  EXPECT_EQ(Rows().size(), 2u);
  EXPECT_EQ(Run(kCounterUrl), 200);
  EXPECT_EQ(Counter(output_), "3600003");

  // The next day, before the stored second.
  At(0, 0, 0, 11);
  EXPECT_EQ(Run(kCounterUrl), 1);
  EXPECT_EQ(Counter(output_), "3600004");
}

TEST_F(PageCache, APlainQueryStoresAndNeverReads) {
  const std::string plain = "$LARKDB.query.hits.CITIES.Berlin";
  EXPECT_EQ(Run(plain), 1);
  EXPECT_EQ(Counter(output_), "3600001");
  EXPECT_EQ(Run(plain), 1);
  EXPECT_EQ(Counter(output_), "3600002");
  const std::vector<CacheRow> rows = Rows();
  // A plain query stores on every run, replacing its row, and never reads it.
  ASSERT_EQ(rows.size(), 1u) << "the second store replaced the first";
  EXPECT_EQ(rows[0].data, output_);
  EXPECT_EQ(Run(kCounterUrl), 200) << "a !query of the same request reads it";
  EXPECT_EQ(Counter(output_), "3600002");
}

TEST_F(PageCache, EmptyAbortedAndFailedPagesAreNotKept) {
  // An empty page, a page whose $SQL failed and a run with the connection aborted are each left
  // unstored.
  WriteTemplate("LarkDB/empty.htm", "<$CACHE 3>");
  EXPECT_EQ(Run("$LARKDB.!query.empty.CITIES"), 1);
  EXPECT_EQ(output_, "");
  WriteTemplate("LarkDB/failed.htm", "<$SQL N SELECT NOSUCH FROM NOWHERE>failed<$CACHE 3>\n");
  EXPECT_EQ(Run("$LARKDB.!query.failed.CITIES"), 1);
  sd_.Abort = 1;
  Run(kCounterUrl);
  sd_.Abort = 0;
  EXPECT_TRUE(Rows().empty());

  // A connection aborted while its page runs, after $CACHE: the test
  // library's "holdfile" waits until it sees the abort.
  std::filesystem::copy_file(std::string(WEAVER_TEST_LIBS) + "/testlib.so", Root() + "/testlib.so");
  const std::string marker = Root() + "/temp/held";
  WriteTemplate("LarkDB/held.htm", "kept<$CACHE 3> <$TESTLIB.holdfile " + marker + ">\n");
  // The aborter waits up to ten seconds for the test library's ".waiting" marker, then aborts the
  // connection while the page is still running.
  std::thread aborter([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!lark::test::FileExists(marker + ".waiting") && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    SdSetAbort(&sd_, 1);
  });
  EXPECT_EQ(Run("$LARKDB.!query.held.CITIES"), 1);
  aborter.join();
  sd_.Abort = 0;
  // The page's output still begins with "kept" even though it is not stored.
  EXPECT_EQ(output_.substr(0, 4), "kept");
  EXPECT_TRUE(lark::test::FileExists(marker + ".aborted")) << "the abort came while the page ran";
  EXPECT_TRUE(Rows().empty());
}

TEST_F(PageCache, APostedQueryHitsOnlyWithTheSameForm) {
  WriteTemplate("LarkDB/form.htm", "<$HITCOUNT POP>[<$FIELD POP>] <$FORMFIELD T><$CACHE 9>\n");
  const std::string url = "$LARKDB.!query.form.CITIES.Berlin";
  // Each post frees slot 7 first, then posts the body and runs the request with that slot.
  auto post = [&](std::string_view body) {
    plugin::FreePost(7);
    Post(7, url, body);
    return Run(url, 7);
  };
  EXPECT_EQ(post("T=one&U=1"), 1);
  EXPECT_EQ(Counter(output_), "3600001");
  EXPECT_EQ(post("T=one&U=1"), 200);
  EXPECT_EQ(Counter(output_), "3600001");
  EXPECT_EQ(post("T=two&U=1"), 1);
  EXPECT_EQ(Counter(output_), "3600002");
  EXPECT_EQ(post("U=1&T=one"), 1) << "fields in another order are another request";
  EXPECT_EQ(Run(url), 1) << "and so is the request without a form";
  // Two orders of the same fields, another value and no form at all give four request keys and
  // four rows.
  EXPECT_EQ(Rows().size(), 4u);
}

TEST_F(PageCache, AForgedKeyNeitherReadsNorCountsAnotherPage) {
  WriteTemplate("LarkDB/list.htm", "LIST view=[<$VIEW>] p1=[<$PARAM 1>]<$CACHE 5>\n");
  const std::string real = "$LARKDB.query.list.CITIES.Paris";
  const std::string forged = "$LARKDB.!query.list.CITYNAME.X~17~61~8c~a7";
  // The forged request is chosen so that its cacheKey equals the stored row's KEY1, which the test
  // asserts before relying on it.
  ASSERT_EQ(Parse(forged).cacheKey, 0xAD6AB81Bu);
  ASSERT_EQ(Run(real), 1);
  const std::string page = output_;
  std::vector<CacheRow> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].key1, 0xAD6AB81Bu) << "read back from its signed value";
  // The row also keeps the full request key, which is what tells the two requests apart.
  EXPECT_EQ(rows[0].reqKey, RequestKey(Parse(real), nullptr));

  // The lookup alone, the next day: the row is left exactly as it was.
  At(9, 0, 0, 11);
  RequestType& r = Parse(forged);
  int noTemplate = 0;
  const std::string out = Root() + "/temp/forged.htm";
  // Matching KEY1 and KEY2 with a different request key misses, writes no output file, and leaves
  // HITS and the expiry untouched.
  EXPECT_FALSE(CacheLookup(RequestKey(r, nullptr), r.cacheKey, rows[0].key2, &noTemplate, out.c_str()));
  EXPECT_FALSE(lark::test::FileExists(out));
  const std::vector<CacheRow> after = Rows();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].hits, 0);
  EXPECT_EQ(after[0].expDate, kToday + 30);

  // The whole command makes its own page.
  EXPECT_EQ(Run(forged), 1);
  // The forged request runs its own template and shows its own view name.
  EXPECT_NE(output_, page);
  EXPECT_NE(output_.find("view=[CITYNAME]"), std::string::npos) << output_;
}

TEST_F(PageCache, TheRowLimitRefusesNewRowsButReplacesKeptOnes) {
  // With a limit of 3, the five cities store only three rows, but every page is still sent.
  SetCacheMaxRows(3);
  for (const char* city : {"Berlin", "Bonn", "Cork", "Dublin", "Galway"}) {
    EXPECT_EQ(Run(std::string("$LARKDB.query.hits.CITIES.") + city), 1) << city;
    EXPECT_NE(output_.find('['), std::string::npos) << "the page is still sent";
  }
  EXPECT_EQ(Rows().size(), 3u);
  ASSERT_EQ(g_cacheLog.size(), 1u) << "one line until a store succeeds again";
  EXPECT_NE(g_cacheLog[0].find("CacheMaxRows"), std::string::npos) << g_cacheLog[0];

  // A row already kept is replaced even at the limit, and the next refusal after that good store
  // is logged again.
  EXPECT_EQ(Run("$LARKDB.query.hits.CITIES.Berlin"), 1);
  EXPECT_EQ(Counter(output_), "3600002");
  std::vector<CacheRow> rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const CacheRow& row) { return row.data == output_; }));
  EXPECT_EQ(Run("$LARKDB.query.hits.CITIES.Dublin"), 1);
  EXPECT_EQ(g_cacheLog.size(), 2u) << "logged again after the good store";
}

TEST_F(PageCache, TheSweeperDeletesExpiredRowsOnly) {
  WriteTemplate("LarkDB/timed.htm", "<$CACHE 1 min>[<$PARAM 1>]\n");
  // Row a, stored at 12:00:00 for one minute, expires at 12:01:00; row b expires at 12:01:30; the
  // hits row lives 30 days, so at 12:01:10 only a is due.
  EXPECT_EQ(Run("$LARKDB.query.timed.CITIES.a"), 1);
  At(12, 0, 30);
  EXPECT_EQ(Run("$LARKDB.query.timed.CITIES.b"), 1);
  EXPECT_EQ(Run(kCounterUrl), 1) << "a hits row lives 30 days";
  At(12, 1, 10);
  {
    plugin::Cursor sweeper(kCacheTable, false, kViewDatabase);
    ASSERT_EQ(sweeper.OpenStatus(), dbe::kOk);
    int deleted = 0;
    // Six steps are more than the three rows, and exactly one deletion is expected.
    for (int step = 0; step < 6; ++step) deleted += SweepOneRow(sweeper) ? 1 : 0;
    EXPECT_EQ(deleted, 1);
  }
  std::vector<CacheRow> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  for (const CacheRow& row : rows) EXPECT_EQ(row.data.find("[a]"), std::string::npos);
}

TEST_F(PageCache, TheSweeperThreadSweepsAndStopsAtOnce) {
  WriteTemplate("LarkDB/timed.htm", "<$CACHE 1 sec>gone\n");
  EXPECT_EQ(Run("$LARKDB.query.timed.CITIES"), 1);
  At(13, 0, 0);
  SetLibraryStopping(false);
  const SweeperTuning kept = SweeperSettings();
  // The 5 ms tick is set only around StartCacheSweeper, and the old settings are put back right
  // after the start.
  SweeperSettings().tick = std::chrono::milliseconds(5);
  StartCacheSweeper();
  SweeperSettings() = kept;
  EXPECT_TRUE(CacheSweeperRunning());
  // The test waits up to ten seconds for the sweeper to remove the expired row.
  for (int i = 0; i < 2000 && !Rows().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(Rows().empty());
  StopCacheSweeper();
  EXPECT_FALSE(CacheSweeperRunning());

  // Asleep for a whole second tick: the stop wakes it.
  SetLibraryStopping(false);
  StartCacheSweeper();
  // The restored tick is a whole second, so stopping within three seconds shows that the stop
  // wakes the sleeping thread.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto before = std::chrono::steady_clock::now();
  StopCacheSweeper();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
  EXPECT_FALSE(CacheSweeperRunning());
}

TEST_F(PageCache, StoresAndLookupsOfOneKeyFromManyThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  // All threads share one request key with KEY1 77 and KEY2 88: even threads store their own page,
  // odd threads look it up.
  const std::string key = "1;2;4:page4:VIEW";
  std::atomic<int> served{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread holds a session slot of its own for its stores and lookups.
      plugin::ScopedSessionSlot session(1);
      ASSERT_TRUE(session);
      const std::string page = Root() + "/temp/page" + std::to_string(t) + ".htm";
      const std::string out = Root() + "/temp/out" + std::to_string(t) + ".htm";
      lark::test::WriteFile(page, "page of thread " + std::to_string(t) + "\n");
      for (int round = 0; round < kRounds; ++round) {
        if (t % 2 == 0) {
          CacheStore(key, 77, 88, 2, 5, 0, page.c_str());
        } else {
          int noTemplate = -1;
          if (CacheLookup(key, 77, 88, &noTemplate, out.c_str())) {
            ++served;
            const std::string got = lark::test::ReadFile(out);
            // Whatever a lookup serves must be one storing thread's whole page, never a mix.
            EXPECT_EQ(got.rfind("page of thread ", 0), 0u) << got;
            EXPECT_EQ(noTemplate, 0);
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const std::vector<CacheRow> rows = Rows();
  // However the stores interleave, one key leaves exactly one row.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].key1, 77u);
  EXPECT_EQ(rows[0].reqKey, key);
}

}  // namespace
}  // namespace lark::larkdb::test
