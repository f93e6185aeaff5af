// Library words.
#include "kzbind/library_words.h"

#include "pluginlib/ascii.h"

namespace lark::kzbind {

// Words are numbered from 1. Any other number gives an empty view.
std::string_view LibraryWords::Word(int n) const {
  if (n < 1 || n > count) return {};
  return words[static_cast<std::size_t>(n - 1)];
}

void LibraryWords::Clear() {
  count = 0;
  current = 0;
  for (std::string& w : words) w.clear();
}

void ParseLibraries(LibraryWords& w, std::string_view text, int startWord) {
  // Words already parsed are kept until Clear, and an empty text parses nothing.
  if (w.count != 0 || text.empty()) return;
  std::size_t pos = 0;
  while (w.count < kMaxLibraryWords && pos < text.size()) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    std::string& word = w.words[static_cast<std::size_t>(w.count++)];
    word.clear();
    // A word is upper-cased and cut at kLibraryWordMax characters. The rest of an overlong word
    // starts the next word.
    while (pos < text.size() && text[pos] != ' ' && word.size() < kLibraryWordMax)
      word += plugin::UpperChar(text[pos++]);
  }
  // The start word is clamped to the range 1 to count+1. With 3 words, a start word of 9 becomes
  // 4.
  if (startWord < 1) w.current = 1;
  else if (startWord > w.count) w.current = w.count + 1;
  else w.current = startWord;
}

bool HasWildcard(std::string_view text) noexcept { return text.find_first_of("*?") != std::string_view::npos; }

}  // namespace lark::kzbind
