// The line packer: exact bytes of the shared format, agreement with
// kzgen's own packer, exact round trips, and bounded unpacking of damage.
#include "kz/line_packing.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kzgen/packer.h"

using lark::kz::PackLine;
using lark::kz::UnpackLine;

namespace {

// Each value is narrowed to one char, so values from 128 to 255 keep their bit pattern in the
// string and the byte tables below can be written as plain ints.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s += static_cast<char>(x);
  return s;
}

// Writes each byte as two uppercase hex digits and a space; buf holds those three characters plus
// the terminating NUL. Comparing these strings makes a failing expectation print the bytes
// readably.
std::string Hex(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

}  // namespace

// Each case is checked three ways: this packer, kzgen's packer and unpacking the expected bytes,
// so the two packers cannot drift apart while still round-tripping.
TEST(LinePacking, ExactBytesOfTheSharedFormat) {
  struct Case {
    std::string line;
    std::string packed;
  };
  const Case cases[] = {
      {"the end", Bytes({0x06, 0x1C, 0x96, 0x64})},
      {std::string(10, 'a'), Bytes({0x01, 0x0A, 0x61})},
      {std::string(13, 'a'), Bytes({0x01, 0x00, 0x61})},
      {"ring", Bytes({0x04, 0x72, 0x1F})},
      {"CRT", Bytes({0x04, 0x0F, 0x54})},
      {"the the", Bytes({0x06, 0x1C, 0x9C})},
      {"a  b", Bytes({0x02, 0x61, 0xA0, 0x62})},
      {"x" + std::string(32, 'a'), Bytes({0x02, 0x78, 0x01, 0xE1})},
      {"aaaax", Bytes({0x01, 0x04, 0x61, 0x78})},
      {"xaaaa", "xaaaa"},
      {"a " + std::string(130, 'b'), Bytes({0x61, 0x20, 0x01, 0x82, 0x62})},
      {std::string(255, 'z'), Bytes({0x01, 0xFF, 0x7A})},
      {"", ""},
      {"ab ", "ab "},  // a trailing space stays
      {"x\ty the", Bytes({0x02, 0x78, 0x09, 0x79, 0xF4, 0x68, 0x65})},  // a control code: no dictionary
      {"aaaa", "aaaa"},
  };
  // The cases include lines that pack to themselves unchanged, such as "xaaaa", "aaaa", "ab " and
  // the empty line.
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(PackLine(c.line)), Hex(c.packed)) << '"' << c.line << '"';
    EXPECT_EQ(Hex(kzgen::PackLine(c.line)), Hex(c.packed)) << "kzgen: \"" << c.line << '"';
    EXPECT_EQ(UnpackLine(c.packed), c.line) << Hex(c.packed);
  }
}

TEST(LinePacking, RandomLinesRoundTripExactlyAndAgreeWithKzgen) {
  // A fixed seed makes any failing line reproducible from run to run.
  std::mt19937 rng(20240102);
  const std::vector<std::string> words = {"the", "and", "ing", "you", "th", "he", "in", "es",
                                          "CR",  "re",  "an",  "te",  "er", "or", "to", "ed",
                                          " ",   "  ",  "   ", "co",  "ti", "it", "is", "nd"};
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  // Lines mix printable characters, the listed words, runs of up to 140 equal characters and
  // spaces, so runs and dictionary codes meet in varied places.
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    std::size_t target = static_cast<std::size_t>(pick(256));
    while (line.size() < target) {
      switch (pick(4)) {
        case 0:
          line += static_cast<char>(32 + pick(95));
          break;
        case 1:
          line += words[static_cast<std::size_t>(pick(static_cast<int>(words.size())))];
          break;
        case 2:
          line += std::string(static_cast<std::size_t>(1 + pick(140)), static_cast<char>(32 + pick(95)));
          break;
        default:
          line += ' ';
          break;
      }
    }
    // Appending can overshoot the target, so the line is cut back to the chosen length of 0 to
    // 255.
    line.resize(target);
    // Every thousandth round tests a 255-character run of one character, the longest line allowed.
    if (round % 1000 == 0) line = std::string(255, static_cast<char>(32 + pick(95)));
    std::string packed = PackLine(line);
    // A line of up to 255 characters must never pack to more than 255 bytes.
    ASSERT_LE(packed.size(), 255u);
    ASSERT_EQ(UnpackLine(packed), line) << Hex(line);
    ASSERT_EQ(kzgen::PackLine(line), packed) << Hex(line);
  }
}

// Random bytes of length 0 to 255 stand for damaged packed lines. Unpacking them must stay within
// 255 characters whatever the bytes say.
TEST(LinePacking, DamagedLinesNeverYieldMoreThan255Characters) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 255);
  for (int round = 0; round < 20000; ++round) {
    std::string s(static_cast<std::size_t>(length(rng)), '\0');
    for (char& c : s) c = static_cast<char>(byte(rng));
    // A third of the inputs start with byte 6, the same leading byte as several packed cases
    // above.
    if (round % 3 == 0 && !s.empty()) s[0] = static_cast<char>(6);
    ASSERT_LE(UnpackLine(s).size(), 255u);
  }
  // Every character folded and every code a three-letter word.
  std::string worst(1, '\x06');
  worst += std::string(254, static_cast<char>(0x80 + 28));
  EXPECT_EQ(UnpackLine(worst).size(), 255u);
  // Runs restored within the line: a run of 255 fits, a longer total is cut.
  EXPECT_EQ(UnpackLine(Bytes({0x01, 0xFF, 'a'})), std::string(255, 'a'));
  EXPECT_EQ(UnpackLine(Bytes({0x01, 0xFF, 'a', 0x01, 0xFF, 'b'})), std::string(252, 'a') + "bbb");
  // A run of the run code itself ends.
  EXPECT_LE(UnpackLine(Bytes({0x01, 0x00, 0x01, 0x01, 0x00, 0x01})).size(), 255u);
}
