// HTML entities for the five characters that change markup.
#include "pluginlib/html_escape.h"

#include <cstring>

namespace lark::plugin {
namespace {

// The entity of `c`, or an empty view when the byte stays.
constexpr std::string_view EntityOf(char c) noexcept {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return {};
  }
}

constexpr std::size_t WidthOf(char c) noexcept {
  std::string_view e = EntityOf(c);
  return e.empty() ? 1 : e.size();
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    std::string_view e = EntityOf(c);
    if (e.empty())
      out += c;
    else
      out += e;
  }
  return out;
}

std::size_t HtmlEscape(char* buf, std::size_t size) noexcept {
  if (!buf || size == 0) return 0;
  const std::size_t room = size - 1;
  const std::size_t len = strnlen(buf, room);
  // First pass: how many characters fit whole, and the length they make.
  std::size_t taken = 0;
  std::size_t out = 0;
  while (taken < len && out + WidthOf(buf[taken]) <= room) out += WidthOf(buf[taken++]);
  // Second pass from the back: the output never overtakes its input.
  std::size_t w = out;
  for (std::size_t i = taken; i-- > 0;) {
    std::string_view e = EntityOf(buf[i]);
    if (e.empty()) {
      buf[--w] = buf[i];
    } else {
      w -= e.size();
      std::memcpy(buf + w, e.data(), e.size());
    }
  }
  buf[out] = '\0';
  return out;
}

}  // namespace lark::plugin
