// Hex escapes of URL components: letters and digits stay, every other byte
// becomes the escape character and two lower-case hexadecimal digits.
#pragma once

#include <cstddef>

namespace lark::plugin {

inline constexpr char kHexEscape = '~';

// Rewrites text in place; size is its capacity with the terminator. A kept
// character is written while fewer than size - 1 are written, an escaped
// one while fewer than size - 3 are; a byte that does not fit is dropped
// and the scan goes on. When no work buffer can be had, text stays.
void HexEncode(char* text, std::size_t size, char escape = kHexEscape) noexcept;
// Rewrites text in place: an escape followed by two hexadecimal digits
// (either case) becomes that byte. An escape among the last two characters,
// or followed by anything but two hexadecimal digits, stays as it is.
void HexDecode(char* text, char escape = kHexEscape) noexcept;

}  // namespace lark::plugin
