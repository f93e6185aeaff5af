// Text routines.
#include "support/text.h"

#include <gtest/gtest.h>

using namespace lark;

TEST(Text, UpStrTouchesOnlyAsciiLetters) {
  // 0xE9 lies outside ASCII, so only the letters change, while the high byte, the digits and the
  // braces stay as they are.
  std::string s = "abc\xe9z{09}";
  UpStr(s);
  EXPECT_EQ(s, "ABC\xe9Z{09}");
  EXPECT_TRUE(EqualNoCase("httpserv.ini", "HTTPSERV.INI"));
  // Bytes above 127 are not folded, so these two differ.
  EXPECT_FALSE(EqualNoCase("\xe9", "\xc9"));
  EXPECT_TRUE(StartsNoCase("SQLite_master", "sqlite_"));
  // Any text starts with the empty prefix.
  EXPECT_TRUE(StartsNoCase("abc", ""));
  EXPECT_FALSE(StartsNoCase("sqlit", "sqlite_"));
  EXPECT_FALSE(StartsNoCase("xsqlite_", "sqlite_"));
}

TEST(Text, PaddingAndBoundedCopies) {
  EXPECT_EQ(PadLeft("7", '0', 3), "007");
  EXPECT_EQ(PadLeft("1234", '0', 3), "1234");
  char buf[5];
  ShortToCharArray(buf, "abcdefgh", sizeof buf);
  EXPECT_STREQ(buf, "abcd");
  // A null buffer comes back as null, with nothing written.
  EXPECT_EQ(ShortToPChar(nullptr, "x", 4), nullptr);
  EXPECT_EQ(Min(-3, 2), -3);
}

TEST(Text, ShortStringsHoldTwoHundredFiftyFiveCharacters) {
  unsigned char p[256];
  ToPStr(p, std::string(300, 'q'));
  EXPECT_EQ(p[0], 255);
  // 300 characters are stored as 255, the most that one length byte can count.
  EXPECT_EQ(FromPStr(p), std::string(255, 'q'));
  ToPStr(p, "");
  EXPECT_EQ(FromPStr(p), "");
  EXPECT_EQ(ShortCut(std::string(256, 'x')).size(), 255u);
}
