// The one HTML escape of every page that shows request or stored text:
// "&", "<", ">", '"' and "'" become "&amp;", "&lt;", "&gt;", "&quot;" and
// "&#39;"; every other byte stays as it is. Its output holds no "<$".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lark::plugin {

std::string HtmlEscape(std::string_view text);

// In place in a buffer of `size` bytes (with the terminator), as
// EscapeTagOpen counts it. The text ends before the first character or
// entity that would not fit whole, so it never ends inside an entity.
// Answers the new length.
std::size_t HtmlEscape(char* buf, std::size_t size) noexcept;

}  // namespace lark::plugin
