// Backslash escapes.
#include "pluginlib/unescape.h"

namespace lark::plugin {

std::size_t UnescapeText(const char* src, char* dst) noexcept {
  if (!src || !dst) return 0;
  std::size_t n = 0;
  while (*src) {
    // src[1] is read only after a backslash; a trailing backslash meets the terminator and is
    // copied alone.
    if (src[0] == '\\' && (src[1] == '0' || src[1] == 'n' || src[1] == 'r')) {
      dst[n++] = src[1] == '0' ? '\0' : src[1] == 'n' ? '\n' : '\r';
      src += 2;
    } else {
      dst[n++] = *src++;
    }
  }
  // A "\0" escape writes a NUL into dst, so callers must use n rather than strlen.
  return n;
}

}  // namespace lark::plugin
