// The statistics record's operations: samples, advancing, shifting and the
// time arithmetic in whole milliseconds.
#include "stats/stat_record.h"

#include <algorithm>
#include <limits>

namespace lark::stats {
namespace {

constexpr int64_t kMsPerDay = 86400000;

// Clamps to the int32_t range so sums and counts stop at the limit instead of wrapping.
int32_t Saturated(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Milliseconds since day 0 (values come from the clock or a checked file).
int64_t TotalMs(DateTime d) {
  // Days from SplitDateTime times 86 400 000 plus the milliseconds of the day.
  const DayAndMs t = SplitDateTime(d);
  return t.day * kMsPerDay + t.ms;
}

// Zeroes the used buckets (and sample counts) of every used series.
void ClearBuckets(TStatRec& rec) {
  // Only the first bucketCount places of the first seriesCount rows are zeroed; the rest are left
  // as they are.
  for (int s = 0; s < rec.seriesCount; ++s) {
    std::fill_n(rec.buckets[s].begin(), rec.bucketCount, 0);
    if (rec.sampleCounts) std::fill_n((*rec.sampleCounts)[s].begin(), rec.bucketCount, 0);
  }
}

bool AnyBucketAboveZero(const TStatRec& rec) {
  for (int s = 0; s < rec.seriesCount; ++s)
    for (int b = 0; b < rec.bucketCount; ++b)
      if (rec.buckets[s][b] > 0) return true;
  return false;
}

}  // namespace

void InitStat(TStatRec& rec, int32_t bucketSeconds, int32_t bucketCount, int32_t seriesCount, bool keepCounts,
              DateTime now) {
  // e.g. InitStat(rec, 0, 200, 5, ...) stores 1 second, 145 buckets and 3 series.
  rec.bucketSeconds = std::max(bucketSeconds, 1);
  rec.bucketCount = std::clamp(bucketCount, 0, kMaxBuckets);
  rec.seriesCount = std::clamp(seriesCount, 0, kMaxSeries);
  // The whole grid is zeroed here, while ResetStat clears only the used part; emplace()
  // value-initializes the sample counts to zeros.
  rec.buckets = {};
  if (keepCounts)
    rec.sampleCounts.emplace();
  else
    rec.sampleCounts.reset();
  ResetStat(rec, now);
}

void ResetStat(TStatRec& rec, DateTime now) {
  rec.start = now;
  rec.current = 0;
  rec.valid = 0;
  rec.tickCounter = 0;
  // A graphMax of 0 lets the next ComputeScale set the scale from the data afresh.
  rec.graphMax = 0;
  rec.changed = true;
  rec.busy = false;
  rec.sums = {};
  rec.previous = {};
  rec.counts = {};
  ClearBuckets(rec);
}

namespace {

// Adds a sample to the bucket being filled.
void AddToCurrent(TStatRec& rec, std::span<const int32_t> values) {
  for (int s = 0; s < rec.seriesCount; ++s) {
    // A missing value adds 0 to the sum but still one to the count, so it lowers an average.
    const int32_t v = static_cast<size_t>(s) < values.size() ? values[static_cast<size_t>(s)] : 0;
    rec.sums[s] = Saturated(int64_t{rec.sums[s]} + v);
    if (rec.sampleCounts) rec.counts[s] = Saturated(int64_t{rec.counts[s]} + 1);
  }
}

}  // namespace

void AddStatSample(TStatRec& rec, std::span<const int32_t> values, DateTime now) {
  AdvanceStat(rec, now);
  AddToCurrent(rec, values);
}

int64_t StatMs(DateTime time) { return TotalMs(time); }

void AddStatSample(TStatRec& rec, std::span<const int32_t> values, DateTime now, int64_t nowMs, StatWindow& window) {
  // Any change of start or current, by a shift, a reset or another advance, invalidates the
  // window, as does a time outside it.
  const bool inWindow = window.start == rec.start && window.current == rec.current && nowMs >= window.fromMs &&
                        nowMs < window.untilMs;
  if (!inWindow) {
    AdvanceStat(rec, now);
    // Bucket `current` holds the times whose StatSeconds lie within it:
    // within twice the span (where no reset happens), a time of that
    // bucket leaves AdvanceStat without a change.
    window.start = rec.start;
    window.current = rec.current;
    const int64_t bucketMs = int64_t{rec.bucketSeconds} * 1000;
    // e.g. 60-second buckets with current 5: from start + 300 000 ms up to start + 360 000 ms.
    window.fromMs = TotalMs(rec.start) + rec.current * bucketMs;
    // With no buckets or while busy the window is empty, so the next sample advances again.
    window.untilMs = rec.bucketCount > 0 && !rec.busy ? window.fromMs + bucketMs : window.fromMs;
  }
  AddToCurrent(rec, values);
}

void AdvanceStat(TStatRec& rec, DateTime now) {
  if (rec.busy) return;
  const int64_t nowMs = TotalMs(now);
  // For 73 one-minute buckets the span is 8 760 seconds; a now more than that after start, or
  // before start, resets the record.
  const int64_t span = 2 * int64_t{rec.bucketCount} * rec.bucketSeconds;
  if (nowMs < TotalMs(rec.start) || nowMs > TotalMs(AddSecondsToTime(span, rec.start))) {
    ResetStat(rec, now);
    return;
  }
  if (StatBucketOf(rec, now) == rec.current) return;
  // current can equal bucketCount after the previous advance; shifting by current - bucketCount +
  // 1 makes it the last index so that it can be closed.
  if (rec.current >= rec.bucketCount) {
    ShiftStat(rec, int64_t{rec.current} - rec.bucketCount + 1);
    rec.current = rec.bucketCount - 1;
  }
  if (rec.current >= 0) {
    for (int s = 0; s < rec.seriesCount; ++s) {
      // changed goes on when the closed bucket or the one closed before it is above 0.
      if (rec.sums[s] > 0 || rec.previous[s] > 0) rec.changed = true;
      rec.buckets[s][rec.current] = rec.sums[s];
      if (rec.sampleCounts) (*rec.sampleCounts)[s][rec.current] = rec.counts[s];
      rec.previous[s] = rec.sums[s];
      rec.sums[s] = 0;
      rec.counts[s] = 0;
    }
  }
  // Recomputed because the shift above may have moved start; last is the newest finished bucket,
  // and the shift keeps it below bucketCount.
  const int64_t last = StatBucketOf(rec, now) - 1;
  if (last >= rec.bucketCount) ShiftStat(rec, last - rec.bucketCount + 1);
  // Within twice the span, the bucket of now is at most bucketCount after
  // the shift.
  rec.current = static_cast<int32_t>(std::min<int64_t>(StatBucketOf(rec, now), rec.bucketCount));
  rec.valid = std::clamp(rec.current, 0, rec.bucketCount);
}

void ShiftStat(TStatRec& rec, int64_t n) {
  if (n <= 0) return;
  // changed goes on when any used bucket is above 0 before the shift, whether or not it is among
  // those dropped.
  if (AnyBucketAboveZero(rec)) rec.changed = true;
  if (n >= rec.bucketCount) {
    ClearBuckets(rec);
  } else {
    // keep buckets survive, moved to the front; the places from keep up to bucketCount are zeroed.
    const auto keep = static_cast<ptrdiff_t>(rec.bucketCount - n);
    auto shift = [&](std::array<int32_t, kMaxBuckets>& row) {
      std::copy(row.begin() + n, row.begin() + rec.bucketCount, row.begin());
      std::fill(row.begin() + keep, row.begin() + rec.bucketCount, 0);
    };
    for (int s = 0; s < rec.seriesCount; ++s) {
      shift(rec.buckets[s]);
      if (rec.sampleCounts) shift((*rec.sampleCounts)[s]);
    }
  }
  // start moves on by n buckets even when every bucket was cleared.
  rec.start = AddSecondsToTime(n * rec.bucketSeconds, rec.start);
}

int64_t StatSeconds(const TStatRec& rec, DateTime time) {
  const int64_t diff = TotalMs(time) - TotalMs(rec.start);
  if (diff < 0) return 0;
  // The day count wraps at 65 536 days, which then read as 0 days.
  const auto days = static_cast<uint16_t>(diff / kMsPerDay);
  // e.g. a difference of 1 day and 90 500 ms gives 86 400 + 90 = 86 490; the leftover milliseconds
  // are dropped.
  return int64_t{days} * 86400 + diff % kMsPerDay / 1000;
}

int64_t StatBucketOf(const TStatRec& rec, DateTime time) {
  // Bucket seconds of 0 or less give bucket 0; InitStat keeps them at least 1.
  return rec.bucketSeconds > 0 ? StatSeconds(rec, time) / rec.bucketSeconds : 0;
}

DateTime AddSecondsToTime(int64_t seconds, DateTime time) { return AddMilliseconds(time, seconds * 1000); }

double BucketValue(const TStatRec& rec, int series, int bucket) {
  const double sum = rec.buckets[series][bucket];
  if (rec.sampleCounts) {
    const int32_t count = (*rec.sampleCounts)[series][bucket];
    // A count of 0 leaves the plain sum instead of dividing.
    if (count != 0) return sum / count;
  }
  return sum;
}

}  // namespace lark::stats
