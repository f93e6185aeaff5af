// The request record of a connection slot and the reading of a request
// head from the slot's receive queue.
//
// Reading is a bounded state machine over whole lines:
//   - the request line may hold at most 255 bytes (without its line end);
//     a longer one, or one holding a control byte (raw, or decoded in the
//     path; "%00" stays three characters), makes the head bad (400);
//   - the line is split at blanks first and each word is decoded once, so
//     an escaped blank never splits it;
//   - a version below HTTP/1.0 ends the head at the request line;
//   - a header line keeps its first 255 bytes, the rest up to its line end
//     is dropped; "Name: value" and "Name:value" are stored as "Name=value";
//   - the whole head is capped at 64 KiB and 100 header lines (400 beyond).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/byte_queue.h"

namespace lark::server {

inline constexpr std::size_t kMaxLine = 255;
inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;
inline constexpr int kMaxHeaderLines = 100;
inline constexpr int32_t kNoContentLength = 2147483647;
inline constexpr std::string_view kRealm = "Larkspire";

// ResetRequest sets every field: a field added here is reset there too.
struct RequestRec {
  bool expectRequestLine = true;
  int32_t cid = 0;
  bool multipart = false;
  std::string userName;  // from the Basic credentials, upper-cased
  std::string password;  // as sent, upper-cased. Secret.
  uint8_t method = 0;    // Method
  std::string urlAsRequested;  // second word without its first character
  std::string url;             // working copy
  std::string referer;
  std::string userAgent;
  uint8_t version = 0;  // Version
  std::vector<std::string> headers;  // "Name=value", in arrival order
  std::string realm;
  int32_t contentLength = kNoContentLength;
  int32_t postBytesReceived = 0;

  // Reader state.
  bool headersPhase = false;   // the request line has been read
  // Header texts of earlier requests, kept for their room.
  std::vector<std::string> spareHeaders;
  bool discarding = false;     // dropping the rest of an over-long header line
  std::size_t headBytes = 0;
  int headerLines = 0;
};

enum class HeadResult { kIncomplete, kComplete, kBad };

// Empties the record for a new connection (its texts keep their room).
void ResetRequest(RequestRec& req);

// Called with each line read: the request line (always) and, when
// `showHeaders` is set, each non-empty header line (Authorization masked).
using HeadLineLog = std::function<void(std::string_view line)>;

// Takes whole lines from `queue` until the head is complete, bad, or no
// whole line waits. When complete, fills the derived fields (multipart,
// content length, credentials, Referer, User-Agent).
HeadResult ReadRequest(RequestRec& req, ByteQueue& queue, const HeadLineLog& log, bool showHeaders);

// The value of the first header `name` (matched without case), if any.
std::optional<std::string_view> HeaderValue(const RequestRec& req, std::string_view name);

// Decodes "%XY" escapes once: a value of 0 or a pair that is not hexadecimal
// stays as written, "%25" becomes "_", every other value becomes its byte.
std::string PercentDecode(std::string_view text);

// The lenient base64 of Basic credentials: every character takes a place in
// a group of four ("=" and characters outside the alphabet give no bits), a
// final incomplete group still gives three bytes, and the result ends at its
// first NUL; at most 255 bytes.
std::string DecodeBase64Credentials(std::string_view text);

// A header line for display: the value of Authorization and
// Proxy-Authorization is shown as its scheme followed by "****".
std::string MaskedHeaderLine(std::string_view line);

// True for bytes below 0x20 and 0x7F.
bool IsControlByte(unsigned char c) noexcept;

}  // namespace lark::server
