// Appending numbers and characters within a buffer, and the client
// address text.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "pluginlib/small_text.h"

using namespace lark::plugin;

// The rows cover the all-zero address, the longest text (all 255) and ordinary addresses.
TEST(SmallText, ClientAddressInStoredOrder) {
  const struct {
    uint8_t addr[4];
    const char* text;
  } rows[] = {{{10, 0, 0, 255}, "10.0.0.255"}, {{0, 0, 0, 0}, "0.0.0.0"}, {{255, 255, 255, 255}, "255.255.255.255"},
              {{127, 0, 0, 1}, "127.0.0.1"}};
  for (const auto& r : rows) {
    SERVERDATA sd{};
    std::memcpy(sd.ClientAddr, r.addr, 4);
    char out[kAddressTextSize];
    // The buffer is first filled with 'x' so that leftover bytes or a missing terminator would
    // show.
    std::memset(out, 'x', sizeof out);
    EXPECT_STREQ(ClientAddressText(&sd, out), r.text);
  }
}

TEST(SmallText, AppendsWithinTheBuffer) {
  // An 8-byte buffer holds 7 characters: "ab" plus "-123" makes 6, plus 'c' makes 7, and 'd' would
  // need a ninth byte.
  char text[8] = "ab";
  EXPECT_FALSE(AppendChar(text, '\0', sizeof text));
  EXPECT_STREQ(text, "ab");
  EXPECT_TRUE(AppendInt(text, -123, sizeof text));
  EXPECT_STREQ(text, "ab-123");
  EXPECT_TRUE(AppendChar(text, 'c', sizeof text));
  EXPECT_STREQ(text, "ab-123c");
  EXPECT_FALSE(AppendChar(text, 'd', sizeof text)) << "the buffer is full";
  EXPECT_STREQ(text, "ab-123c");

  char number[12] = "";
  // INT32_MIN, the longest value at 11 characters, fits a 12-byte buffer.
  EXPECT_TRUE(AppendInt(number, INT32_MIN, sizeof number));
  EXPECT_STREQ(number, "-2147483648");
  char small[6] = "ab";
  // In 6 bytes, "ab" plus "1234" would need 7 bytes, so nothing is appended; "ab123" needs exactly
  // 6.
  EXPECT_FALSE(AppendInt(small, 1234, sizeof small)) << "a number is appended whole or not at all";
  EXPECT_STREQ(small, "ab");
  EXPECT_TRUE(AppendInt(small, 123, sizeof small));
  EXPECT_STREQ(small, "ab123");
}
