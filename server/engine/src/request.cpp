// Reading and parsing a request head.
#include "engine/request.h"

#include <algorithm>
#include <charconv>

#include "engine/http_text.h"
#include "support/text.h"

namespace lark::server {
namespace {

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
  size_t blank = line.find(' ');
  std::string_view word = line.substr(0, blank);
  line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  return word;
}

// The request line. False when it must be answered 400.
bool ParseRequestLine(RequestRec& req, std::string_view line) {
  if (line.size() > kMaxLine || HasControlByte(line)) return false;
  std::string words[3];
  for (std::string& w : words) {
    std::string_view raw = NextWord(line);
    if (raw.empty()) break;
    w = PercentDecode(raw);
  }
  req.method = MethodCode(UpperAscii(words[0]));
  if (!words[1].empty()) req.url = words[1].substr(1);
  if (HasControlByte(req.url)) return false;
  req.version = VersionCode(UpperAscii(words[2]));
  return true;
}

void AddHeader(RequestRec& req, std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    req.headers.emplace_back(line);
    return;
  }
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  std::string h(line.substr(0, colon));
  h += '=';
  h += value;
  req.headers.push_back(std::move(h));
}

int32_t ParseContentLength(std::string_view v) {
  v = Trim(v);
  int32_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || ec != std::errc() || p != v.data() + v.size()) return kNoContentLength;
  return n;
}

void FillDerived(RequestRec& req) {
  req.urlAsRequested = req.url;
  auto type = HeaderValue(req, "Content-Type");
  req.multipart = type && type->substr(0, 19) == "multipart/form-data";
  auto length = HeaderValue(req, "Content-Length");
  req.contentLength = length ? ParseContentLength(*length) : kNoContentLength;
  if (auto auth = HeaderValue(req, "Authorization"); auth && !auth->empty()) {
    std::string_view rest = *auth;
    if (size_t blank = rest.find(' '); blank != std::string_view::npos) rest.remove_prefix(blank + 1);
    std::string decoded = DecodeBase64Credentials(rest);
    size_t colon = decoded.find(':');
    req.userName = UpperAscii(std::string_view(decoded).substr(0, colon));
    req.password = colon == std::string::npos ? std::string() : UpperAscii(decoded.substr(colon + 1));
  }
  if (auto r = HeaderValue(req, "Referer")) req.referer = ShortCut(Trim(*r));
  if (auto u = HeaderValue(req, "User-Agent")) req.userAgent = ShortCut(Trim(*u));
}

}  // namespace

bool IsControlByte(unsigned char c) noexcept { return c < 0x20 || c == 0x7f; }

void ResetRequest(RequestRec& req) {
  int32_t cid = req.cid;
  req = RequestRec();
  req.cid = cid;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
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

std::optional<std::string_view> HeaderValue(const RequestRec& req, std::string_view name) {
  for (const std::string& h : req.headers) {
    size_t eq = h.find('=');
    if (eq == std::string::npos) continue;
    if (EqualNoCase(std::string_view(h).substr(0, eq), name)) return std::string_view(h).substr(eq + 1);
  }
  return std::nullopt;
}

HeadResult ReadRequest(RequestRec& req, ByteQueue& q, const HeadLineLog& log, bool showHeaders) {
  for (;;) {
    if (req.discarding) {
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
    std::string line;
    if (n == 0) {
      // No line end yet. A request line that cannot fit is bad; a header
      // line keeps its first 255 bytes and drops the rest.
      if (req.headBytes + q.size() > kMaxHeadBytes) return HeadResult::kBad;
      if (!req.headersPhase) return q.size() > kMaxLine + 1 ? HeadResult::kBad : HeadResult::kIncomplete;
      if (q.size() <= kMaxLine) return HeadResult::kIncomplete;
      line.assign(q.data(), kMaxLine);
      q.Consume(kMaxLine);
      req.headBytes += kMaxLine;
      req.discarding = true;
    } else {
      line.assign(q.data(), n - 1);
      q.Consume(n);
      req.headBytes += n;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (req.headBytes > kMaxHeadBytes) return HeadResult::kBad;
    }
    if (req.headersPhase && !line.empty() && log && showHeaders) log(MaskedHeaderLine(line));
    if (line.empty() && !req.discarding) {
      FillDerived(req);
      return HeadResult::kComplete;
    }
    if (!req.headersPhase) {
      if (log) log(std::string_view(line).substr(0, kMaxLine));
      req.headersPhase = true;
      req.expectRequestLine = false;
      if (!ParseRequestLine(req, line)) return HeadResult::kBad;
      if (req.version < kVersion10) {
        FillDerived(req);
        return HeadResult::kComplete;
      }
      continue;
    }
    if (++req.headerLines > kMaxHeaderLines) return HeadResult::kBad;
    if (line.size() > kMaxLine) line.resize(kMaxLine);
    AddHeader(req, line);
  }
}

}  // namespace lark::server
