// The table of failed password checks per client address.
#include "engine/login_throttle.h"

#include <algorithm>

namespace lark::server {

bool LoginThrottle::Blocked(const Entry& e, int64_t nowMs) {
  if (e.count < kMaxFailures || nowMs - e.last >= kWindowMs) return false;
  // The ring is full: the oldest of the latest failures is the next slot.
  const int64_t oldest = e.failures[static_cast<std::size_t>(e.next)];
  return e.last - oldest < kWindowMs;
}

LoginThrottle::Verdict LoginThrottle::Admit(uint32_t address, int64_t nowMs) {
  auto it = entries_.find(address);
  if (it == entries_.end()) return Verdict::kCheck;
  Entry& e = it->second;
  if (!Blocked(e, nowMs)) {
    // A failure older than the window can no longer count towards a block.
    if (nowMs - e.last >= kWindowMs) entries_.erase(it);
    return Verdict::kCheck;
  }
  if (e.told) return Verdict::kRefuse;
  e.told = true;
  return Verdict::kRefuseFirst;
}

void LoginThrottle::Failed(uint32_t address, int64_t nowMs) {
  auto it = entries_.find(address);
  if (it == entries_.end()) {
    if (entries_.size() >= kCapacity) DropOldest();
    it = entries_.emplace(address, Entry{}).first;
  }
  Entry& e = it->second;
  e.failures[static_cast<std::size_t>(e.next)] = nowMs;
  e.next = (e.next + 1) % kMaxFailures;
  e.count = std::min(e.count + 1, kMaxFailures);
  e.last = nowMs;
  e.told = false;
}

void LoginThrottle::DropOldest() {
  auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                 [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
  if (oldest != entries_.end()) entries_.erase(oldest);
}

}  // namespace lark::server
