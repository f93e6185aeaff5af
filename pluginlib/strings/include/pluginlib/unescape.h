// Backslash escapes: "\0", "\n" and "\r".
#pragma once

#include <cstddef>

namespace lark::plugin {

// Copies src to dst, turning "\0", "\n" and "\r" into NUL, LF and CR; a
// backslash before anything else is copied as it is. Writes no terminator
// and answers the number of bytes written (never more than strlen(src)).
std::size_t UnescapeText(const char* src, char* dst) noexcept;

}  // namespace lark::plugin
