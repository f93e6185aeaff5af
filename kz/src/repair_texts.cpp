// The area repair's text scan: the reference count of every text record
// recomputed from the chains of the headers in use, with one byte per
// record in a plain vector (the scan is bounded to 350000 records, so it
// stays within 350 KB and needs no scratch file).
#include <algorithm>
#include <array>
#include <vector>

#include "kz/area_format.h"
#include "kz/message_area.h"
#include "repair_internal.h"

namespace lark::kz::repair_detail {
namespace {

using HeaderBytes = std::array<uint8_t, kMsgHeaderSize>;
using TextBytes = std::array<uint8_t, kTextRecordSize>;

constexpr uint8_t kUncounted = 255;  // no reference seen yet
constexpr uint8_t kCountCap = 253;
constexpr int32_t kTextCacheHint = 50;

void Raise(uint8_t& count) {
  if (count == kUncounted)
    count = 1;
  else if (count < kCountCap)
    ++count;
}

}  // namespace

void RecountTexts(Handle& h, Progress& progress) {
  AreaState& a = h.Area();
  const int32_t texts = std::min(a.msg.RecordCount(), kTextScanLimit);
  std::vector<uint8_t> counts(static_cast<std::size_t>(texts) + 1, kUncounted);
  // The header record whose chain last visited each text record: a link
  // back to one of them closes a loop of the chain being walked.
  std::vector<int32_t> visitedBy(static_cast<std::size_t>(texts) + 1, 0);
  AreaHold hold(h);
  if (!hold) return;
  LockGuard textLock(a.msg, kTextCacheHint);
  if (!textLock) return;

  progress.BeginStep("Scanning Messages");
  const int32_t headers = a.hdr.RecordCount();
  HeaderBytes hb;
  TextBytes tb;
  for (int32_t j = 1; j <= headers; ++j) {
    if (a.hdr.Read(j, hb) && hb[msghdr::kStatus] != kFreeMark) {
      ByteView H(hb);
      int32_t r = H.I32(msghdr::kText);
      if (r < 0 || r > texts) {
        H.SetI32(msghdr::kText, 0);
        a.hdr.Write(j, hb);
        r = 0;
      }
      for (int32_t visited = 1; r != 0; ++visited) {
        visitedBy[static_cast<std::size_t>(r)] = j;
        Raise(counts[static_cast<std::size_t>(r)]);
        if (!a.msg.Read(r, tb)) break;
        ByteView t(tb);
        bool changed = false;
        if (tb[textblock::kRefCount] == kFreeMark) {
          // A free record reached through a chain is in use again.
          tb[textblock::kRefCount] = 0;
          changed = true;
        }
        int32_t next = t.I32(textblock::kNext);
        if (next != 0 && (next < 0 || next > texts || visitedBy[static_cast<std::size_t>(next)] == j ||
                          visited >= kChainVisitLimit)) {
          t.SetI32(textblock::kNext, 0);
          next = 0;
          changed = true;
        }
        if (changed) a.msg.Write(r, tb);
        r = next;
      }
    }
    progress.Advance();
  }

  progress.BeginStep("Checking Crosslinks");
  for (int32_t k = 1; k <= texts; ++k) {
    LinkPrefix l;
    const uint8_t count = counts[static_cast<std::size_t>(k)];
    if (a.msg.ReadLink(k, l) && l.status != count) {
      // Unreferenced records take 255: they are free from here on.
      l.status = count;
      a.msg.WriteLink(k, l);
    }
    progress.Advance();
  }
  a.msg.RebuildFreeChain(&progress);
}

}  // namespace lark::kz::repair_detail
