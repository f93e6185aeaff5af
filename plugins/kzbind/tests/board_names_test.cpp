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
  };
  for (const auto& c : cases) EXPECT_EQ(ShownName(c.typed), c.shown) << c.typed;
}

}  // namespace
