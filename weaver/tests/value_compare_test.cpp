// Value kinds, integer parsing and the case comparisons.
#include "value_compare.h"

#include <gtest/gtest.h>

#include "commands.h"

using namespace lark::weaver;

// Leading spaces and any run of + and - signs are allowed before a number, but a trailing space
// makes it text; an exponent with a minus sign is text, while "1e3" is real.
TEST(ValueCompare, KindsOfTexts) {
  struct Case {
    const char* text;
    ValueKind kind;
  } cases[] = {
      {"10", ValueKind::Integer}, {" -5", ValueKind::Integer}, {"+-+7", ValueKind::Integer},
      {"10.0", ValueKind::Real},  {"1e3", ValueKind::Real},    {".5", ValueKind::Real},
      {"1e-3", ValueKind::Text},  {"1.2.3", ValueKind::Text},  {"1e3e", ValueKind::Text},
      {"", ValueKind::Text},      {" - ", ValueKind::Text},    {"1*", ValueKind::Text},
      {"e", ValueKind::Text},     {"5 ", ValueKind::Text},
  };
  for (const Case& c : cases) EXPECT_EQ(KindOf(c.text), c.kind) << "'" << c.text << "'";
}

TEST(ValueCompare, IntegersParseLikeTheLanguage) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"42", 42},
      {"  -7", -7},
      {"+3", 3},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"--5", 0},
      {"4294967297", 1},  // wraps at 32 bits
      {"-2147483648", INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInt(c.text), c.value) << c.text;
}

// Two numbers compare as numbers, with integer and real mixed, and other values compare as text
// without case. The exact form still ignores the difference between "10" and "10.0", and the
// wildcard form never holds for two integers.
TEST(ValueCompare, CaseComparisons) {
  struct Case {
    const char* sw;
    int32_t code;
    const char* value;
    bool holds;
  } cases[] = {
      {"10", kCmdCase, "10.0", true},     // real
      {"10", kCmdCaseWild, "1*", true},   // text
      {"10", kCmdCaseWild, "10", false},  // two integers: never
      {"B", kCmdCaseGt, "b", false},      // equal without case
      {"abc", kCmdCaseExact, "ABC", false},
      {"abc", kCmdCase, "ABC", true},
      {" -5", kCmdCase, "-5", true},
      {"1e3", kCmdCase, "1000", true},
      {"1e-3", kCmdCase, "0.001", false},  // text against real: text
      {"", kCmdCase, "", true},
      {"9", kCmdCaseLt, "10", true},    // integers, not text
      {"9", kCmdCaseLt, "10a", false},  // text: "9" > "10a"
      {"abc", kCmdCaseLt, "abd", true},
      {"b", kCmdCaseLe, "B", true},
      {"B", kCmdCaseGe, "b", true},
      {"2.5", kCmdCaseGt, "2", true},
      {"10", kCmdCaseExact, "10.0", true},  // numbers compare as $case
      {"\xE9", kCmdCaseGt, "z", true},      // bytes compare unsigned
      {"211", kCmdCaseWild, "*1x", false},
      {"a211", kCmdCaseWild, "A*1", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CaseHolds(c.code, c.sw, c.value), c.holds)
        << "'" << c.sw << "' " << c.code << " '" << c.value << "'";
}
