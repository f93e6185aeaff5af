// STATS.DAT images assembled byte by byte for tests, independently of the
// module's writer: the fields of each image appended one by one in the
// file's order with shifts (never a copied structure).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace lark::test {

struct ImageFields {
  int32_t bucketSeconds = 60;
  int32_t bucketCount = 73;
  int32_t seriesCount = 2;
  uint8_t countsByte = 0;
  double start = 0;
  int32_t current = 0;
  int32_t valid = 0;
  std::array<int32_t, 3> sums{}, previous{}, counts{};
  std::array<std::array<int32_t, 145>, 3> buckets{};
  // Written when countsByte is 1 (zeros when absent).
  std::optional<std::array<std::array<int32_t, 145>, 3>> sampleCounts;
};

inline void AppendLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void AppendImage(std::vector<uint8_t>& out, const ImageFields& s) {
  auto i32 = [&](int32_t v) { AppendLe(out, static_cast<uint32_t>(v), 4); };
  i32(s.bucketSeconds);
  i32(s.bucketCount);
  i32(s.seriesCount);
  out.push_back(s.countsByte);
  uint64_t startBits;
  std::memcpy(&startBits, &s.start, 8);
  AppendLe(out, startBits, 8);
  i32(s.current);
  i32(s.valid);
  for (int32_t v : s.sums) i32(v);
  for (int32_t v : s.previous) i32(v);
  for (int32_t v : s.counts) i32(v);
  for (const auto& series : s.buckets)
    for (int32_t v : series) i32(v);
  if (s.countsByte == 1)
    for (int series = 0; series < 3; ++series)
      for (int b = 0; b < 145; ++b) i32(s.sampleCounts ? (*s.sampleCounts)[series][b] : 0);
}

// The image of record (kind, length) of the console's file with its
// standard settings (kinds 2 and 3 keep counts) and nothing else set.
inline ImageFields StandardImage(int kind, int length, double start) {
  static constexpr int32_t kSeconds[4] = {60, 1200, 10800, 86400};
  ImageFields s;
  s.bucketSeconds = kSeconds[length];
  s.countsByte = kind >= 2 ? 1 : 0;
  if (kind >= 2) s.sampleCounts.emplace();
  s.start = start;
  return s;
}

// The file offset of record (kind, length).
inline size_t ImageOffset(int kind, int length) {
  static constexpr size_t kWithin[4] = {0, 1805, 3610, 7155};
  return static_cast<size_t>(length) * 10700 + kWithin[kind];
}

// A whole file of 16 images, `edit` applied to the fields of each (kind, length).
template <typename Edit>
std::vector<uint8_t> FileOf(double start, Edit edit) {
  std::vector<uint8_t> out;
  for (int length = 0; length < 4; ++length)
    for (int kind = 0; kind < 4; ++kind) {
      ImageFields s = StandardImage(kind, length, start);
      edit(kind, length, s);
      AppendImage(out, s);
    }
  return out;
}

}  // namespace lark::test
