// The file-name rule and the plain-name check, one table of names.
#include "lark/file_name_rule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string name;
  bool rule;
  bool plain;
};

}  // namespace

TEST(FileNameRule, RuleAndPlainCheckOverOneTable) {
  const Case cases[] = {
      {"READ.ME", true, true},
      {"ABCDEFGHI.TX", false, false},   // first dot at position 10
      {"ABCDEFGH.TXT", true, true},     // dot at 9, three after it
      {"A.BCDE", false, false},         // four after the dot
      {"readme.txt", false, false},     // lower case
      {"ABCDEFGHIJKL", true, true},     // 12 characters without a dot
      {"ABCDEFGHIJKLM", false, false},  // 13
      {"A B", false, false},
      {"X*.TXT", false, false},
      {"X?.TXT", false, false},
      {"C:X", false, false},
      {"A\\B", false, false},
      {"A/B", false, false},
      {"A|B", false, false},
      {"A<B", false, false},
      {"A,B", false, false},
      {"A'B", false, false},
      {"A[B]", false, false},
      {"A{B}", false, false},
      {"A^B", false, false},
      {"A`B", false, false},
      {"A\"B", false, false},
      {"", false, false},
      {"   ", false, false},
      {".", true, false},
      {"..", true, false},
      {" A.ZIP", true, false},
      {"A.ZIP ", true, false},
      {"\tA.ZIP", true, false},
      {"..\\X.INI", false, false},
      {"NOTE.TXT", true, true},
      {"A.B.C", true, true},  // three characters after the first dot
      // The rule lets control bytes through; a plain name holds none.
      {"A\nB.ZIP", true, false},
      {std::string(1, '\x01'), true, false},
      {"A\x7F.ZIP", true, false},
      {"A\tB", true, false},
      {"README.TXT", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lark::PassesFileNameRule(c.name), c.rule) << '"' << c.name << '"';
    EXPECT_EQ(lark::IsPlainFileName(c.name), c.plain) << '"' << c.name << '"';
  }
}

TEST(FileNameRule, UsableAtCompileTime) {
  static_assert(lark::PassesFileNameRule("READ.ME"));
  static_assert(!lark::IsPlainFileName(".."));
}
