// Glob matching with single-star backtracking (linear in practice, never
// exponential: only the most recent star is retried).
#include "pluginlib/wildcard.h"

#include "pluginlib/ascii.h"

namespace lark::plugin {

int WildcardMatch(std::string_view text, std::string_view pattern, int caseSensitive) noexcept {
  std::size_t t = 0, p = 0;
  std::size_t starP = std::string_view::npos, starT = 0;
  auto same = [&](char a, char b) { return caseSensitive ? a == b : SameNoCase(a, b); };
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], text[t]))) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return 0;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size() ? 1 : 0;
}

}  // namespace lark::plugin
