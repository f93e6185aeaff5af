// Small text routines shared by the server and the libraries: ASCII
// upper-casing, padding, short strings (a length byte and up to 255
// characters) and bounded copies into C buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lark {

inline constexpr std::size_t kShortStringMax = 255;

// Upper-cases "a".."z" in place; every other byte is left alone.
void UpStr(std::string& text) noexcept;
std::string UpperAscii(std::string_view text);
bool EqualNoCase(std::string_view a, std::string_view b) noexcept;
// Whether `text` begins with `prefix`, ASCII letters compared without case.
bool StartsNoCase(std::string_view text, std::string_view prefix) noexcept;

// The smaller of two int32 values.
constexpr int32_t Min(int32_t a, int32_t b) noexcept { return a < b ? a : b; }

// `fill` put in front of `text` until it has at least `width` characters.
std::string PadLeft(std::string_view text, char fill, std::size_t width);

// Cuts to 255 characters, as a short string holds.
std::string ShortCut(std::string_view text);

// A short string in memory: byte 0 the length, then the characters.
std::string FromPStr(const unsigned char* pstr);
// Writes `text` cut to 255 as a short string into a 256-byte buffer.
void ToPStr(unsigned char* dest, std::string_view text) noexcept;

// Copies at most size - 1 characters of `source` into `dest` and ends it
// with NUL (nothing when size is 0).
void ShortToCharArray(char* dest, std::string_view source, std::size_t size) noexcept;
// The same into a buffer that may be null (then nothing happens); answers
// the buffer.
char* ShortToPChar(char* buffer, std::string_view source, std::size_t size) noexcept;

}  // namespace lark
