// CRC-32 of texts.
#include "support/crc32.h"

#include <gtest/gtest.h>

using namespace lark;

TEST(Crc32, KnownValues) {
  struct Case {
    const char* text;
    uint32_t start;
    int caseSensitive;
    uint32_t crc;
  } cases[] = {
      {"abc", 0, 1, 0xCADBBE3Du},  // the standard CRC-32 of abc, not inverted
      {"abc", 0, 0, 0x5C7CFCB7u},  // that of ABC
      {"ABC", 0, 1, 0x5C7CFCB7u},
      {"", 0, 1, 0xFFFFFFFFu},  // an empty text answers ~start
      {"", 0x12345678u, 0, ~0x12345678u},
      {"123456789", 0, 1, ~0xCBF43926u},  // the check value, before its final inversion
  };
  for (const Case& c : cases) EXPECT_EQ(CrcString(c.text, c.start, c.caseSensitive), c.crc) << c.text;
}

TEST(Crc32, ContinuingARegisterEqualsOneRun) {
  uint32_t whole = CrcString("hello world", 7, 0);
  uint32_t part = CrcContinue("lo world", CrcString("hel", 7, 0), 0);
  EXPECT_EQ(part, whole);
  EXPECT_EQ(CrcStep('a', ~0u), CrcString("a", 0, 1));
}
