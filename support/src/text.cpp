// ASCII case, padding, short strings and bounded copies.
#include "support/text.h"

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"

namespace lark {

// Uppercases the string in place, one byte at a time; as the tests show, a byte such as 0xE9 that
// is not an ASCII letter comes back unchanged.
void UpStr(std::string& text) noexcept {
  for (char& c : text) c = platform::UpperAsciiChar(c);
}

std::string UpperAscii(std::string_view text) {
  std::string s(text);
  UpStr(s);
  return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) noexcept { return platform::EqualNoCase(a, b); }

bool StartsNoCase(std::string_view text, std::string_view prefix) noexcept {
  // The size check comes first, so substr takes exactly prefix.size() characters; an empty prefix
  // matches any text.
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

std::string PadLeft(std::string_view text, char fill, std::size_t width) {
  std::string s;
  // A text that already reaches width gets no fill and is never cut: PadLeft("1234", '0', 3) gives
  // "1234".
  if (text.size() < width) s.assign(width - text.size(), fill);
  s += text;
  return s;
}

std::string ShortCut(std::string_view text) { return std::string(text.substr(0, kShortStringMax)); }

std::string FromPStr(const unsigned char* pstr) {
  if (!pstr) return {};
  // The first byte is the length, 0 to 255, and that many bytes must follow it.
  return std::string(reinterpret_cast<const char*>(pstr + 1), pstr[0]);
}

void ToPStr(unsigned char* dest, std::string_view text) noexcept {
  if (!dest) return;
  // Longer texts are cut to kShortStringMax (255, as the tests show) so the count fits the one
  // length byte; dest needs room for n + 1 bytes.
  size_t n = std::min(text.size(), kShortStringMax);
  dest[0] = static_cast<unsigned char>(n);
  std::memcpy(dest + 1, text.data(), n);
}

void ShortToCharArray(char* dest, std::string_view source, std::size_t size) noexcept {
  if (!dest || size == 0) return;
  // size - 1 leaves room for the terminator, so "abcdefgh" into 5 bytes gives "abcd"; a size of 0
  // writes nothing at all.
  size_t n = std::min(source.size(), size - 1);
  std::memcpy(dest, source.data(), n);
  dest[n] = '\0';
}

char* ShortToPChar(char* buffer, std::string_view source, std::size_t size) noexcept {
  // With a null buffer nothing is written and null comes back.
  ShortToCharArray(buffer, source, size);
  return buffer;
}

}  // namespace lark
