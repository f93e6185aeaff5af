// The statistics record on a driven date-time: filling buckets, the
// boundary after a full record, gaps, resets, shifts, the time arithmetic
// at bucket edges and saturated sums.
#include "stats/stat_record.h"

#include <gtest/gtest.h>

#include <limits>

#include "stat_start.h"
#include "stats/date_time_source.h"
#include "stats/stat_file.h"

namespace lark::stats {
namespace {

using test::kStatStart;

class StatRecord : public ::testing::Test {
 protected:
  // A 1 Minute record of 73 buckets and 2 series started at kStatStart.
  void Make(bool keepCounts) {
    clock.Set(kStatStart);
    InitStat(rec, 60, 73, 2, keepCounts, clock.Now());
  }
  void Sample(int32_t s0, int32_t s1) {
    const int32_t values[2] = {s0, s1};
    AddStatSample(rec, values, clock.Now());
  }
  // One sample per minute, with the value minute + 1, for `minutes` minutes.
  void OnePerMinute(int minutes) {
    for (int m = 0; m < minutes; ++m) {
      Sample(0, m + 1);
      clock.AdvanceMs(60000);
    }
  }

  ManualDateTime clock;
  TStatRec rec;
};

TEST_F(StatRecord, TenMinutesOfSamplesEvery500ms) {
  Make(true);
  for (int k = 0; k <= 1200; ++k) {  // 0 s to 600 s inclusive
    Sample(0, 3);
    clock.AdvanceMs(500);
  }
  EXPECT_EQ(rec.current, 10);
  EXPECT_EQ(rec.valid, 10);
  for (int b = 0; b < 10; ++b) {
    EXPECT_EQ((*rec.sampleCounts)[1][b], 120) << b;
    EXPECT_EQ(rec.buckets[1][b], 360) << b;
    EXPECT_EQ(rec.buckets[0][b], 0) << b;
    EXPECT_DOUBLE_EQ(BucketValue(rec, 1, b), 3.0);
  }
  EXPECT_EQ(rec.buckets[1][10], 0) << "the bucket being filled is in sums";
  EXPECT_EQ(rec.sums[1], 3);
  EXPECT_EQ(rec.counts[1], 1);
  EXPECT_EQ(rec.start, kStatStart);
}

TEST_F(StatRecord, BoundaryAfterAFullRecordDropsTheOldestBucket) {
  Make(false);
  OnePerMinute(74);  // buckets 0..72 hold 1..73; minute 73 is being filled
  ASSERT_EQ(rec.current, 73);
  ASSERT_EQ(rec.valid, 73);
  ASSERT_EQ(rec.buckets[1][72], 73);
  Sample(0, 75);  // minute 74
  EXPECT_EQ(rec.valid, 73);
  EXPECT_EQ(rec.current, 73);
  EXPECT_EQ(rec.start, EncodeDateTime(2026, 3, 15, 10, 1, 0)) << "one bucket on, exactly";
  EXPECT_EQ(rec.buckets[1][0], 2);
  EXPECT_EQ(rec.buckets[1][71], 73);
  EXPECT_EQ(rec.buckets[1][72], 74);
  EXPECT_EQ(rec.sums[1], 75);
}

TEST_F(StatRecord, MinutesWithoutSamplesStayEmpty) {
  Make(false);
  clock.AdvanceMs(30000);
  OnePerMinute(3);  // samples at 0:30, 1:30, 2:30
  clock.AdvanceMs(4 * 60000);  // next sample at 7:30, 5 minutes after the last
  Sample(0, 9);
  EXPECT_EQ(rec.current, 7);
  EXPECT_EQ(rec.valid, 7);
  EXPECT_EQ(rec.buckets[1][2], 3) << "stored at its own index";
  for (int b = 3; b < 7; ++b) EXPECT_EQ(rec.buckets[1][b], 0) << b;
  EXPECT_EQ(rec.previous[1], 3) << "the gap closes no bucket of its own";
}

TEST_F(StatRecord, ClockSetBackBeforeStartResets) {
  Make(false);
  OnePerMinute(5);
  rec.changed = false;
  clock.Set(EncodeDateTime(2026, 3, 15, 9, 59, 59, 999));
  AdvanceStat(rec, clock.Now());
  EXPECT_EQ(rec.start, clock.Now());
  EXPECT_EQ(rec.current, 0);
  EXPECT_EQ(rec.valid, 0);
  EXPECT_EQ(rec.buckets[1][0], 0);
  EXPECT_TRUE(rec.changed);
}

TEST_F(StatRecord, ARecordMoreThanTwiceItsSpanBehindResets) {
  Make(false);
  OnePerMinute(3);
  clock.Set(AddSecondsToTime(2 * 73 * 60, kStatStart));
  AdvanceStat(rec, clock.Now());
  EXPECT_EQ(rec.start, AddSecondsToTime(73 * 60, kStatStart)) << "exactly twice the span: shifted, not reset";
  EXPECT_EQ(rec.current, 73);
  EXPECT_EQ(rec.buckets[1][2], 0);

  Make(false);
  OnePerMinute(3);
  clock.Set(AddMilliseconds(AddSecondsToTime(2 * 73 * 60, kStatStart), 1));
  AdvanceStat(rec, clock.Now());
  EXPECT_EQ(rec.start, clock.Now());
  EXPECT_EQ(rec.current, 0);
}

TEST_F(StatRecord, FullRecordWithTheClockBackInItsFirstBucket) {
  Make(false);
  OnePerMinute(74);
  ASSERT_EQ(rec.current, 73);
  clock.Set(AddSecondsToTime(30, kStatStart));
  AdvanceStat(rec, clock.Now());
  EXPECT_EQ(rec.current, 0);
  EXPECT_EQ(rec.valid, 0);
  EXPECT_EQ(rec.start, AddSecondsToTime(60, kStatStart));
  AdvanceStat(rec, clock.Now());
  EXPECT_EQ(rec.start, clock.Now()) << "now lies before the new start: reset";
  EXPECT_EQ(rec.buckets[1][5], 0);
}

TEST_F(StatRecord, ShiftByMoreThanTheBucketCountClearsInOnePass) {
  Make(true);
  OnePerMinute(20);
  rec.changed = false;
  ShiftStat(rec, 1000000000);
  for (int b = 0; b < 73; ++b) {
    EXPECT_EQ(rec.buckets[1][b], 0);
    EXPECT_EQ((*rec.sampleCounts)[1][b], 0);
  }
  EXPECT_TRUE(rec.changed);
  EXPECT_EQ(rec.start, AddSecondsToTime(int64_t{1000000000} * 60, kStatStart));
}

TEST_F(StatRecord, ShiftMovesBucketsAndSampleCounts) {
  Make(true);
  OnePerMinute(6);  // buckets 0..4 hold 1..5, one sample each
  ShiftStat(rec, 2);
  EXPECT_EQ(rec.buckets[1][0], 3);
  EXPECT_EQ(rec.buckets[1][2], 5);
  EXPECT_EQ(rec.buckets[1][3], 0);
  EXPECT_EQ((*rec.sampleCounts)[1][2], 1);
  EXPECT_EQ((*rec.sampleCounts)[1][3], 0);
  EXPECT_EQ(rec.start, EncodeDateTime(2026, 3, 15, 10, 2, 0));
}

TEST_F(StatRecord, ChangedOnlyWhenABucketAboveZeroIsStoredOrFollowsOne) {
  Make(false);
  rec.changed = false;
  clock.AdvanceMs(60000);
  AdvanceStat(rec, clock.Now());
  EXPECT_FALSE(rec.changed) << "a bucket of 0 after a bucket of 0";
  Sample(1, 1);
  clock.AdvanceMs(60000);
  AdvanceStat(rec, clock.Now());
  EXPECT_TRUE(rec.changed) << "a bucket holding a value";
  rec.changed = false;
  clock.AdvanceMs(60000);
  AdvanceStat(rec, clock.Now());
  EXPECT_TRUE(rec.changed) << "a bucket of 0 after one that held a value";
  rec.changed = false;
  clock.AdvanceMs(1000);
  AdvanceStat(rec, clock.Now());
  EXPECT_FALSE(rec.changed) << "no bucket closed";
}

TEST_F(StatRecord, BucketEdgesInWholeMilliseconds) {
  Make(false);
  struct Case {
    int64_t afterMs;
    int64_t seconds;
  } cases[] = {{59999, 59}, {60000, 60}, {86400000 + 1500, 86401}, {-1, 0}, {-86400000, 0}};
  for (const Case& c : cases) {
    const DateTime t = AddMilliseconds(kStatStart, c.afterMs);
    EXPECT_EQ(StatSeconds(rec, t), c.seconds) << c.afterMs;
  }
  EXPECT_EQ(StatBucketOf(rec, AddMilliseconds(kStatStart, 59999)), 0);
  EXPECT_EQ(StatBucketOf(rec, AddMilliseconds(kStatStart, 60000)), 1);
  // 65 536 days and 2 seconds: the day count is taken as 16 bits.
  EXPECT_EQ(StatSeconds(rec, AddSecondsToTime(int64_t{65536} * 86400 + 2, kStatStart)), 2);
  // Carries keep the milliseconds of the time.
  EXPECT_EQ(AddSecondsToTime(86400 + 3661, EncodeDateTime(2026, 12, 31, 22, 59, 0, 250)),
            EncodeDateTime(2027, 1, 2, 0, 0, 1, 250));
}

TEST_F(StatRecord, SumsAndCountsStopAtTheLargest32BitValue) {
  Make(true);
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  Sample(kMax, kMax - 1);
  Sample(kMax, 5);
  EXPECT_EQ(rec.sums[0], kMax);
  EXPECT_EQ(rec.sums[1], kMax);
  rec.counts[1] = kMax;
  Sample(0, 0);
  EXPECT_EQ(rec.counts[1], kMax);
}

TEST_F(StatRecord, NothingMovesWhileBusy) {
  Make(false);
  Sample(0, 4);
  rec.busy = true;
  clock.AdvanceMs(120000);
  AdvanceStat(rec, clock.Now());
  EXPECT_EQ(rec.current, 0);
  EXPECT_EQ(rec.sums[1], 4);
}

}  // namespace
}  // namespace lark::stats

