// The text lists of the user tables: the administration read and write,
// and the removal of a name as the server splits a list.
#include <gtest/gtest.h>

#include "userdb/text_list.h"

namespace lark::userdb {
namespace {

using List = std::vector<std::string>;

// ListToBlob ends each entry with one CR and cuts it to 255 bytes. It gives nullopt when the kept
// part holds a CR or a NUL, and an empty blob for an empty list.
TEST(TextListTest, WritesEachEntryWithOneCrAndRefusesEntriesThatWouldSplit) {
  EXPECT_EQ(ListToBlob(List{}), "");
  EXPECT_EQ(ListToBlob(List{"SALES", "", "staff"}), "SALES\r\rstaff\r");
  EXPECT_EQ(ListToBlob(List{std::string(300, 'x')}), std::string(255, 'x') + "\r");
  EXPECT_EQ(ListToBlob(List{"a\nb"}), "a\nb\r") << "an LF is an ordinary byte";
  EXPECT_EQ(ListToBlob(List{"ok", "10.0.0.1\r10.0.0.2"}), std::nullopt);
  EXPECT_EQ(ListToBlob(List{std::string("a\0b", 3)}), std::nullopt);
  // What the cut drops is not written, so it cannot split the list.
  EXPECT_EQ(ListToBlob(List{std::string(255, 'x') + "\r"}), std::string(255, 'x') + "\r");
}

// BlobToList ends entries at CR or NUL and cuts each to 255 bytes. A tail without an ending, cut
// the same way, goes into dropped instead of the list.
TEST(TextListTest, TheAdministrationReadEndsEntriesAtCrOrNulAndReportsAnUnterminatedTail) {
  struct Case {
    std::string blob;
    List entries;
    std::string dropped;
  };
  const Case cases[] = {
      {"", {}, ""},
      {"10.*\r\r192.168.*\r", {"10.*", "", "192.168.*"}, ""},
      {"10.*\r\r192.168.*", {"10.*", ""}, "192.168.*"},
      {std::string("A\0B\r", 4), {"A", "B"}, ""},
      {"A\r\nB\r", {"A", "\nB"}, ""},
      {std::string(300, 'y') + "\r", {std::string(255, 'y')}, ""},
      {"A\r" + std::string(300, 'z'), {"A"}, std::string(255, 'z')},
  };
  for (const Case& c : cases) {
    // Preset to a non-empty text so the check shows BlobToList overwriting it, with an empty
    // string when nothing was dropped.
    std::string dropped = "old";
    EXPECT_EQ(BlobToList(c.blob, &dropped), c.entries) << c.blob;
    EXPECT_EQ(dropped, c.dropped) << c.blob;
  }
  const List list{"ALICE", "bob", "", "x y"};
  EXPECT_EQ(BlobToList(*ListToBlob(list)), list);
}

// Each line equal to the name without regard to case is removed together with its ending. Lines
// end at CR, LF or NUL, and a last line with no ending can match too; nullopt means no line
// matched exactly.
TEST(TextListTest, RemovingANameSplitsAsTheServerDoes) {
  struct Case {
    std::string blob;
    std::optional<std::string> left;
  };
  const Case cases[] = {
      {"ALICE\rBOB\rCAROL\r", "ALICE\rCAROL\r"},
      {"bob\r", ""},
      {"ALICE\r\nBOB\r", "ALICE\r\n"},
      {"BOB\r\nALICE\r", "ALICE\r"},
      {"ALICE\nBOB\n", "ALICE\n"},
      {"ALICE\rBOB", "ALICE\r"},
      {"ALICE\rCAROL", std::nullopt},
      {std::string("BOB\0X", 5), "X"},
      {"BOBBY\rBO\r", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoveFromList(c.blob, "BOB"), c.left) << c.blob;
}

}  // namespace
}  // namespace lark::userdb
