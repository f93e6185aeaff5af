// The board's own names from its user files, and how names compare.
#include "kzbind/board_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "kzbind_fixture.h"

using namespace lark::kzbind;

namespace {

using BoardNamesTest = kzbind_test::RealEngineTest;

TEST_F(BoardNamesTest, TheUserAndAliasFilesNameEveryUserAndAlias) {
  const std::vector<std::string> names = BoardNames();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"SYSOP", "ALICE", "BOB", "BOBBY", "GHOST"}));
  EXPECT_EQ(BoardNames(Board()), names) << "the folder the sessions use";
  EXPECT_TRUE(BoardNames(Board() + "/NOSUCH").empty());
}

TEST(BoardNameCompare, NothingThatShowsNothingAndNothingTheFieldCutsHidesANameWhereverItStands) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"ALICE ", "alice", true},
      {" \t\r\nALICE", "Alice", true},
      {"ADMIN\xC2\xA0", "admin", true},                      // no-break space in UTF-8
      {"\xA0" "ADMIN\xA0", "admin", true},                     // ... in ANSI
      {"ADMIN\xFF", "admin", true},                          // ... in DOS
      {"\xE2\x80\x83" "Bob\xE3\x80\x80\xEF\xBB\xBF", "BOB", true},  // em space, ideographic space, BOM
      {"B\xE2\x80\x8B" "OB", "BOB", true},                   // zero-width space inside
      {"AL ICE", "ALICE", true},                             // a blank inside
      {"ALICE\xAD", "alice", true},                          // soft hyphen in ANSI
      {"AL\xC2\xAD" "ICE", "alice", true},                   // ... in UTF-8, inside
      {"ALICE\xE2\x80\x8E", "alice", true},                  // left-to-right mark
      {"ALICE\xE2\x81\xA3", "alice", true},                  // invisible separator
      {"ADMIN\xCD\x8F", "admin", true},                      // combining grapheme joiner
      {"ALICE\xE3\x85\xA4", "alice", true},                  // Hangul filler
      {"ALICE\xEF\xB8\x8F", "alice", true},                  // variation selector
      {"ALICE\xF3\xA0\x80\x81", "alice", true},              // language tag
      {"ALICE\x81", "alice", true},                          // ANSI code without a character
      {"\xE2\x80\xAE" "ECILA", "ECILA", true},               // right-to-left override
      {"\xE2\x80\xAE" "ECILA", "ALICE", false},
      {"ALIC\xC3\xA0", "ALIC", false},                       // "à" keeps its last byte
      {"ALIC\xC3\xAD", "ALIC", false},                       // and "í" its soft-hyphen byte
      {"ALICE\x80", "ALICE", false},                         // the ANSI euro sign shows
      {"ALICE1", "ALICE", false},
      {"LONGNAMEDVICTIMUSER0123456789", "longnamedvictimuser012345", true},
      {"LONGNAMEDVICTIMUSER0123456789", "LONGNAMEDVICTIMUSER012346", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameBoardName(c.a, c.b), c.same) << c.a << " / " << c.b;
  EXPECT_EQ(BoardNameKey(" \xC2\xA0 \xE2\x80\x8B"), "");

  for (const char* reserved : {"SYSOP", "sysop ", "Guest", "\xC2\xA0" "all", "SYS\xC2\xADOP"})
    EXPECT_TRUE(IsReservedBoardName(reserved)) << reserved;
  for (const char* free : {"SYSOPS", "GUESTS", "ALLY", ""}) EXPECT_FALSE(IsReservedBoardName(free)) << free;
}