namespace lark::stats {
namespace {

void ExpectSameRecord(const TStatRec& a, const TStatRec& b, int step) {
  EXPECT_EQ(a.buckets, b.buckets) << step;
  EXPECT_EQ(a.sums, b.sums) << step;
  EXPECT_EQ(a.previous, b.previous) << step;
  EXPECT_EQ(a.start, b.start) << step;
  EXPECT_EQ(a.current, b.current) << step;
  EXPECT_EQ(a.valid, b.valid) << step;
  EXPECT_EQ(a.changed, b.changed) << step;
}

// The hits of every request go through a kept window; a record fed so must
// equal one fed sample by sample: across bucket edges (to the millisecond),
// long gaps (shifts and the reset after twice the span), a clock set back,
// a graph that advances the record in between, and a busy record.
TEST(StatWindow, SamplesThroughTheWindowEqualPlainSamples) {
  for (int length = 0; length < kStatLengths; ++length) {
    const int32_t seconds = kStatBucketSeconds[static_cast<size_t>(length)];
    TStatRec plain, windowed;
    InitStat(plain, seconds, 73, 2, false, test::kStatStart);
    InitStat(windowed, seconds, 73, 2, false, test::kStatStart);
    StatWindow window;
    const int64_t bucketMs = int64_t{seconds} * 1000;
    // Steps in milliseconds from the last sample; 0 stays put.
    const int64_t steps[] = {0, 1, 999, bucketMs - 1001, 1, 0, 1, bucketMs - 2, 1, 3 * bucketMs, 7,
                             -5000, 12, bucketMs / 2, 40 * bucketMs, 1, 150 * bucketMs, 3, -bucketMs * 200,
                             bucketMs, 2, 0};
    DateTime now = test::kStatStart;
    int step = 0;
    for (int64_t ms : steps) {
      now = AddMilliseconds(now, ms);
      for (int hits = 0; hits < 3; ++hits) {
        const int32_t values[2] = {hits == 1 ? 1 : 0, 1};
        AddStatSample(plain, values, now);
        AddStatSample(windowed, values, now, StatMs(now), window);
      }
      ExpectSameRecord(plain, windowed, step);
      if (step % 4 == 3) {
        // The graph's timer advances the record it shows.
        const DateTime later = AddMilliseconds(now, bucketMs + 1);
        AdvanceStat(plain, later);
        AdvanceStat(windowed, later);
        now = later;
      }
      if (step == 6) plain.busy = windowed.busy = true;
      if (step == 8) plain.busy = windowed.busy = false;
      ++step;
    }
    ExpectSameRecord(plain, windowed, step);
  }
}

}  // namespace
}  // namespace lark::stats
