// Short strings, in-place edits, searching, replacing, path stripping and
// the plug-ins' names of the CRC-32.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pluginlib/crc32.h"
#include "pluginlib/leading_int.h"
#include "pluginlib/short_string.h"
#include "pluginlib/text_edit.h"
#include "pluginlib/text_search.h"
#include "support/counting_alloc.h"

using namespace lark::plugin;

TEST(ShortString, ConvertsBothWaysWithinLimits) {
  unsigned char p[256];
  CToShort("hello", p, 3);
  EXPECT_EQ(p[0], 3);
  char c[8];
  ShortToC(p, c, 7);
  EXPECT_STREQ(c, "hel");
  ShortToC(p, c, 2);
  EXPECT_STREQ(c, "he");
  ShortUpper(p);
  ShortToC(p, c, 7);
  EXPECT_STREQ(c, "HEL");
  std::string longText(300, 'x');
  CToShort(longText.c_str(), p, 1000);
  EXPECT_EQ(p[0], 255);
}

TEST(TextEdit, InsertDeleteUpperPad) {
  char buf[12] = "hello";
  StrInsert("XY", buf, 2, sizeof buf);
  EXPECT_STREQ(buf, "heXYllo");
  StrInsert("12345", buf, 100, sizeof buf);  // pos beyond the text: appended, cut to the buffer
  EXPECT_STREQ(buf, "heXYllo1234");
  StrDelete(buf, 2, 2);
  EXPECT_STREQ(buf, "hello1234");
  StrDelete(buf, 5, 100);
  EXPECT_STREQ(buf, "hello");
  StrDelete(buf, 9, 1);
  EXPECT_STREQ(buf, "hello");
  StrUpper(buf);
  EXPECT_STREQ(buf, "HELLO");
  StrUpper(nullptr);

  char two[3] = "7";
  PadLeft(two, 2, '0', sizeof two);
  EXPECT_STREQ(two, "07");
  PadLeft(two, 2, '0', sizeof two);
  EXPECT_STREQ(two, "07");
  PadLeft(two, 10, '0', sizeof two);  // never past the buffer
  EXPECT_STREQ(two, "07");

  char num[21];
  EXPECT_STREQ(IntToText(-2147483647 - 1, num), "-2147483648");
  EXPECT_STREQ(LongToStr(9000000000LL, num), "9000000000");
}

TEST(TextSearch, FindsWithoutCase) {
  struct Case {
    const char* needle;
    const char* haystack;
    long index;
  } cases[] = {
      {"LO", "hello", 3},      {"x", "hello", -1},     {"", "hello", 0},        {"", "", -1},
      {"hello!", "hello", -1}, {"\xE9", "caf\xE9", 3}, {"\xC9", "caf\xE9", -1},  // only ASCII letters fold
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IndexOfText(c.needle, c.haystack), c.index) << c.needle << " in " << c.haystack;
    EXPECT_EQ(ContainsText(c.needle, c.haystack), c.index >= 0);
  }
  EXPECT_EQ(IndexOfTextN("lo", "hello", 4), -1);
  EXPECT_EQ(IndexOfTextN("ll", "hello", 4), 2);
}

TEST(TextSearch, ReplaceRepeatsPassesUntilTheTextNoLongerOccursWithinTheMaximum) {
  struct Case {
    const char* text;
    const char* what;
    const char* with;
    std::size_t max;
    const char* out;
    int count;
  } cases[] = {
      {"a<b>c", "<", "&lt;", 40, "a&lt;b>c", 1},
      {"<$x> <$Y>", "<$", "&lt;$", 40, "&lt;$x> &lt;$Y>", 2},
      {"aaabb", "ab", "", 40, "a", 2},             // a pass makes the next occurrence
      {"aAbB", "ab", "", 40, "", 2},               // found without case
      {"<<$$", "<$", "$", 40, "$$", 2},
      {"aab", "ab", "bba", 5, "bbbba", 3},         // the third pass is cut at 5
      {"Aaa", "a", "aa", 40, "aaaaaa", 3},         // replacement text holds `what`: each once, no rescan
      {"abAB", "ab", "xAB", 40, "xABxAB", 2},      // ... also in another case
      {"abc", "", "x", 40, "abc", 0},              // empty search text changes nothing
      {"x.x.x", ".", "___", 7, "x___x__", 2},      // the second pass is cut at 7
      {"x.x.x.x.x", ".", "__", 8, "x__x__x_", 3},  // cut at max first, then each pass
      {"none here", "zz", "y", 40, "none here", 0},
  };
  for (const Case& c : cases) {
    char buf[64];
    std::strcpy(buf, c.text);
    int64_t before = lark::mem::GetAllocatedMemory();
    EXPECT_EQ(StrReplace(buf, c.what, c.with, c.max), c.count) << c.text;
    EXPECT_STREQ(buf, c.out) << c.text;
    EXPECT_LE(std::strlen(buf), c.max);
    EXPECT_EQ(lark::mem::GetAllocatedMemory(), before);
  }
}

TEST(TextSearch, ReplaceCutsALongerTextAtTheMaximumFirst) {
  // "<$" only past the limit: the text is still cut, so nothing unsearched
  // survives; with no occurrence at all it is cut too.
  for (std::size_t at : {std::size_t{4500}, std::size_t{10}, std::string::npos}) {
    std::string text(5000, 'x');
    if (at != std::string::npos) text.replace(at, 2, "<$");
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    int count = StrReplace(buf.data(), "<$", "&lt;$", 4096);
    std::string_view out(buf.data());
    EXPECT_EQ(out.size(), 4096u) << at;
    EXPECT_EQ(out.find("<$"), std::string_view::npos) << at;
    EXPECT_EQ(count, at == 10 ? 1 : 0) << at;
  }
}

TEST(TextSearch, StripPathKeepsTheLastComponent) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"a\\b/c.txt", "c.txt"}, {"plain", "plain"}, {"dir/", ""}, {"\\x", "x"}};
  for (const Case& c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    StripPath(buf);
    EXPECT_STREQ(buf, c.out);
  }
}

TEST(Crc32Names, ThePluginNamesGiveTheKnownValues) {
  // A cache key continues a register over the request's parts.
  EXPECT_EQ(CrcString("abc", 0, 1), 0xCADBBE3Du);
  EXPECT_EQ(CrcContinue("c", CrcString("ab", 0, 1), 1), 0xCADBBE3Du);
  EXPECT_EQ(CrcContinue("abc", 0xFFFFFFFFu, 0), 0x5C7CFCB7u);
  EXPECT_EQ(CrcStep('a', ~0u), CrcString("a", 0, 1));
}

TEST(LeadingInt, ReadsAsStrtolAndSaturates) {
  const struct {
    const char* text;
    int32_t value;
  } rows[] = {
      {"  -12abc", -12}, {"\t\n+7", 7},  {"abc", 0},         {"", 0},
      {"- 5", 0},        {"+-5", 0},       {"0042x", 42},      {"2147483647", 2147483647},
      {"2147483648", 2147483647},          {"99999999999999999999999", 2147483647},
      {"-2147483648", INT32_MIN},          {"-99999999999", INT32_MIN},
  };
  for (const auto& r : rows) EXPECT_EQ(LeadingInt32(r.text), r.value) << r.text;
}
