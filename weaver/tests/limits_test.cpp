// The limits of a run: 2000-character pieces, the 5119-character line,
// argument texts, and value-tag nesting in arguments.
#include <gtest/gtest.h>

#include <string>

#include "page_fixture.h"

namespace lark::weaver::test {
namespace {

using LimitsTest = PageTest;

TEST_F(LimitsTest, LongLinesComeInPiecesOf2000) {
  std::string a(2500, 'a');
  EXPECT_EQ(Page(a + "\n"), a + "\n");
  // A tag cut at a piece boundary: the first piece ends in an unclosed
  // "<$", the rest is plain text of the next piece.
  std::string b(1998, 'b');
  EXPECT_EQ(Page(b + "<$hello>\n"), b + "<$hello>\n");
  EXPECT_EQ(sd_.NoTemplate, 0);
  // Exactly 2000 characters and a line end: the line end comes alone.
  std::string c(2000, 'c');
  EXPECT_EQ(Page(c + "\r\nd\n"), c + "\nd\n");
  EXPECT_EQ(Page(std::string(100000, 'x') + "<$hello>\n"), std::string(100000, 'x') + "Hello\n");
}

TEST_F(LimitsTest, TheLineHolds5119Characters) {
  // 5000 characters after insertion are processed whole.
  std::string x(1990, 'x');
  EXPECT_EQ(Page("<$long>" + x + "\n"), std::string(3000, 'L') + x + "\n");
  // Beyond 5119 the excess falls off the end, the line end with it.
  EXPECT_EQ(Page("<$long><$long>END\n"), std::string(5105, 'L'));
  // A value inserted near the end of a long line is cut to the room left.
  // $v holds 2096 characters (the argument text "$v LLL..." is cut to
  // 2099). The first value fits whole; the second tag's ">" is then at
  // 4023, so 1095 characters of the second value fit, and the rest of the
  // line (the third tag and the line end) falls off.
  std::string y(1900, 'y');
  EXPECT_EQ(Page("<$define $v <$long>>" + y + "<$v><$v><$v>\n"), y + std::string(2096 + 1095, 'L'));
}

TEST_F(LimitsTest, ArgumentTextsAreCutTo2099) {
  EXPECT_EQ(Page("<$br <$long>>\n"), "[" + std::string(2099, 'L') + "]\n");
}

TEST_F(LimitsTest, NestingInArgumentsIsFollowedElevenLevels) {
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<$br ";
    s += "x";
    for (int i = 0; i < depth; ++i) s += ">";
    return s;
  };
  // The tags inside $define's argument are at levels 1 to 12.
  Page("<$define $v " + nested(12) + ">\n");
  EXPECT_EQ(calls_, 11);
  ASSERT_FALSE(argsSeen_.empty());
  EXPECT_EQ(argsSeen_.front(), "<$br x>") << "the twelfth level stayed text";
  calls_ = 0;
  argsSeen_.clear();
  Page("<$define $v " + nested(11) + ">\n");
  EXPECT_EQ(calls_, 11);
  EXPECT_EQ(argsSeen_.front(), "x");
}

}  // namespace
}  // namespace lark::weaver::test
