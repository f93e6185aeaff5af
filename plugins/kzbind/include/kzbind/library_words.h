// Library words: the list of name patterns a visitor gives for the file
// library's directory list and search and the message board's conference
// list ("games* util*"). Names are matched against a word with
// lark::plugin::WildcardMatch, case kept.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace lark::kzbind {

inline constexpr int kMaxLibraryWords = 32;
inline constexpr std::size_t kLibraryWordMax = 8;

struct LibraryWords {
  int count = 0;    // words held, 0 to 32
  int current = 0;  // 1-based; above count when none is left
  std::array<std::string, kMaxLibraryWords> words;

  // Word `n` (1-based); empty outside 1..count.
  std::string_view Word(int n) const;
  // Empties the list.
  void Clear();
};

// Only when no words are held and `text` is not empty: up to 32 words,
// each taken after skipping blanks as up to 8 non-blank characters,
// upper-cased (a longer run of non-blanks goes on as the next word;
// trailing blanks give an empty last word). The current word becomes
// `startWord`: 1 when 0 or less, count + 1 (none left) when above count.
void ParseLibraries(LibraryWords& words, std::string_view text, int startWord);

// True when the text holds "*" or "?".
bool HasWildcard(std::string_view text) noexcept;

}  // namespace lark::kzbind