// Names that look the same are one name, whatever letters, case or
// compatibility forms draw them; bytes that form no UTF-8 sequence match
// only themselves.
TEST(BoardNameCompare, NamesThatLookAlikeAreOneName) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"\xD0\x90L\xD0\x86\xD0\xA1\xD0\x95", "ALICE", true},  // Cyrillic capitals A, I, S, E
      {"SYS\xD0\x9E\xD0\xA0", "SYSOP", true},              // Cyrillic O and R
      {"\xD0\xB0lice", "ALICE", true},                      // Cyrillic small a
      {"B\xCE\x9F" "B", "bob", true},                        // Greek Omicron
      {"\xEF\xBC\xA1\xEF\xBC\xAC\xEF\xBC\xA9\xEF\xBC\xA3\xEF\xBC\xA5", "ALICE", true},  // fullwidth
      {"\xE1\xB4\x80\xCA\x9F\xC9\xAA\xE1\xB4\x84\xE1\xB4\x87", "ALICE", true},  // small capitals
      {"\xF0\x9D\x90\x80LICE", "ALICE", true},              // mathematical bold A
      {"ALICE\xEF\xBF\xBC", "ALICE", true},                  // object replacement character
      {"AL\xEF\xBF\xBCICE", "alice", true},
      {"SYS0P", "sysop", true},                              // digit zero
      {"BlLL", "BILL", true},                                // small l, capital I
      {"B\xC9\xAALL", "bill", true},                         // small capital I
      {"ALICF", "ALICE", false},
      {"ALICE\xEF\xBF\xBD", "ALICE", false},                 // the replacement character shows
      {"ALIC\xC3\x89", "ALICE", false},                      // an accent shows
      {"\xD0\x91OB", "BOB", false},                          // Cyrillic Be is no B
      {"ALICE\xD0", "ALICE", false},                          // a lead byte alone shows
      {"\xD0" "ALICE", "\xD0" "alice", true},                 // ... and matches itself
      {"\xD0" "ALICE", "\xD1" "ALICE", false},
      {"\xC0\x81" "ALICE", "ALICE", false},                   // an overlong form is two bytes
      // The board keeps 25 bytes: a cut through a character leaves a byte
      // that shows; a look-alike that fits stays one.
      {"LONGNAMEDVICTIMUSER0123\xD0\x90", "LONGNAMEDVICTIMUSER0123A", true},
      {"LONGNAMEDVICTIMUSER01234\xD0\x90", "LONGNAMEDVICTIMUSER01234A", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameBoardName(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameBoardName(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
  EXPECT_TRUE(BoardName("\xEF\xBF\xBC \xE2\x80\x8B").Empty());
  EXPECT_FALSE(BoardName("\xD0").Empty());
  for (const char* reserved : {"SYS\xD0\x9E\xD0\xA0", "GUE\xD0\x85T", "\xE1\xB4\x80LL", "A11", "Gue\xEF\xBD\x93t"})
    EXPECT_TRUE(IsReservedBoardName(reserved)) << reserved;
}

// An ASCII name is compared character by character from forms made once;
// beside a character of another script the same characters take the whole
// way through the Unicode data, and every pair compares alike.
TEST(BoardNameCompare, AsciiCharactersCompareAsTheyDoBesideOtherScripts) {
  const std::string hiragana = "\xE3\x81\x82";
  int same = 0;
  for (char a = ' ' + 1; a < 0x7F; ++a) {
    for (char b = ' ' + 1; b < 0x7F; ++b) {
      const bool ascii = SameBoardName(std::string(1, a), std::string(1, b));
      ASSERT_EQ(SameBoardName(std::string(1, a) + hiragana, std::string(1, b) + hiragana), ascii) << a << b;
      same += ascii;
    }
  }
  EXPECT_GT(same, 94 + 26) << "case and look join some";
  EXPECT_TRUE(SameBoardName("rn" + hiragana, "M" + hiragana));
  EXPECT_TRUE(SameBoardName("rn", "M"));
}

// The name a typed sender is stored under: what shows, blanks kept.
TEST(BoardNameCompare, AShownNameKeepsWhatShowsAndItsBlanks) {
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {
      {"\xE2\x80\xAE" "ECILA", "ECILA"},
      {"AL\xC2\xAD" "ICE\xE2\x80\x8E", "ALICE"},
      {"ALICE\xAD\x9D", "ALICE"},
      {"Jo Do\xC2\xA0", "Jo Do\xC2\xA0"},
      {"caf\xC3\xA9 \xC3\xAD", "caf\xC3\xA9 \xC3\xAD"},
      {"\xE2\x80\x8B", ""},
      {"ALICE\xEF\xBF\xBC", "ALICE"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownName(c.typed), c.shown) << c.typed;
}

}  // namespace
