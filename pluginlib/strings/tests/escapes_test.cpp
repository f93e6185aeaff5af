// Hex escapes, backslash escapes, the charset translation, the HTML escape
// and "<$" escaping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pluginlib/charset.h"
#include "pluginlib/hex_escape.h"
#include "pluginlib/html_escape.h"
#include "pluginlib/tag_escape.h"
#include "pluginlib/unescape.h"

using namespace lark::plugin;

// Each case encodes, then decodes in the same 64-byte buffer, so the round trip must give back the
// plain text; "~" itself becomes "~7e", so decoding cannot mistake it for an escape.
TEST(HexEscape, EncodesAndDecodes) {
  struct Case {
    std::string plain;
    std::string encoded;
  } cases[] = {
      {"a b\tc\xE9", "a~20b~09c~e9"},
      {"Az09", "Az09"},
      {"", ""},
      {"~", "~7e"},
  };
  for (const Case& c : cases) {
    char buf[64] = {};
    std::strcpy(buf, c.plain.c_str());
    HexEncode(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), c.encoded);
    HexDecode(buf);
    EXPECT_EQ(std::string(buf), c.plain);
  }
}

TEST(HexEscape, EncodeDropsWhatDoesNotFit) {
  // size 6: kept characters while fewer than 5 are written, escapes while
  // fewer than 3 are.
  char buf[6] = "abc d";
  HexEncode(buf, sizeof buf);
  EXPECT_EQ(std::string(buf), "abcd");  // "~20" did not fit after "abc"; "d" did
  // Size 6: "~20" fits at n = 0, "a" and "b" bring n to 5, then "c" and "d" fail 5 + 1 < 6 and are
  // dropped.
  char buf2[6] = " abcd";
  HexEncode(buf2, sizeof buf2);
  EXPECT_EQ(std::string(buf2), "~20ab");
}

TEST(HexEscape, DecodeKeepsIncompleteOrInvalidEscapes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"ab~", "ab~"}, {"ab~4", "ab~4"}, {"~4a", "J"}, {"~4A~zz~", "J~zz~"}, {"~g1x", "~g1x"},
  };
  for (const Case& c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    HexDecode(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

TEST(Unescape, TurnsTheThreeEscapesIntoBytes) {
  char dst[16];
  // "\x" is not one of the three escapes, so both the backslash and the "x" are copied.
  std::size_t n = UnescapeText("a\\n\\x", dst);
  EXPECT_EQ(std::string(dst, n), std::string("a\n\\x"));
  // The result starts with a NUL, so it is compared through n; the lone trailing backslash stays.
  n = UnescapeText("\\0\\r\\", dst);
  EXPECT_EQ(std::string(dst, n), std::string("\0\r\\", 3));
}

TEST(Charset, TranslatesBothWays) {
  // 0x81, 0x9F and 0xAD are table indices 1, 31 and 45 (the last); "A" and 0xAE lie outside
  // 0x80..0xAD and stay, and the reverse call restores every byte.
  char buf[] = "\x81\x41\x9F\xAD\xAE";
  TranslateCharset(buf, kDosToAnsi);
  EXPECT_STREQ(buf, "\xFC\x41\x83\xBC\xAE");
  TranslateCharset(buf, 0);
  EXPECT_STREQ(buf, "\x81\x41\x9F\xAD\xAE");
}

TEST(TagEscape, TagOpeningsBecomeEntities) {
  EXPECT_EQ(EscapeTagOpen("<$x> and <$y <$z>> < $ <"), "&lt;$x> and &lt;$y &lt;$z>> < $ <");
  struct Case {
    std::size_t size;
    const char* out;
  } cases[] = {
      {64, "a&lt;$x>b"}, {9, "a&lt;$x>"},  // the tail is cut
      {8, "a&lt;$x"},    {5, "a"},         // no room for the whole entity: cut before it
      {6, "a&lt;"},
  };
  for (const Case& c : cases) {
    char buf[64];
    // The "#" fill lets the comparison below catch any byte written at or past size.
    std::memset(buf, '#', sizeof buf);
    std::strcpy(buf, "a<$x>b");
    char before[64];
    std::memcpy(before, buf, sizeof buf);
    // Size 8 leaves room for 7: the entity ends at 5 and the tail is cut to min(4, 2) = 2, giving
    // "a&lt;$x". With size 5 the entity would end at 5, past 4, so the text ends after "a".
    std::size_t len = EscapeTagOpen(buf, c.size);
    EXPECT_STREQ(buf, c.out) << c.size;
    EXPECT_EQ(len, std::strlen(c.out));
    EXPECT_EQ(std::memcmp(buf + c.size, before + c.size, sizeof buf - c.size), 0)
        << "written past the buffer";
  }
}

TEST(HtmlEscape, TheFiveCharactersBecomeEntities) {
  EXPECT_EQ(HtmlEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
  EXPECT_EQ(HtmlEscape("\xC3\xA9 <$x>"), "\xC3\xA9 &lt;$x&gt;");  // other bytes stay; no "<$" left
  EXPECT_EQ(HtmlEscape(""), "");
}

TEST(HtmlEscape, InPlaceNeverEndsInsideAnEntity) {
  struct Case {
    const char* in;
    std::size_t size;
    const char* out;
  } cases[] = {
      {"ab<cd", 10, "ab&lt;cd"},
      {"ab<cd", 9, "ab&lt;cd"},  // exactly fits with its terminator
      {"ab<cd", 8, "ab&lt;c"},
      {"ab<cd", 6, "ab"},  // "&lt;" would end past the buffer: cut before it
      {"a<b>&\"c'", 64, "a&lt;b&gt;&amp;&quot;c&#39;"},
      {"\xC3\xA9&", 8, "\xC3\xA9&amp;"},
      {"\xC3\xA9&", 7, "\xC3\xA9"},
      {"abc", 1, ""},
  };
  for (const Case& c : cases) {
    char buf[64];
    std::memset(buf, '#', sizeof buf);
    std::strcpy(buf, c.in);
    if (c.size < sizeof buf) buf[c.size - 1] = '\0';  // the caller's text fits its buffer
    char before[64];
    std::memcpy(before, buf, sizeof buf);
    // For "ab<cd" in 8 bytes (room 7): "a", "b" and "&lt;" reach 6, "c" makes 7, and "d" would
    // make 8, so "ab&lt;c" remains.
    std::size_t len = HtmlEscape(buf, c.size);
    EXPECT_STREQ(buf, c.out) << c.in << " in " << c.size;
    EXPECT_EQ(len, std::strlen(c.out));
    EXPECT_EQ(std::memcmp(buf + c.size, before + c.size, sizeof buf - c.size), 0) << "written past the buffer";
  }
}
