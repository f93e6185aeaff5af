// STATS.DAT's bytes: a file assembled by the test's own little-endian
// writer from 16 records whose fields all differ is what the module writes,
// reads back whole, and writes again unchanged; a restart hours later.
#include "stats/stat_file.h"

#include <gtest/gtest.h>

#include "stat_bytes.h"
#include "stat_start.h"

namespace lark::stats {
namespace {

using test::ImageFields;

using test::kStatStart;

// Record (kind, length) with every field its own value.
ImageFields Distinct(int kind, int length) {
  // idx runs 0 to 15, one per kind and length (kind 2 of length 3 is 14), so each count, sum and
  // bucket below differs between records and a record read at another's offset would show.
  const int idx = length * 4 + kind;
  // The start differs by idx milliseconds, so even the stored double is unique to each image.
  ImageFields s = test::StandardImage(kind, length, EncodeDateTime(2026, 3, 15, 10, 17, 33, 125 + idx));
  s.current = 10 + idx;
  s.valid = 5 + idx;
  // The third slot stays 0 because seriesCount is 2, yet the comparison still covers it.
  s.sums = {100 + idx, 150 + idx, 0};
  s.previous = {200 + idx, 250 + idx, 0};
  s.counts = {300 + idx, 350 + idx, 0};
  // Only the first 73 of the 145 bucket slots get values, matching bucketCount.
  for (int b = 0; b < 73; ++b) {
    s.buckets[0][b] = idx * 1000 + b;
    s.buckets[1][b] = idx * 1000 + 500 + b;
    // Only kinds 2 and 3 have sampleCounts, which StandardImage creates.
    if (s.sampleCounts) {
      (*s.sampleCounts)[0][b] = idx * 100 + b + 1;
      (*s.sampleCounts)[1][b] = idx * 100 + b + 7;
    }
  }
  return s;
}

void ExpectRecordIs(const TStatRec& rec, const ImageFields& s, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(rec.bucketSeconds, s.bucketSeconds);
  EXPECT_EQ(rec.bucketCount, s.bucketCount);
  EXPECT_EQ(rec.seriesCount, s.seriesCount);
  EXPECT_EQ(rec.KeepsCounts(), s.countsByte == 1);
  EXPECT_EQ(rec.start, s.start);
  EXPECT_EQ(rec.current, s.current);
  EXPECT_EQ(rec.valid, s.valid);
  EXPECT_EQ(rec.sums, s.sums);
  EXPECT_EQ(rec.previous, s.previous);
  EXPECT_EQ(rec.counts, s.counts);
  EXPECT_EQ(rec.buckets, s.buckets);
  // Sample counts are compared only where the record keeps them and the image carries them, so
  // kinds 0 and 1 skip this.
  if (rec.KeepsCounts() && s.sampleCounts) {
    EXPECT_EQ(*rec.sampleCounts, *s.sampleCounts);
  }
}

TEST(StatFile, GoldenBytesWrittenAndReadFieldByField) {
  // The reference bytes come from the test's own writer; the start of 0 is overwritten because the
  // edit replaces every image with Distinct.
  const std::vector<uint8_t> golden = test::FileOf(0, [](int kind, int length, ImageFields& s) { s = Distinct(kind, length); });
  ASSERT_EQ(golden.size(), kStatFileSize);
  // The image at kUsers of length 3, plus the size of an image with counts, must end exactly at
  // the file's end.
  ASSERT_EQ(test::ImageOffset(kUsers, 3) + kImageSizeCounts, kStatFileSize);

  StatRecords records;
  InitStatRecords(records, kStatStart);
  for (int kind = 0; kind < kStatKinds; ++kind)
    for (int length = 0; length < kStatLengths; ++length) {
      const ImageFields s = Distinct(kind, length);
      TStatRec& r = records[kind][length];
      r.start = s.start;
      r.current = s.current;
      r.valid = s.valid;
      r.sums = s.sums;
      r.previous = s.previous;
      r.counts = s.counts;
      r.buckets = s.buckets;
      if (s.sampleCounts) r.sampleCounts = *s.sampleCounts;
      // These are set nonzero so that the byte comparison shows they are not written and the
      // read-back shows them as 0.
      r.graphMax = 99;  // not stored
      r.tickCounter = 4;
    }
  const std::vector<uint8_t> written = WriteStatFile(records);
  ASSERT_EQ(written.size(), golden.size());
  // Each length spans 10700 bytes in the offset table, so i % 10700 and i / 10700 locate the first
  // differing byte.
  for (size_t i = 0; i < golden.size(); ++i)
    ASSERT_EQ(written[i], golden[i]) << "first difference at byte " << i << " (image offset "
                                     << i % 10700 << " of length " << i / 10700 << ")";

  StatRecords back;
  InitStatRecords(back, kStatStart);
  EXPECT_EQ(ReadStatFile(back, golden, kStatStart), 16);
  for (int kind = 0; kind < kStatKinds; ++kind)
    for (int length = 0; length < kStatLengths; ++length) {
      ExpectRecordIs(back[kind][length], Distinct(kind, length),
                     "kind " + std::to_string(kind) + " length " + std::to_string(length));
      EXPECT_EQ(back[kind][length].graphMax, 0);
      EXPECT_EQ(back[kind][length].tickCounter, 0);
    }
  EXPECT_EQ(WriteStatFile(back), golden) << "write, read and write again";
}

TEST(StatFile, RestartThreeHoursAfterTheLastSave) {
  StatRecords records;
  InitStatRecords(records, kStatStart);
  DateTime now = kStatStart;
  // Samples fall at minutes 0 to 59 after kStatStart, so now ends at minute 60.
  for (int k = 0; k < 60; ++k) {  // an hour of one hit a minute
    for (int length = 0; length < kStatLengths; ++length) {
      const int32_t hit[2] = {0, 1};
      AddStatSample(records[kHits][length], hit, now);
    }
    now = AddSecondsToTime(60, now);
  }
  const std::vector<uint8_t> saved = WriteStatFile(records);

  StatRecords later;
  const DateTime restart = AddSecondsToTime(3 * 3600, now);
  InitStatRecords(later, restart);
  ASSERT_EQ(ReadStatFile(later, saved, restart), 16);
  TStatRec& minute = later[kHits][0];
  TStatRec& twenty = later[kHits][1];
  // The sample of minute 59 is still in sums rather than in a closed bucket, so 59 buckets are
  // valid.
  EXPECT_EQ(minute.valid, 59);
  // The restart is 240 minutes after kStatStart, more than twice the 73-minute span, so advancing
  // resets the record to the restart.
  AdvanceStat(minute, restart);
  EXPECT_EQ(minute.start, restart) << "146 minutes behind: reset";
  EXPECT_EQ(minute.valid, 0);

  // For 20-minute buckets, 240 minutes is 12 buckets, so the start stays put, and the hour's 60
  // hits land 20 in each of buckets 0 to 2.
  AdvanceStat(twenty, restart);
  EXPECT_EQ(twenty.start, kStatStart);
  EXPECT_EQ(twenty.current, 12);  // 4 hours of 20 minutes
  EXPECT_EQ(twenty.valid, 12);
  EXPECT_EQ(twenty.buckets[1][0], 20);
  EXPECT_EQ(twenty.buckets[1][1], 20);
  EXPECT_EQ(twenty.buckets[1][2], 20);
  for (int b = 3; b < 12; ++b) EXPECT_EQ(twenty.buckets[1][b], 0) << "the gap, bucket " << b;
}

}  // namespace
}  // namespace lark::stats
