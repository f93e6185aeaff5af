// Length-prefixed strings: a length byte and up to 255 characters.
#pragma once

#include <cstddef>

namespace lark::plugin {

// Copies at most `max` characters of `pstr` into `buf` and terminates it
// (buf holds max + 1 bytes).
void ShortToC(const unsigned char* pstr, char* buf, std::size_t max) noexcept;
// Copies at most `max` (and at most 255) characters of `text` into `pbuf`
// and sets the length byte.
void CToShort(const char* text, unsigned char* pbuf, std::size_t max) noexcept;
// Upper-cases the characters in place.
void ShortUpper(unsigned char* pstr) noexcept;

}  // namespace lark::plugin
