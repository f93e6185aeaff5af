// The request accessors: method, URL, version, headers, client address,
// the server's folders and the request's realm, for any connection.
#include <string_view>

#include "attachment.h"
#include "lark/hostapi.h"
#include "support/text.h"

namespace lark::hostapi {
namespace {

constexpr std::size_t kText = HOSTAPI_TEXT_BUF - 1;  // 255 characters and a NUL

// Method codes 1 to 3 map to names; any other code gives an empty text.
std::string_view MethodName(uint8_t method) {
  switch (method) {
    case 1: return "GET";
    case 2: return "HEAD";
    case 3: return "POST";
    default: return "";
  }
}

std::string_view VersionName(uint8_t version) {
  switch (version) {
    case 1: return "HTTP/0.9";
    case 2: return "HTTP/1.0";
    default: return "";
  }
}

// The value of the first header called `name` (without regard to case).
bool FindHeader(const SlotRequest& slot, std::string_view name, std::string_view* value) {
  // Header lines are held as "Name=Value". A line without '=' is skipped, and only the first match
  // counts, so a repeated header answers its first value.
  for (const std::string& line : slot.headers) {
    std::string_view l(line);
    std::size_t eq = l.find('=');
    if (eq != std::string_view::npos && EqualNoCase(l.substr(0, eq), name)) {
      *value = l.substr(eq + 1);
      return true;
    }
  }
  return false;
}

// The accessors whose answer is one text of the request.
template <class Pick>
uint8_t TextOf(char* dest, int32_t cid, std::size_t max, Pick pick) {
  // The text is copied inside the callback handed to Check, and the callback's kDone is the answer
  // when it runs.
  Hold h;
  return h.Check(cid, [&](const SlotRequest& slot) {
    CopyText(dest, pick(slot), max);
    return kDone;
  });
}

}  // namespace
}  // namespace lark::hostapi

using namespace lark::hostapi;

uint8_t GetMethod(char* dest, int32_t cid) {
  return TextOf(dest, cid, 254, [](const SlotRequest& s) { return MethodName(s.method); });
}

uint8_t GetRequest(char* dest, int32_t cid) {
  return TextOf(dest, cid, kText, [](const SlotRequest& s) { return s.url; });
}

uint8_t GetHTTPVersion(char* dest, int32_t cid) {
  return TextOf(dest, cid, kText, [](const SlotRequest& s) { return VersionName(s.version); });
}

uint8_t GetRemoteIp(char* dest, int32_t cid) {
  return TextOf(dest, cid, kText, [](const SlotRequest& s) { return s.peerAddress; });
}

uint8_t GetHeaderCnt(int32_t* count, int32_t cid) {
  Hold h;
  int32_t n = 0;
  // n starts at 0, so *count receives 0 whenever the callback does not run; a null count is
  // skipped.
  uint8_t code = h.Check(cid, [&](const SlotRequest& slot) {
    n = static_cast<int32_t>(slot.headers.size());
    return kDone;
  });
  if (count) *count = n;
  return code;
}

uint8_t GetHeaderLine(char* dest, int32_t line, int32_t cid) {
  Hold h;
  return h.Check(cid, [&](const SlotRequest& slot) {
    // A negative or past-the-end index answers kEmpty without writing dest.
    if (line < 0 || static_cast<std::size_t>(line) >= slot.headers.size()) return kEmpty;
    CopyText(dest, slot.headers[static_cast<std::size_t>(line)], kText);
    return kDone;
  });
}

uint8_t GetHeaderValue(char* dest, const char* name, int32_t cid) {
  Hold h;
  // dest is emptied first, so a failed check, a null name and a missing header all leave an empty
  // text; a header found with an empty value, such as "X-Empty=", also answers kEmpty.
  CopyText(dest, "", 0);
  return h.Check(cid, [&](const SlotRequest& slot) {
    std::string_view value;
    if (!name || !FindHeader(slot, name, &value)) return kEmpty;
    CopyText(dest, value, kText);
    return value.empty() ? kEmpty : kDone;
  });
}

// Answers 0 with an empty text, whether or not a server is attached.
int32_t GetSystemDir(char* dest) {
  CopyText(dest, "", 0);
  return 0;
}

int32_t GetTempDir(char* dest) {
  Hold h;
  // Unlike the per-connection accessors, these answer 0 on success and 1 on failure: a detached
  // library or a null dest gives 1.
  if (!h.attached() || !dest) return 1;
  CopyText(dest, h.view()->TempDir(), kText);
  return 0;
}

int32_t GetHomeDir(char* dest) {
  Hold h;
  if (!h.attached() || !dest) return 1;
  CopyText(dest, h.view()->HomeDir(), kText);
  return 0;
}

int32_t GetRealmName(char* dest, int32_t cid) {
  Hold h;
  if (!dest) return 1;
  // The realm is copied only when Read succeeds; its bool becomes 0 for success and 1 for failure.
  return h.Read(cid, [&](const SlotRequest& slot) { CopyText(dest, slot.realm, kText); }) ? 0 : 1;
}
