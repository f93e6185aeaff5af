// The share of a pool of slots that one client address may hold: the
// server's connection slots, and each plug-in's POST form slots. An eighth
// of the pool, at least kMinSlotsPerAddress, yet never more than half of it
// (at least one): a few addresses never fill a pool, and one address never
// fills a small one.
#pragma once

#include <algorithm>

namespace lark {

inline constexpr int kMinSlotsPerAddress = 8;

constexpr int SlotsPerAddress(int slots) noexcept {
  return std::min(std::max(kMinSlotsPerAddress, slots / 8), std::max(1, slots / 2));
}

}  // namespace lark
