// Trimming an area to its maximum number of messages.
#include <array>
#include <unordered_set>

#include "kz/area_marker.h"
#include "kz/call_scope.h"
#include "kz/io_state.h"
#include "kz/posting.h"

namespace lark::kz {

void AutoTrim(Handle& h) {
  CallScope scope(h);
  if (!h.Area().hdr.IsOpen() || !AreaWritable(h)) return;
  const int32_t start = IoErrorCount();
  while (IoErrorCount() == start) {
    // Each round holds the area on its own, so the counters are current.
    AreaHold hold(h);
    if (!hold) return;
    ConstByteView s = h.Subtype();
    const int32_t count = s.I32(subtype::kCount);
    if (s.U8(subtype::kAutoTrim) == 0 || count <= s.I32(subtype::kMaximum)) return;
    // The oldest message that is not kept; kept ones (keep byte 1) are passed.
    std::unordered_set<int32_t> seen;
    std::array<uint8_t, kMsgHeaderSize> m;
    int32_t n = s.I32(subtype::kFirst);
    for (int64_t steps = 0;; ++steps) {
      if (steps > static_cast<int64_t>(count) + 1 || !seen.insert(n).second) return;
      if (FindHeader(h, m, kByNumber, n, 0) == 0) return;
      const uint8_t keep = m[msghdr::kKeep];
      if (keep == 0) break;
      if (keep != 1) return;
      n = ConstByteView(m).I32(msghdr::kNextNumber);
      if (n == 0) return;
    }
    if (KillMsgId(h, n) != KillOutcome::kKilled || h.Subtype().I32(subtype::kCount) >= count) return;
  }
}

}  // namespace lark::kz
