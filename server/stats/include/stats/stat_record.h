// One statistics time series, TStatRec: the samples of fixed-length time
// buckets summed per series, the last bucket-count finished buckets kept
// (index 0 is the bucket that begins at start), the bucket being filled in
// sums and counts, and what the graph keeps with it (tick counter, graph
// maximum, changed and busy flags).
//
// Every operation takes "now" from its caller, so one reading of the clock
// serves several records and tests drive the time. Nothing here reads a
// file or draws.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "support/date_time.h"

namespace lark::stats {

inline constexpr int kMaxBuckets = 145;
inline constexpr int kMaxSeries = 3;

// [series][bucket]
using StatGrid = std::array<std::array<int32_t, kMaxBuckets>, kMaxSeries>;

struct TStatRec {
  int32_t bucketSeconds = 0;
  int32_t bucketCount = 0;                // at most kMaxBuckets
  int32_t seriesCount = 0;                // at most kMaxSeries
  StatGrid buckets{};                     // sum of each finished bucket
  std::optional<StatGrid> sampleCounts;   // samples of each finished bucket; averaged kinds only
  std::array<int32_t, kMaxSeries> previous{};  // value of the bucket finished last
  std::array<int32_t, kMaxSeries> sums{};      // the bucket being filled
  std::array<int32_t, kMaxSeries> counts{};    // samples in the bucket being filled
  DateTime start = 0;                     // when bucket 0 begins
  int32_t valid = 0;                      // finished buckets that hold data, 0..bucketCount
  int32_t tickCounter = 0;                // drawings since the scale last could shrink
  int32_t current = 0;                    // index of the bucket being filled
  double graphMax = 0;                    // top of the value axis
  bool changed = false;                   // a bucket above 0 was stored or moved since the last drawing
  bool busy = false;                      // the graph is drawing the record

  bool KeepsCounts() const noexcept { return sampleCounts.has_value(); }
};

// Stores the settings (bucket count cut to 145, series count to 3; neither
// below 0, bucket seconds at least 1), creates the sample counts when
// asked, then ResetStat.
void InitStat(TStatRec& rec, int32_t bucketSeconds, int32_t bucketCount, int32_t seriesCount, bool keepCounts,
              DateTime now);

// Empties the record and starts it at now (changed on, busy off).
void ResetStat(TStatRec& rec, DateTime now);

// AdvanceStat, then adds values[s] to the sum of each used series (and one
// to its count when counts are kept). Sums and counts stop at the largest
// 32-bit value. Missing values count as 0.
void AddStatSample(TStatRec& rec, std::span<const int32_t> values, DateTime now);

// Whole milliseconds since day 0 of a date-time, as the records' time
// arithmetic counts them.
int64_t StatMs(DateTime time);

// The times, in StatMs, at which AdvanceStat leaves the record as it is:
// those of the bucket being filled, while the record's start and current
// bucket stay as they were when the window was taken.
struct StatWindow {
  DateTime start = 0;
  int32_t current = -1;
  int64_t fromMs = 0;
  int64_t untilMs = 0;  // exclusive
};

// The same as AddStatSample(rec, values, now) for nowMs = StatMs(now), but
// without advancing (or reading the record's times) while now lies in
// `window`, which it takes anew whenever it advances. For a caller that
// samples a record many times within each of its buckets.
void AddStatSample(TStatRec& rec, std::span<const int32_t> values, DateTime now, int64_t nowMs, StatWindow& window);

// Brings the buckets up to now: resets a record that now lies before or
// more than twice its span after; otherwise closes the bucket being filled
// when now lies in a later one, shifting out the oldest buckets as needed.
// Does nothing while busy.
void AdvanceStat(TStatRec& rec, DateTime now);

// Drops the n oldest buckets (n at least the bucket count clears them all in
// one pass) and moves start on by n buckets. changed goes on when a value
// above 0 is overwritten.
void ShiftStat(TStatRec& rec, int64_t n);

// Whole seconds from the record's start to `time`: the difference's whole
// days taken as an unsigned 16-bit number times 86 400, plus the seconds of
// its time of day; computed in whole milliseconds, 0 for a time before start.
int64_t StatSeconds(const TStatRec& rec, DateTime time);

// StatSeconds divided by the bucket seconds.
int64_t StatBucketOf(const TStatRec& rec, DateTime time);

// The date-time that lies `seconds` after `time`, milliseconds kept.
DateTime AddSecondsToTime(int64_t seconds, DateTime time);

// What the graph shows of a finished bucket: its sum, or for a record that
// keeps sample counts its sum divided by a count other than 0.
double BucketValue(const TStatRec& rec, int series, int bucket);

}  // namespace lark::stats
