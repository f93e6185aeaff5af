// Fuzzing the request reader: a head fed through the 8 KiB receive queue in
// block cuts the input chooses, as the socket server feeds it. Every outcome
// is a complete request, a 400 or a wait for more; it stays within the
// head's limits; and the same bytes cut in other blocks (here: as large as
// the queue takes) give the same outcome and the same request.
//
// Input: the first byte seeds the cuts, the rest is what the client sends.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/request.h"

namespace {

using namespace lark::server;

struct Outcome {
  HeadResult result = HeadResult::kIncomplete;
  RequestRec req;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

// Feeds `input` in blocks of the sizes `cut` answers (at least 1 byte),
// reading after each block as the engine does, until the head is complete
// or bad or the input ends.
template <typename Cut>
Outcome Feed(std::string_view input, Cut cut) {
  Outcome o;
  ResetRequest(o.req);
  ByteQueue q(kReceiveQueueSize);
  while (!input.empty()) {
    q.Compact();
    const std::size_t room = q.room();
    // A reader waiting for more always leaves room for it.
    Check(room > 0);
    const std::size_t n = std::min({cut(), room, input.size()});
    Check(q.Append(input.substr(0, n)));
    input.remove_prefix(n);
    o.result = ReadRequest(o.req, q, nullptr, false);
    if (o.result != HeadResult::kIncomplete) break;
    // Only a part line waits, never more than a request line can hold.
    Check(q.size() <= kMaxLine + 1);
  }
  return o;
}

void CheckLimits(const Outcome& o) {
  const RequestRec& r = o.req;
  if (o.result != HeadResult::kComplete) return;
  Check(r.headBytes <= kMaxHeadBytes);
  Check(r.headerLines <= kMaxHeaderLines);
  Check(r.method <= 3 && r.version <= 2);
  Check(r.url.size() <= kMaxLine && r.urlAsRequested == r.url);
  for (char c : r.url) Check(!IsControlByte(static_cast<unsigned char>(c)));
  for (const std::string& h : r.headers) Check(h.size() <= kMaxLine);
  Check(r.userName.size() <= 255 && r.password.size() <= 255);
  Check(r.referer.size() <= 255 && r.userAgent.size() <= 255);
}

bool Same(const Outcome& a, const Outcome& b) {
  if (a.result != b.result) return false;
  if (a.result != HeadResult::kComplete) return true;
  const RequestRec &x = a.req, &y = b.req;
  return x.method == y.method && x.url == y.url && x.version == y.version && x.headers == y.headers &&
         x.userName == y.userName && x.password == y.password && x.contentLength == y.contentLength &&
         x.multipart == y.multipart && x.referer == y.referer && x.userAgent == y.userAgent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint32_t seed = data[0] * 2654435761u + 1;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const Outcome cut = Feed(input, [&] {
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = seed >> 16;
    return static_cast<std::size_t>(r % 4 == 0 ? 1 + r % 3 : 1 + r % 300);
  });
  CheckLimits(cut);
  const Outcome whole = Feed(input, [] { return kReceiveQueueSize; });
  CheckLimits(whole);
  Check(Same(cut, whole));
  // Credentials of any bytes decode within a short string.
  Check(DecodeBase64Credentials(input.substr(0, 2048)).size() <= 255);
  return 0;
}
