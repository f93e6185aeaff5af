// The area repair's text scan: the reference count of every text record
// recomputed from the chains of the headers in use, with one byte per
// record in a plain vector (the scan is bounded to 350000 records, so it
// stays within 350 KB and needs no scratch file).
#include <algorithm>
#include <array>
#include <vector>

#include "kz/area_format.h"
#include "kz/message_area.h"
#include "repair_chain.h"
#include "repair_internal.h"

namespace lark::kz::repair_detail {
namespace {

using HeaderBytes = std::array<uint8_t, kMsgHeaderSize>;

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

bool RecountTexts(Handle& h, Progress& progress) {
  AreaState& a = h.Area();
  const int32_t texts = std::min(a.msg.RecordCount(), kTextScanLimit);
  std::vector<uint8_t> counts(static_cast<std::size_t>(texts) + 1, kUncounted);
  // The header record whose chain last visited each text record: a link
  // back to one of them closes a loop of the chain being walked.
  std::vector<int32_t> visitedBy(static_cast<std::size_t>(texts) + 1, 0);
  AreaHold hold(h);
  if (!hold) return false;
  LockGuard textLock(a.msg, kTextCacheHint);
  if (!textLock) return false;

  progress.BeginStep("Scanning Messages");
  const int32_t headers = a.hdr.RecordCount();
  HeaderBytes hb;
  for (int32_t j = 1; j <= headers; ++j) {
    // A header that cannot be read would leave its texts free.
    if (!a.hdr.Read(j, hb)) return false;
    if (hb[msghdr::kStatus] != kFreeMark) {
      ByteView H(hb);
      int32_t r = H.I32(msghdr::kText);
      if (r < 0 || r > texts) {
        H.SetI32(msghdr::kText, 0);
        if (!a.hdr.Write(j, hb)) return false;
        r = 0;
      }
      WalkAndCutChain(
          a.msg, r, texts, j, visitedBy, [&](int32_t t) { Raise(counts[static_cast<std::size_t>(t)]); },
          kChainVisitLimit);
    }
    progress.Advance();
  }

  progress.BeginStep("Checking Crosslinks");
  for (int32_t k = 1; k <= texts; ++k) {
    LinkPrefix l;
    const uint8_t count = counts[static_cast<std::size_t>(k)];
    if (!a.msg.ReadLink(k, l)) return false;
    if (l.status != count) {
      // Unreferenced records take 255: they are free from here on.
      l.status = count;
      if (!a.msg.WriteLink(k, l)) return false;
    }
    progress.Advance();
  }
  return a.msg.RebuildFreeChain(&progress);
}

}  // namespace lark::kz::repair_detail
