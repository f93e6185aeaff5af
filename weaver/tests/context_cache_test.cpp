// The engine's context cache: who gets a slot's array, and what the trim
// at give-back frees.
#include "weaver/context_cache.h"

#include <gtest/gtest.h>

#include <memory>

namespace lark::weaver {
namespace {

// Takes cid's array, fills levels 0..filled and gives it back at `deepest`.
int PageOn(ContextCache& cache, int cid, int filled, int deepest) {
  // Take hands out the slot's array only when the slot holds it and cid lies in 0..256, so a
  // failed take makes PageOn return -1 and never calls Give.
  ContextArray* a = cache.Take(cid);
  if (!a) return -1;
  // Levels 0..filled are inclusive, so filled 6 puts 7 contexts in place; a level that already
  // holds a context from an earlier page is kept, not replaced.
  for (int i = 0; i <= filled; ++i)
    if (!(*a)[static_cast<std::size_t>(i)]) (*a)[static_cast<std::size_t>(i)] = AllocContext("test");
  // Give applies the trim for `deepest` and the current statistics, so CachedCount read right
  // after it is what the trim left.
  cache.Give(cid, a, deepest);
  return cache.CachedCount(cid);
}

TEST(ContextCache, ASlotServesOnePageAtATimeAndOnlyIndexes0To256HaveOne) {
  auto cache = std::make_unique<ContextCache>();
  ContextArray* a = cache->Take(5);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(cache->Take(5), nullptr) << "a nested page on the same connection runs on a private array";
  EXPECT_NE(cache->Take(6), nullptr);
  EXPECT_NE(cache->Take(0), nullptr);
  EXPECT_NE(cache->Take(256), nullptr);
  EXPECT_EQ(cache->Take(257), nullptr);
  EXPECT_EQ(cache->Take(-1), nullptr);
  // An array that is not the slot's own leaves the slot marked as taken, which is why the next
  // Take(5) still fails; only giving back `a` makes it available again.
  ContextArray other{};
  cache->Give(5, &other, 0);
  EXPECT_EQ(cache->Take(5), nullptr) << "an array that is not the slot's gives nothing back";
  cache->Give(5, a, 0);
  EXPECT_EQ(cache->Take(5), a);
}

// With averageCid 1 and averageDepth 3 held still (countdown 50 never runs out in one page): a
// connection above 1 frees levels 0..deepest, so cid 9, deepest 4, filled 6 keeps 5 and 6 (2); any
// other frees from depth 4 up, so cid 1 filled 6 keeps 0..3 (4) and cid 1 filled 2 keeps all 3.
TEST(ContextCache, TrimFreesFromTheAverageDepthOrEverythingAboveTheAverageConnection) {
  struct Case {
    int cid, filled, deepest, kept;
  } cases[] = {
      {9, 6, 4, 2},  // above the average connection: 0..4 freed, 5 and 6 stay
      {1, 6, 6, 4},  // at it: levels 4..6 freed
      {1, 2, 2, 3},  // nothing above the average depth: all kept
      {0, 5, 5, 4},  // below it: 4 and 5 freed
      {2, 3, 3, 0},  // above it again: everything used goes
  };
  for (const Case& c : cases) {
    // A fresh cache for each case, so no page or statistic from an earlier case reaches the next.
    auto cache = std::make_unique<ContextCache>();
    ContextCache::Statistics st;
    st.countdown = 50;
    st.averageCid = 1;
    st.averageDepth = 3;
    cache->SetStats(st);
    EXPECT_EQ(PageOn(*cache, c.cid, c.filled, c.deepest), c.kept) << c.cid << " at " << c.deepest;
  }
}

// The first page takes its own cid and depth as the averages (7 and 2) and sets the countdown to
// 100; the trim then frees from depth 3, where page 7/2 has nothing, so 3 are kept.
TEST(ContextCache, TheFirstPageSetsTheAveragesAndEveryHundredthRecomputesThem) {
  auto cache = std::make_unique<ContextCache>();
  EXPECT_EQ(PageOn(*cache, 7, 2, 2), 3) << "the first page is the average: it frees from depth 2 + 1";
  ContextCache::Statistics st = cache->Stats();
  EXPECT_EQ(st.averageCid, 7);
  EXPECT_EQ(st.averageDepth, 2);
  EXPECT_EQ(st.countdown, 100);
  // Levels 0..2 are still cached from the first page and 3..4 are added; the trim frees from depth
  // 3 again, so 3 stay.
  EXPECT_EQ(PageOn(*cache, 7, 4, 4), 3);
  // The second page brought the countdown to 99; 98 more pages on cid 1 bring it to 1, and the
  // averages must stay unchanged.
  for (int i = 0; i < 98; ++i) PageOn(*cache, 1, 0, 0);
  st = cache->Stats();
  EXPECT_EQ(st.countdown, 1);
  EXPECT_EQ(st.averageCid, 7) << "not recomputed before the countdown ends";
  // The 101st page ends the countdown: pages 101, cidSum 7+7+99 = 113, averageCid 113/101 = 1 and
  // depth sum 6 gives averageDepth 6/101 = 0 in integer division, and the countdown starts again
  // at 100.
  PageOn(*cache, 1, 0, 0);
  st = cache->Stats();
  EXPECT_EQ(st.pages, 101);
  EXPECT_EQ(st.cidSum, 7 + 7 + 99);
  EXPECT_EQ(st.averageCid, (7 + 7 + 99) / 101);
  EXPECT_EQ(st.averageDepth, (2 + 4) / 101);
  EXPECT_EQ(st.countdown, 100);
}

// Averages cid 10 and depth 5: cid 2 is below the average, so the trim frees only from depth 6 and
// all 4 filled levels stay cached.
TEST(ContextCache, FreeAllLeavesSlotsInUse) {
  auto cache = std::make_unique<ContextCache>();
  ContextCache::Statistics st;
  st.countdown = 50;
  st.averageCid = 10;
  st.averageDepth = 5;
  cache->SetStats(st);
  EXPECT_EQ(PageOn(*cache, 2, 3, 3), 4);
  // Slot 3 stays taken through FreeAll, so its one context must survive while slot 2's cached
  // contexts are all freed.
  ContextArray* busy = cache->Take(3);
  (*busy)[0] = AllocContext("test");
  cache->FreeAll();
  EXPECT_EQ(cache->CachedCount(2), 0);
  EXPECT_EQ(cache->CachedCount(3), 1);
  // The taken array goes back to its slot before the cache is destroyed.
  cache->Give(3, busy, 0);
}

}  // namespace
}  // namespace lark::weaver
