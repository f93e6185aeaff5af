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

TEST(BoardNameCompare, BlanksAroundANameAndWhatTheFieldCutsHideNoOne) {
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
      {"B\xE2\x80\x8B" "OB", "BOB", false},                  // only at the ends
      {"ALIC\xC3\xA0", "ALIC", false},                       // "à" keeps its last byte
      {"ALICE1", "ALICE", false},
      {"LONGNAMEDVICTIMUSER0123456789", "longnamedvictimuser012345", true},
      {"LONGNAMEDVICTIMUSER0123456789", "LONGNAMEDVICTIMUSER012346", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameBoardName(c.a, c.b), c.same) << c.a << " / " << c.b;
  EXPECT_EQ(BoardNameKey(" \xC2\xA0 "), "");

  for (const char* reserved : {"SYSOP", "sysop ", "Guest", "\xC2\xA0" "all"}) EXPECT_TRUE(IsReservedBoardName(reserved)) << reserved;
  for (const char* free : {"SYSOPS", "GUESTS", "ALLY", ""}) EXPECT_FALSE(IsReservedBoardName(free)) << free;
}

}  // namespace
