// ASCII-only case folding for byte texts (bytes from 0x80 up pass through).
#pragma once

namespace lark::plugin {

constexpr char UpperChar(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

constexpr bool SameNoCase(char a, char b) noexcept { return UpperChar(a) == UpperChar(b); }

}  // namespace lark::plugin
