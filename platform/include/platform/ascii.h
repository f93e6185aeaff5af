// ASCII-only case handling: texts are bytes, and only "a".."z" and "A".."Z"
// have a case.
#pragma once

#include <string>
#include <string_view>

namespace lark::platform {

constexpr char UpperAsciiChar(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

constexpr bool EqualNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAsciiChar(a[i]) != UpperAsciiChar(b[i])) return false;
  return true;
}

// Byte order with "a".."z" read as "A".."Z", for listings sorted without case.
constexpr bool LessNoCase(std::string_view a, std::string_view b) noexcept {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(UpperAsciiChar(a[i]));
    const auto y = static_cast<unsigned char>(UpperAsciiChar(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

}  // namespace lark::platform
