// Hex escapes of URL components.
#include "pluginlib/hex_escape.h"

#include <cstring>

#include "pluginlib/global_lock.h"
#include "support/counting_alloc.h"

namespace lark::plugin {
namespace {

// An ASCII-only test: bytes from 0x80 up are never letters here, so they are always escaped.
bool IsAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// -1 marks a non-hex character, which makes HexDecode copy the escape unchanged.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void HexEncode(char* text, std::size_t size, char escape) noexcept {
  if (!text || size == 0) return;
  // The work buffer has text's capacity, so whatever fits in work also fits in text on the copy
  // back.
  char* work = static_cast<char*>(mem::GetMem(size, "HexEncode"));
  if (!work) return;
  static constexpr char kDigits[] = "0123456789abcdef";
  GlobalLockGuard lock;
  std::size_t n = 0;
  for (const char* p = text; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (IsAlnum(c)) {
      // n + 1 < size keeps the last byte for the terminator, and an escape's three bytes need n +
      // 3 < size. With size 6 and "abc d", n is 3 after "abc", so 6 < 6 fails and the space is
      // dropped, while "d" still fits at 3.
      if (n + 1 < size) work[n++] = static_cast<char>(c);
    } else if (n + 3 < size) {
      work[n++] = escape;
      // The high nibble comes first: 0xE9 gives "e" then "9".
      work[n++] = kDigits[c >> 4];
      work[n++] = kDigits[c & 15];
    }
  }
  work[n] = '\0';
  std::memcpy(text, work, n + 1);
  mem::FreeMem(work);
}

void HexDecode(char* text, char escape) noexcept {
  if (!text) return;
  std::size_t len = std::strlen(text);
  // Decoding never lengthens the text, so len + 1 bytes suffice.
  char* work = static_cast<char*>(mem::GetMem(len + 1, "HexDecode"));
  if (!work) return;
  GlobalLockGuard lock;
  std::size_t n = 0;
  for (std::size_t i = 0; i < len;) {
    // Both digits must lie inside the text: in "ab~4" the escape at 2 fails 4 < 4 and is copied as
    // it is.
    if (text[i] == escape && i + 2 < len) {
      int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        work[n++] = static_cast<char>(hi * 16 + lo);
        i += 3;
        continue;
      }
    }
    work[n++] = text[i++];
  }
  work[n] = '\0';
  std::memcpy(text, work, n + 1);
  mem::FreeMem(work);
}

}  // namespace lark::plugin
