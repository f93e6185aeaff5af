// The per-connection context cache and its trimming.
#include "weaver/context_cache.h"

namespace lark::weaver {

ContextCache::~ContextCache() {
  // Every cached context in every slot is freed, whether or not the slot is busy.
  for (Slot& s : slots_)
    for (Context*& c : s.contexts) {
      FreeContext(c);
      c = nullptr;
    }
}

// There is one slot per cid, and it is lent to one run at a time. A cid out of range or a busy
// slot gives null. The busy flag is set under slotLock_.
ContextArray* ContextCache::Take(int32_t cid) {
  if (cid < 0 || cid >= kSlots) return nullptr;
  std::lock_guard lock(slotLock_);
  Slot& s = slots_[cid];
  if (s.busy) return nullptr;
  s.busy = true;
  return &s.contexts;
}

// An array that is not this slot's own is ignored.
void ContextCache::Give(int32_t cid, ContextArray* contexts, int deepest) {
  if (cid < 0 || cid >= kSlots) return;
  std::lock_guard lock(slotLock_);
  Slot& s = slots_[cid];
  if (contexts != &s.contexts) return;
  if (deepest < 0) deepest = 0;
  if (deepest >= kContextSlots) deepest = kContextSlots - 1;
  // Levels from Trim's result up to `deepest` are freed, and lower levels are kept for the next
  // page. For example, with averageDepth 2 and deepest 5, levels 3 to 5 are freed. When cid is
  // above averageCid, Trim gives 0 and every level up to deepest is freed. Levels past deepest are
  // not touched here.
  for (int level = Trim(cid, deepest); level <= deepest; ++level) {
    FreeContext(s.contexts[static_cast<std::size_t>(level)]);
    s.contexts[static_cast<std::size_t>(level)] = nullptr;
  }
  s.busy = false;
}

// Trim is called while Give holds slotLock_. Stats and SetStats also take slotLock_ before
// statsLock_, so the lock order stays the same everywhere.
int ContextCache::Trim(int32_t cid, int deepest) {
  std::lock_guard lock(statsLock_);
  Statistics& st = stats_;
  ++st.pages;
  st.cidSum += cid;
  ++st.depthPages;
  st.depthSum += deepest;
  // The averages are recomputed only when the countdown runs out, and then the countdown restarts
  // at 100 pages.
  if (--st.countdown <= 0) {
    st.averageCid = static_cast<int32_t>(st.cidSum / st.pages);
    st.averageDepth = static_cast<int32_t>(st.depthSum / st.depthPages);
    st.countdown = 100;
  }
  return cid > st.averageCid ? 0 : st.averageDepth + 1;
}

void ContextCache::FreeAll() noexcept {
  std::lock_guard lock(slotLock_);
  for (Slot& s : slots_) {
    // Busy slots are skipped because a run is using their contexts.
    if (s.busy) continue;
    for (Context*& c : s.contexts) {
      FreeContext(c);
      c = nullptr;
    }
  }
}

ContextCache::Statistics ContextCache::Stats() const {
  std::lock_guard lock(slotLock_);
  std::lock_guard stats(statsLock_);
  return stats_;
}

void ContextCache::SetStats(const Statistics& stats) {
  std::lock_guard lock(slotLock_);
  std::lock_guard s(statsLock_);
  stats_ = stats;
}

int ContextCache::CachedCount(int32_t cid) const {
  if (cid < 0 || cid >= kSlots) return 0;
  std::lock_guard lock(slotLock_);
  int n = 0;
  // Every non-null context is counted, whether the slot is busy or idle.
  for (const Context* c : slots_[cid].contexts) n += c ? 1 : 0;
  return n;
}

}  // namespace lark::weaver
