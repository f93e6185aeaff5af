// "<$" to "&lt;$" for values handed to the page-script engine.
#include "pluginlib/tag_escape.h"

#include <algorithm>
#include <cstring>

namespace lark::plugin {

std::string EscapeTagOpen(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '$')
      out += "&lt;";
    else
      out += text[i];
  }
  return out;
}

std::size_t EscapeTagOpen(char* buf, std::size_t size) noexcept {
  if (!buf || size == 0) return 0;
  std::size_t len = strnlen(buf, size - 1);
  buf[len] = '\0';
  for (std::size_t i = 0; i + 1 < len; ++i) {
    if (buf[i] != '<' || buf[i + 1] != '$') continue;
    // "<" becomes "&lt;": three more bytes, the tail cut to the buffer.
    if (i + 4 > size - 1) {
      len = i;  // no room for the whole entity: the text ends here
      buf[len] = '\0';
      break;
    }
    std::size_t tail = std::min(len - i - 1, size - 1 - (i + 4));
    std::memmove(buf + i + 4, buf + i + 1, tail);
    std::memcpy(buf + i, "&lt;", 4);
    len = i + 4 + tail;
    buf[len] = '\0';
    i += 3;
  }
  return len;
}

}  // namespace lark::plugin
