// Fuzzing the string helpers that take outside text: replacing within a
// maximum, the hex escapes (a round trip must give the text back when it
// fits), the "<$" and HTML escapes within a buffer (the in-place HTML escape
// must give a prefix of the string form), and wildcard matching (against a
// plain recursive matcher on short inputs).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pluginlib/hex_escape.h"
#include "pluginlib/html_escape.h"
#include "pluginlib/tag_escape.h"
#include "pluginlib/text_search.h"
#include "pluginlib/wildcard.h"

namespace {

using namespace lark::plugin;

bool Reference(std::string_view t, std::string_view p) {
  if (p.empty()) return t.empty();
  if (p[0] == '*') return Reference(t, p.substr(1)) || (!t.empty() && Reference(t.substr(1), p));
  if (t.empty()) return false;
  char a = t[0], b = p[0];
  if (a >= 'a' && a <= 'z') a -= 32;
  if (b >= 'a' && b <= 'z') b -= 32;
  return (p[0] == '?' || a == b) && Reference(t.substr(1), p.substr(1));
}

// Splits at byte 0x01 into up to three parts.
std::vector<std::string> Parts(const uint8_t* data, size_t size) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0x01 && parts.size() < 3)
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(data[i]);
  }
  parts.resize(3);
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t max = data[0] * 4u;
  std::vector<std::string> p = Parts(data + 1, size - 1);
  std::string text = p[0].substr(0, std::strlen(p[0].c_str()));

  // StrReplace: never past max, never longer than max.
  std::vector<char> buf(max + 1 + 16, '#');
  std::memcpy(buf.data(), text.data(), std::min(text.size(), max));
  buf[std::min(text.size(), max)] = '\0';
  StrReplace(buf.data(), p[1].c_str(), p[2].c_str(), max);
  if (std::strlen(buf.data()) > max) std::abort();
  for (size_t i = max + 1; i < buf.size(); ++i)
    if (buf[i] != '#') std::abort();

  // Hex escapes: a round trip when the encoded text fits.
  std::vector<char> hex(text.size() * 3 + 1);
  std::memcpy(hex.data(), text.c_str(), text.size() + 1);
  HexEncode(hex.data(), hex.size());
  for (const char* c = hex.data(); *c; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '~') std::abort();
  HexDecode(hex.data());
  if (text != hex.data()) std::abort();
  std::vector<char> raw(text.begin(), text.end());
  raw.push_back('\0');
  HexDecode(raw.data());

  // "<$" escape within a buffer.
  std::vector<char> esc(max + 1 + 16, '#');
  std::memcpy(esc.data(), text.data(), std::min(text.size(), max));
  esc[std::min(text.size(), max)] = '\0';
  if (max > 0) {
    size_t len = EscapeTagOpen(esc.data(), max + 1);
    if (len != std::strlen(esc.data()) || std::strstr(esc.data(), "<$")) std::abort();
  }

  // HTML escape within a buffer: a prefix of the whole escape, no "<$".
  std::vector<char> html(max + 1 + 16, '#');
  std::memcpy(html.data(), text.data(), std::min(text.size(), max));
  html[std::min(text.size(), max)] = '\0';
  if (max > 0) {
    std::string whole = HtmlEscape(std::string_view(html.data()));
    size_t len = HtmlEscape(html.data(), max + 1);
    if (len != std::strlen(html.data()) || len > max || whole.compare(0, len, html.data()) != 0 ||
        std::strstr(html.data(), "<$"))
      std::abort();
    for (size_t i = max + 1; i < html.size(); ++i)
      if (html[i] != '#') std::abort();
  }

  // Wildcards against the reference.
  if (p[0].size() <= 12 && p[1].size() <= 8) {
    if (WildcardMatch(p[0], p[1], 0) != (Reference(p[0], p[1]) ? 1 : 0)) std::abort();
  } else {
    WildcardMatch(p[0], p[1], data[0] & 1);
  }
  return 0;
}
