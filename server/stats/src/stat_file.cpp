// STATS.DAT images: each field written and read as explicit little-endian
// bytes in the file's order, which is not the record's.
#include "stats/stat_file.h"

#include <bit>
#include <cmath>

#include "support/little_endian.h"

namespace lark::stats {
namespace {

// Start values that are real date-times: 31 December 1899 up to 1 January
// 10000 (excluded).
constexpr double kFirstStart = 1.0;
constexpr double kEndStart = 2958466.0;

// Stores the two's-complement bits of v as four little-endian bytes, so negative values survive
// the cast to uint32_t unchanged.
void PutI32(std::vector<uint8_t>& out, int32_t v) {
  uint8_t b[4];
  StoreLe32(b, static_cast<uint32_t>(v));
  out.insert(out.end(), b, b + 4);
}

// Stores the double's exact IEEE bit pattern, so NaN and infinities are written as they are and
// only ReadStat's range check catches them.
void PutDouble(std::vector<uint8_t>& out, double v) {
  uint8_t b[8];
  StoreLe64(b, std::bit_cast<uint64_t>(v));
  out.insert(out.end(), b, b + 8);
}

template <size_t N>
void PutAll(std::vector<uint8_t>& out, const std::array<int32_t, N>& values) {
  for (int32_t v : values) PutI32(out, v);
}

// Reads fields one after the other; the caller has checked the length.
class Fields {
 public:
  explicit Fields(std::span<const uint8_t> data) : data_(data) {}
  // at_ starts at 0 and each read moves it on by the field's size; no read compares against the
  // end of data_, so ReadStat checks the image length before reading.
  int32_t I32() {
    const auto v = static_cast<int32_t>(LoadLe32(data_.data() + at_));
    at_ += 4;
    return v;
  }
  uint8_t U8() { return data_[at_++]; }
  double Double() {
    const double v = std::bit_cast<double>(LoadLe64(data_.data() + at_));
    at_ += 8;
    return v;
  }
  template <size_t N>
  void All(std::array<int32_t, N>& values) {
    for (int32_t& v : values) v = I32();
  }

