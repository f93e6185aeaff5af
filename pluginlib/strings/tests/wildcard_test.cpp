// Whole-text wildcard matching with backtracking.
#include "pluginlib/wildcard.h"

#include <gtest/gtest.h>

#include <string>

using namespace lark::plugin;

TEST(Wildcard, MatchesWholeTexts) {
  struct Case {
    const char* text;
    const char* pattern;
    // Nonzero compares letters exactly and 0 folds case, as the two "abc" against "ABC" rows show
    // (match with 0, no match with 1).
    int caseSensitive;
    // 1 when the whole text matches the pattern, 0 otherwise; a match of a prefix alone does not
    // count, so "x" against "" and "abc" against "a?" give 0.
    int match;
  } cases[] = {
      {"192.168.1.20", "192.168.1.*", 1, 1},
      {"192.168.10.1", "192.168.1.*", 1, 0},
      {"", "*", 1, 1},
      {"211", "*1", 1, 1},  // backtracking: the star does not stop at the first 1
      {"10.5.0.1", "10.?.0.1", 1, 1},
      {"10.15.0.5", "10.*.5", 1, 1},
      {"a", "a*", 1, 1},
      {"a", "a**", 1, 1},
      {"abc", "ABC", 0, 1},
      {"abc", "ABC", 1, 0},
      {"abc", "a?", 1, 0},
      {"", "", 1, 1},
      {"x", "", 1, 0},
      {"", "?", 1, 0},
      {"mississippi", "*sip*", 1, 1},
      {"mississippi", "m*iss*ppi", 1, 1},
      {"mississippi", "m*x*", 1, 0},
  };
  // Streaming the text and the pattern makes a failure name the row it came from.
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatch(c.text, c.pattern, c.caseSensitive), c.match) << c.text << " ~ " << c.pattern;
}

TEST(Wildcard, ManyStarsStayFast) {
  std::string text(5000, 'a');
  std::string pattern;
  // The pattern is fifty "*a" pairs and then "b", and the text holds no b, so the answer must be
  // 0; the case only ends in reasonable time when the matcher does not retry every split of the
  // stars.
  for (int i = 0; i < 50; ++i) pattern += "*a";
  pattern += "b";
  EXPECT_EQ(WildcardMatch(text, pattern, 1), 0);
}
