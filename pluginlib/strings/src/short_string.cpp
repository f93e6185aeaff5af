// Length-prefixed strings.
#include "pluginlib/short_string.h"

#include <algorithm>
#include <cstring>

#include "pluginlib/ascii.h"

namespace lark::plugin {

void ShortToC(const unsigned char* pstr, char* buf, std::size_t max) noexcept {
  if (!buf) return;
  // A null pstr gives an empty text; capping at max means buf needs only max + 1 bytes.
  std::size_t n = pstr ? std::min<std::size_t>(pstr[0], max) : 0;
  if (n) std::memcpy(buf, pstr + 1, n);
  buf[n] = '\0';
}

void CToShort(const char* text, unsigned char* pbuf, std::size_t max) noexcept {
  if (!pbuf) return;
  // The length byte holds at most 255, so a 300-character text is stored as 255 characters.
  std::size_t n = text ? std::min({std::strlen(text), max, std::size_t(255)}) : 0;
  if (n) std::memcpy(pbuf + 1, text, n);
  pbuf[0] = static_cast<unsigned char>(n);
}

void ShortUpper(unsigned char* pstr) noexcept {
  if (!pstr) return;
  // Index 0 is the length, so the characters run from 1 to pstr[0]; a size_t i cannot wrap at 255.
  for (std::size_t i = 1; i <= pstr[0]; ++i)
    pstr[i] = static_cast<unsigned char>(UpperChar(static_cast<char>(pstr[i])));
}

}  // namespace lark::plugin
