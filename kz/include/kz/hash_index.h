// The two hash indexes of NAME.HDR (index 0 by message number, index 1 by
// message id): bucket and cache-slot arithmetic, the per-handle
// `HashIndexCache` of 127 {key, record} hints, and the RAM copy of both
// index tables that a repair keeps while it holds the area.
#pragma once

#include <array>
#include <cstdint>

namespace lark::kz {

inline constexpr int32_t kCacheSlots = 127;
inline constexpr int32_t kIndexEntries = 2048;  // both tables, 1024 buckets each

// |key| mod 1024, computed without overflow: INT32_MIN falls in bucket 0.
constexpr int32_t BucketOf(int32_t key) noexcept {
  int64_t k = key;
  return static_cast<int32_t>((k < 0 ? -k : k) % 1024);
}

// |key mod 127|: INT32_MIN falls in slot 8.
constexpr int32_t CacheSlotOf(int32_t key) noexcept {
  int64_t r = static_cast<int64_t>(key) % kCacheSlots;
  return static_cast<int32_t>(r < 0 ? -r : r);
}

struct CacheSlot {
  int32_t key = 0;
  int32_t record = 0;
};

// 127 slots = 1016 bytes; a slot is a hint, checked against the header it
// names before it is believed.
struct HashIndexCache {
  std::array<CacheSlot, kCacheSlots> slots{};
};
static_assert(sizeof(HashIndexCache) == 1016);

// Both index tables: entry b of index i at [i * 1024 + b].
struct IndexTables {
  std::array<int32_t, kIndexEntries> entries{};
};
static_assert(sizeof(IndexTables) == 8192);

}  // namespace lark::kz