 private:
  std::span<const uint8_t> data_;
  size_t at_ = 0;
};

// Keeps only the used series and buckets (the rest reads as 0); false when
// a used place holds a negative number.
bool KeepUsed(const TStatRec& rec, StatGrid& grid) {
  // Unused places are zeroed even after a negative one has been found, so the whole grid is always
  // walked.
  bool sound = true;
  for (int s = 0; s < kMaxSeries; ++s)
    for (int b = 0; b < kMaxBuckets; ++b) {
      if (s >= rec.seriesCount || b >= rec.bucketCount)
        grid[s][b] = 0;
      else if (grid[s][b] < 0)
        sound = false;
    }
  return sound;
}

bool KeepUsed(const TStatRec& rec, std::array<int32_t, kMaxSeries>& values) {
  bool sound = true;
  for (int s = 0; s < kMaxSeries; ++s) {
    if (s >= rec.seriesCount)
      values[s] = 0;
    else if (values[s] < 0)
      sound = false;
  }
  return sound;
}

}  // namespace

void InitStatRecords(StatRecords& records, DateTime now) {
  for (int kind = 0; kind < kStatKinds; ++kind)
    for (int length = 0; length < kStatLengths; ++length)
      InitStat(records[kind][length], kStatBucketSeconds[length], kStatBuckets, kStatSeries, KeepsCounts(kind), now);
}

// Writes the fields in the file order given in the header, all 3 series and 145 buckets each time,
// and the sample counts only for an averaged record, giving 1805 or 3545 bytes.
void WriteStat(const TStatRec& rec, std::vector<uint8_t>& out) {
  PutI32(out, rec.bucketSeconds);
  PutI32(out, rec.bucketCount);
  PutI32(out, rec.seriesCount);
  out.push_back(rec.KeepsCounts() ? 1 : 0);
  PutDouble(out, rec.start);
  PutI32(out, rec.current);
  PutI32(out, rec.valid);
  PutAll(out, rec.sums);
  PutAll(out, rec.previous);
  PutAll(out, rec.counts);
  for (const auto& series : rec.buckets) PutAll(out, series);
  if (rec.sampleCounts)
    for (const auto& series : *rec.sampleCounts) PutAll(out, series);
}

ImageRead ReadStat(TStatRec& rec, std::span<const uint8_t> data, DateTime now, size_t& used) {
  // Resetting first means every result other than kLoaded leaves the record reset at now.
  ResetStat(rec, now);
  used = 0;
  if (data.size() < kImageHeaderSize) return ImageRead::kShort;
  Fields header(data);
  const int32_t bucketSeconds = header.I32();
  const int32_t bucketCount = header.I32();
  const int32_t seriesCount = header.I32();
  const uint8_t countsByte = header.U8();
  // A counts byte above 1 leaves the image length unknown, so used stays 0 and the caller cannot
  // step to the next image.
  if (countsByte > 1) return ImageRead::kDamaged;
  const size_t size = countsByte == 1 ? kImageSizeCounts : kImageSizeSums;
  if (data.size() < size) return ImageRead::kShort;
  // used is set before the settings check so that a whole but rejected image can still be stepped
  // over.
  used = size;
  if (bucketSeconds != rec.bucketSeconds || bucketCount != rec.bucketCount || seriesCount != rec.seriesCount ||
      (countsByte == 1) != rec.KeepsCounts())
    return ImageRead::kRejected;

  // Reading into a copy keeps rec reset unless every check passes; the copy also carries rec's
  // settings and its sample-count storage, which the header has just been shown to match.
  TStatRec image = rec;
  Fields f(data.subspan(kImageHeaderSize));
  image.start = f.Double();
  image.current = f.I32();
  image.valid = f.I32();
  f.All(image.sums);
  f.All(image.previous);
  f.All(image.counts);
  for (auto& series : image.buckets) f.All(series);
  if (image.sampleCounts)
    for (auto& series : *image.sampleCounts) f.All(series);

  bool sound = std::isfinite(image.start) && image.start >= kFirstStart && image.start < kEndStart &&
               image.current >= 0 && image.current <= image.bucketCount && image.valid >= 0 &&
               image.valid <= image.bucketCount;
  // KeepUsed stands before && so it runs, and zeroes the unused places, even when an earlier check
  // has already failed.
  sound = KeepUsed(image, image.sums) && sound;
  sound = KeepUsed(image, image.previous) && sound;
  sound = KeepUsed(image, image.counts) && sound;
  sound = KeepUsed(image, image.buckets) && sound;
  if (image.sampleCounts) sound = KeepUsed(image, *image.sampleCounts) && sound;
  if (!sound) return ImageRead::kRejected;
  rec = image;
  return ImageRead::kLoaded;
}

std::vector<uint8_t> WriteStatFile(const StatRecords& records) {
  std::vector<uint8_t> out;
  out.reserve(kStatFileSize);
  // Bucket length is the outer loop and kind the inner, the same order ReadStatFile walks: 16
  // images, 8 of 3545 bytes and 8 of 1805, 42 800 in all.
  for (int length = 0; length < kStatLengths; ++length)
    for (int kind = 0; kind < kStatKinds; ++kind) WriteStat(records[kind][length], out);
  return out;
}

int ReadStatFile(StatRecords& records, std::span<const uint8_t> data, DateTime now) {
  int loaded = 0;
  bool reading = true;
  for (int length = 0; length < kStatLengths; ++length)
    for (int kind = 0; kind < kStatKinds; ++kind) {
      TStatRec& rec = records[kind][length];
      // Once an image was damaged or short, every later record is only reset.
      if (!reading) {
        ResetStat(rec, now);
        continue;
      }
      size_t used = 0;
      switch (ReadStat(rec, data, now, used)) {
        case ImageRead::kLoaded: ++loaded; break;
        case ImageRead::kRejected: break;
        case ImageRead::kDamaged:
        case ImageRead::kShort: reading = false; break;
      }
      // used is 0 after a damaged or short image, and by then reading has stopped.
      data = data.subspan(used);
    }
  return loaded;
}

}  // namespace lark::stats
