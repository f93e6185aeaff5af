// Word wrap and line splitting.
#include "kzbind/text_lines.h"

namespace lark::kzbind {
namespace {

constexpr bool IsBreak(char c) { return c == ' ' || c == '-'; }

// Breaks after the last space or hyphen in the first width characters. With none there, it breaks
// hard at width. A break at index 0 counts as none. Trailing blanks of each line and leading
// blanks of the rest are dropped. The remainder is always appended, so empty text gives one empty
// line. Width 5 on "ab cdefg" gives "ab" and "cdefg". A width of zero or less appends the text
// whole.
void Wrap(std::string_view text, int width, std::vector<std::string>& out) {
  if (width > 0) {
    const std::size_t w = static_cast<std::size_t>(width);
    while (text.size() > w) {
      std::size_t at = w - 1;
      while (at > 0 && !IsBreak(text[at])) --at;
      if (at == 0) at = w - 1;
      std::string_view line = text.substr(0, at + 1);
      while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
      out.emplace_back(line);
      text.remove_prefix(at + 1);
      while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
  }
  out.emplace_back(text);
}

}  // namespace

std::vector<std::string> WrapTextLines(std::string_view text, int width) {
  std::vector<std::string> out;
  Wrap(text, width, out);
  return out;
}

std::vector<std::string> SplitTextLines(std::string_view text, int width) {
  std::vector<std::string> out;
  // Empty text gives no lines at all, unlike WrapTextLines. A break at the very end adds no empty
  // last line.
  while (!text.empty()) {
    std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      Wrap(text, width, out);
      break;
    }
    Wrap(text.substr(0, end), width, out);
    std::size_t next = end + 1;
    // A CR followed by LF is one break. A lone CR or a lone LF each ends a line.
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    text.remove_prefix(next);
  }
  return out;
}

}  // namespace lark::kzbind
