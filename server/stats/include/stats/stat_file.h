// The console's 16 statistics records and their file, STATS.DAT.
//
// Four kinds (Hits, Logins, Connections, Users) times four bucket lengths
// (1 Minute, 20 Minutes, 3 Hours, 1 Day); every record has 73 buckets and
// 2 series, and Connections and Users keep sample counts (averages).
//
// The file holds one image per record, for each bucket length in order the
// kinds in order, little-endian without padding:
//   0 bucket seconds (4)   4 bucket count (4)   8 series count (4)
//   12 counts byte: 1 when sample counts follow (1)
//   13 start, IEEE double (8)   21 current (4)   25 valid (4)
//   29 sums (3 x 4)   41 previous (3 x 4)   53 counts (3 x 4)
//   65 buckets, 3 x 145, series 0 first (1740)
//   1805 sample counts, 3 x 145, only when the counts byte is 1 (1740)
// so an image is 1805 or 3545 bytes and the file 42 800. The tick counter,
// graph maximum and flags are not stored.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "stats/stat_record.h"

namespace lark::stats {

enum StatKind : int { kHits = 0, kLogins = 1, kConnections = 2, kUsers = 3 };

inline constexpr int kStatKinds = 4;
inline constexpr int kStatLengths = 4;
inline constexpr std::array<int32_t, kStatLengths> kStatBucketSeconds = {60, 1200, 10800, 86400};
inline constexpr int32_t kStatBuckets = 73;
inline constexpr int32_t kStatSeries = 2;

inline constexpr size_t kImageHeaderSize = 13;
inline constexpr size_t kImageSizeSums = 1805;
inline constexpr size_t kImageSizeCounts = 3545;
inline constexpr size_t kStatFileSize = 42800;

// [kind][bucket length]
using StatRecords = std::array<std::array<TStatRec, kStatLengths>, kStatKinds>;

// Whether Connections and Users: the averaged kinds.
constexpr bool KeepsCounts(int kind) { return kind == kConnections || kind == kUsers; }

// InitStat of all 16 records at now.
void InitStatRecords(StatRecords& records, DateTime now);

// Appends one record's image.
void WriteStat(const TStatRec& rec, std::vector<uint8_t>& out);

// How reading one image ended.
enum class ImageRead {
  kLoaded,    // read and applied
  kRejected,  // whole, but its settings differ or a value is out of range: the record stays reset
  kDamaged,   // a counts byte other than 0 or 1: nothing after it can be trusted
  kShort,     // the data ends inside the image
};

// ResetStat, then reads the image at the front of `data` and applies it
// only when it is whole, has the record's settings and holds sound values
// (current and valid 0 to the bucket count, no negative sum, previous value,
// count, bucket or sample count, start a finite day number from 1 up to but
// excluding 2 958 466). The unused series and buckets read as 0. `used`
// receives the image's own length (0 when damaged or short), so reading can
// go on after a rejected image.
ImageRead ReadStat(TStatRec& rec, std::span<const uint8_t> data, DateTime now, size_t& used);

// The 16 images in file order.
std::vector<uint8_t> WriteStatFile(const StatRecords& records);

// Reads the images in file order into records made by InitStatRecords; a
// record whose image is missing, cut, rejected, or lies after a damaged one
// stays reset. Answers how many records were loaded.
int ReadStatFile(StatRecords& records, std::span<const uint8_t> data, DateTime now);

}  // namespace lark::stats
