// Reading and parsing a request head.
#include "engine/request.h"

#include <algorithm>
#include <charconv>

#include "engine/http_text.h"
#include "support/text.h"

namespace lark::server {
namespace {

// Returns -1 for anything that is not a hex digit, which PercentDecode treats as no escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool HasControlByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return IsControlByte(static_cast<unsigned char>(c)); });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Cuts the next word at a blank; the line loses the word and the blank.
std::string_view NextWord(std::string_view& line) {
  // Two blanks in a row give an empty word; ParseRequestLine stops at the first empty word, so
  // "GET  /x" leaves the URL and version empty.
  size_t blank = line.find(' ');
  std::string_view word = line.substr(0, blank);
  line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  return word;
}

// A word of the request line decoded once: the word itself when it holds
// no escape, else its decoded text in `buf`.
std::string_view Decoded(std::string_view raw, std::string& buf) {
  // A word without '%' is returned as it stands, with no copy.
  if (raw.find('%') == std::string_view::npos) return raw;
  buf = PercentDecode(raw);
  return buf;
}

// The code of a method or version word, compared after upper-casing.
template <class Code>
uint8_t CodeOfUpper(std::string_view word, Code code) {
  char up[8];
  // A word longer than eight bytes is coded as the empty word, which both MethodCode and
  // VersionCode map to their "other" code; "HTTP/1.0" is exactly eight bytes and fits.
  if (word.size() > sizeof up) return code(std::string_view());
  for (size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    up[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  return code(std::string_view(up, word.size()));
}

// The request line. False when it must be answered 400.
bool ParseRequestLine(RequestRec& req, std::string_view line) {
  // Control bytes are checked before decoding, and the URL is checked again after it, since an
  // escape such as "%0A" decodes to one.
  if (line.size() > kMaxLine || HasControlByte(line)) return false;
  std::string_view words[3];
  std::string bufs[3];
  for (size_t i = 0; i < 3; ++i) {
    std::string_view raw = NextWord(line);
    if (raw.empty()) break;
    words[i] = Decoded(raw, bufs[i]);
  }
  req.method = CodeOfUpper(words[0], [](std::string_view w) { return MethodCode(w); });
  // The first character is dropped, which for an ordinary path is its leading '/'.
  if (!words[1].empty()) req.url.assign(words[1].substr(1));
  if (HasControlByte(req.url)) return false;
  req.version = CodeOfUpper(words[2], [](std::string_view w) { return VersionCode(w); });
  return true;
}

// A header line as "Name=value" (the blanks after the colon dropped), in a
// string taken from the record's spare ones.
void AddHeader(RequestRec& req, std::string_view line) {
  // A string taken from spareHeaders keeps its capacity; ResetRequest moves each used header
  // string back into that pool.
  std::string h;
  if (!req.spareHeaders.empty()) {
    h = std::move(req.spareHeaders.back());
    req.spareHeaders.pop_back();
  }
  size_t colon = line.find(':');
  // A line without a colon is stored unchanged, so lookups split it at its first '=' if it has one
  // and skip it otherwise.
  if (colon == std::string_view::npos) {
    h.assign(line);
  } else {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    h.assign(line.substr(0, colon));
    h += '=';
    h += value;
  }
  req.headers.push_back(std::move(h));
}

int32_t ParseContentLength(std::string_view v) {
  v = Trim(v);
  int32_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // Empty text, text that is not a number, trailing characters and overflow all give
  // kNoContentLength; from_chars accepts a leading '-', so "-5" yields -5.
  if (v.empty() || ec != std::errc() || p != v.data() + v.size()) return kNoContentLength;
  return n;
}

// The headers the engine reads, found in one walk: the value of the first
// header of each name, as HeaderValue finds it.
struct DerivedHeaders {
  std::optional<std::string_view> type, length, auth, referer, agent;
};

DerivedHeaders FindDerived(const RequestRec& req) {
  struct Wanted {
    std::string_view name;
    std::optional<std::string_view> DerivedHeaders::*field;
  };
  static constexpr Wanted kWanted[] = {
      {"Content-Type", &DerivedHeaders::type},  {"Content-Length", &DerivedHeaders::length},
      {"Authorization", &DerivedHeaders::auth}, {"Referer", &DerivedHeaders::referer},
      {"User-Agent", &DerivedHeaders::agent},
  };
  DerivedHeaders d;
  for (const std::string& h : req.headers) {
    const size_t eq = h.find('=');
    if (eq == std::string::npos) continue;
    const std::string_view name(h.data(), eq);
    for (const Wanted& w : kWanted) {
      // The length check is a cheap filter before EqualNoCase, and a field already set is skipped,
      // so the first header of each name wins, as in HeaderValue.
      if (name.size() != w.name.size() || (d.*w.field) || !EqualNoCase(name, w.name)) continue;
      d.*w.field = std::string_view(h).substr(eq + 1);
      break;
    }
  }
  return d;
}

void FillDerived(RequestRec& req) {
  req.urlAsRequested = req.url;
  const DerivedHeaders d = FindDerived(req);
  // The prefix test is case-sensitive; 19 is the length of "multipart/form-data".
  req.multipart = d.type && d.type->substr(0, 19) == "multipart/form-data";
  req.contentLength = d.length ? ParseContentLength(*d.length) : kNoContentLength;
  if (d.auth && !d.auth->empty()) {
    std::string_view rest = *d.auth;
    // Everything up to the first blank (the scheme word) is skipped whatever it says; with no
    // blank, the whole value is decoded.
    if (size_t blank = rest.find(' '); blank != std::string_view::npos) rest.remove_prefix(blank + 1);
    std::string decoded = DecodeBase64Credentials(rest);
    size_t colon = decoded.find(':');
    // Both parts are upper-cased; without a colon the whole decoded text is the user name and the
    // password stays empty.
    req.userName = UpperAscii(std::string_view(decoded).substr(0, colon));
    req.password = colon == std::string::npos ? std::string() : UpperAscii(decoded.substr(colon + 1));
  }
  // The header value is a view into req.headers; assign copies it, cut to kShortStringMax bytes.
  if (d.referer) req.referer.assign(Trim(*d.referer).substr(0, kShortStringMax));
  if (d.agent) req.userAgent.assign(Trim(*d.agent).substr(0, kShortStringMax));
}

}  // namespace

bool IsControlByte(unsigned char c) noexcept { return c < 0x20 || c == 0x7f; }

void ResetRequest(RequestRec& req) {
  // The texts keep their room for the next request.
  req.expectRequestLine = true;
  req.multipart = false;
  req.userName.clear();
  req.password.clear();
  req.method = 0;
  req.urlAsRequested.clear();
  req.url.clear();
  req.referer.clear();
  req.userAgent.clear();
  req.version = 0;
  // Used header strings move to the spare pool, so their buffers are reused by AddHeader.
  for (std::string& h : req.headers) req.spareHeaders.push_back(std::move(h));
  req.headers.clear();
  req.realm.clear();
  req.contentLength = kNoContentLength;
  req.postBytesReceived = 0;
  req.headersPhase = false;
  req.discarding = false;
  req.headBytes = 0;
  req.headerLines = 0;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape needs two characters after the '%'. An invalid escape, or "%00", is kept as its
    // three literal characters, and "%25" becomes '_' rather than '%'.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      int v = (hi >= 0 && lo >= 0) ? hi * 16 + lo : 0;
      if (v != 0) {
        out += v == 0x25 ? '_' : static_cast<char>(v);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Each group of four characters yields three bytes. Characters outside the alphabet, '=' among
// them, count as 0, and a short last group is filled with zeros. The cut at the first NUL drops
// padding bytes: "QQ==" gives 0x41, 0, 0, which becomes "A".
std::string DecodeBase64Credentials(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k)
      group = (group << 6) | static_cast<uint32_t>(i + k < text.size() ? value(text[i + k]) : 0);
    out += static_cast<char>((group >> 16) & 0xff);
    out += static_cast<char>((group >> 8) & 0xff);
    out += static_cast<char>(group & 0xff);
  }
  if (size_t nul = out.find('\0'); nul != std::string::npos) out.resize(nul);
  return ShortCut(out);
}

// Keeps the header name and its scheme word and writes "****" for the rest: "Authorization: Basic
// abc" becomes "Authorization: Basic ****", and a value with no blank becomes just "****".
std::string MaskedHeaderLine(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::string(line);
  std::string_view name = Trim(line.substr(0, colon));
  if (!EqualNoCase(name, "Authorization") && !EqualNoCase(name, "Proxy-Authorization")) return std::string(line);
  std::string_view value = Trim(line.substr(colon + 1));
  std::string out(line.substr(0, colon + 1));
  out += ' ';
  std::string_view scheme = value.substr(0, value.find(' '));
  if (!scheme.empty() && scheme.size() < value.size()) {
    out += scheme;
    out += ' ';
  }
  out += "****";
  return out;
}

// Returns the first header whose name matches without regard to ASCII case; the view lives only as
// long as req.headers is unchanged.
std::optional<std::string_view> HeaderValue(const RequestRec& req, std::string_view name) {
  for (const std::string& h : req.headers) {
    size_t eq = h.find('=');
    if (eq == std::string::npos) continue;
    if (EqualNoCase(std::string_view(h).substr(0, eq), name)) return std::string_view(h).substr(eq + 1);
  }
  return std::nullopt;
}

// State is carried between calls in req (headersPhase, discarding, headBytes), so kIncomplete asks
// for another call once more bytes are queued.
HeadResult ReadRequest(RequestRec& req, ByteQueue& q, const HeadLineLog& log, bool showHeaders) {
  for (;;) {
    if (req.discarding) {
      // While discarding, the rest of an over-long header line is dropped up to its newline, and
      // it still counts toward kMaxHeadBytes.
      size_t n = q.Find('\n');
      if (n == 0) {
        req.headBytes += q.size();
        q.Reset();
        return req.headBytes > kMaxHeadBytes ? HeadResult::kBad : HeadResult::kIncomplete;
      }
      q.Consume(n);
      req.headBytes += n;
      req.discarding = false;
      if (req.headBytes > kMaxHeadBytes) return HeadResult::kBad;
      continue;
    }
    size_t n = q.Find('\n');
    // The line stays in the queue's buffer, which nothing here writes.
    std::string_view line;
    if (n == 0) {
      // No line end yet. A request line that cannot fit is bad; a header
      // line keeps its first 255 bytes and drops the rest.
      if (req.headBytes + q.size() > kMaxHeadBytes) return HeadResult::kBad;
      // A request line may wait for kMaxLine plus one byte, which allows a full-length line whose
      // CR has arrived before its LF.
      if (!req.headersPhase) return q.size() > kMaxLine + 1 ? HeadResult::kBad : HeadResult::kIncomplete;
      if (q.size() <= kMaxLine) return HeadResult::kIncomplete;
      // A header line with no end yet is cut at kMaxLine, and the rest is then discarded.
      line = std::string_view(q.data(), kMaxLine);
      q.Consume(kMaxLine);
      req.headBytes += kMaxLine;
      req.discarding = true;
    } else {
      line = std::string_view(q.data(), n - 1);
      q.Consume(n);
      req.headBytes += n;
      // A bare LF is accepted as a line end, as well as CRLF.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (req.headBytes > kMaxHeadBytes) return HeadResult::kBad;
    }
    if (req.headersPhase && !line.empty() && log && showHeaders) log(MaskedHeaderLine(line));
    // The kept part of an over-long line is never taken as the blank line that ends the head.
    if (line.empty() && !req.discarding) {
      FillDerived(req);
      return HeadResult::kComplete;
    }
    if (!req.headersPhase) {
      // The request line is logged before it is parsed, so a line answered 400 is still logged.
      if (log) log(line.substr(0, kMaxLine));
      req.headersPhase = true;
      req.expectRequestLine = false;
      if (!ParseRequestLine(req, line)) return HeadResult::kBad;
      // A version below kVersion10 ends the head at the request line, and no header lines are
      // read.
      if (req.version < kVersion10) {
        FillDerived(req);
        return HeadResult::kComplete;
      }
      continue;
    }
    // Lines are counted before they are stored, so the line that goes past kMaxHeaderLines makes
    // the head bad.
    if (++req.headerLines > kMaxHeaderLines) return HeadResult::kBad;
    AddHeader(req, line.substr(0, kMaxLine));
  }
}

}  // namespace lark::server
