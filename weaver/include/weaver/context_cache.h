// The engine's cache of block contexts: for each connection index 0 to 256
// an array of 21 contexts, reused by that connection's pages. A page whose
// slot is in use (a page run nested in another on the same connection, for
// one) runs on a private array instead.
//
// When a page gives its slot back, the cache trims it: connections above
// the average connection index give back every context the page used, the
// others keep those up to the average depth. The averages are whole numbers
// over every page since the cache was made, recomputed every 100 pages
// (the first page sets them).
#pragma once

#include <cstdint>
#include <mutex>

#include "weaver/context.h"

namespace lark::weaver {

class ContextCache final : public ContextSource {
 public:
  static constexpr int kSlots = 257;  // connection indexes 0..256

  ContextCache() = default;
  ~ContextCache() override;
  ContextCache(const ContextCache&) = delete;
  ContextCache& operator=(const ContextCache&) = delete;

  ContextArray* Take(int32_t cid) override;
  void Give(int32_t cid, ContextArray* contexts, int deepest) override;

  // Frees every cached context (slots in use keep theirs).
  void FreeAll() noexcept;

  struct Statistics {
    int64_t pages = 0;
    int64_t cidSum = 0;
    int64_t depthPages = 0;
    int64_t depthSum = 0;
    int32_t countdown = 1;
    int32_t averageCid = 0;
    int32_t averageDepth = 0;
  };
  Statistics Stats() const;
  // Tests: starts the statistics from `stats`.
  void SetStats(const Statistics& stats);
  // Tests: how many contexts the slot of `cid` holds.
  int CachedCount(int32_t cid) const;

 private:
  struct Slot {
    ContextArray contexts{};
    bool busy = false;
  };

  // Counts the page; answers the first level to free.
  int Trim(int32_t cid, int deepest);

  mutable std::mutex slotLock_;  // slots and busy flags
  mutable std::mutex statsLock_;  // statistics, taken only inside slotLock_
  Slot slots_[kSlots];
  Statistics stats_;
};

}  // namespace lark::weaver
