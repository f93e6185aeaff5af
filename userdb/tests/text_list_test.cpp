// The text-list codec of the user tables.
#include <gtest/gtest.h>

#include "userdb/text_list.h"

namespace lark::userdb {
namespace {

using List = std::vector<std::string>;

TEST(TextListTest, WritesEachEntryWithOneCr) {
  EXPECT_EQ(ListToBlob(List{}), "");
  EXPECT_EQ(ListToBlob(List{"SALES", "", "staff"}), "SALES\r\rstaff\r");
  const std::string longLine(300, 'x');
  EXPECT_EQ(ListToBlob(List{longLine}), std::string(255, 'x') + "\r");
}

TEST(TextListTest, TheAdministrationReadEndsEntriesAtCrOrNulAndDropsAnUnterminatedTail) {
  struct Case {
    std::string blob;
    List entries;
  };
  const Case cases[] = {
      {"", {}},
      {"10.*\r\r192.168.*\r", {"10.*", "", "192.168.*"}},
      {"10.*\r\r192.168.*", {"10.*", ""}},
      {std::string("A\0B\r", 4), {"A", "B"}},
      {"A\r\nB\r", {"A", "\nB"}},
      {std::string(300, 'y') + "\r", {std::string(255, 'y')}},
  };
  for (const Case& c : cases) EXPECT_EQ(BlobToList(c.blob), c.entries) << c.blob;
}

TEST(TextListTest, RoundTrip) {
  const List list{"ALICE", "bob", "", "x y"};
  EXPECT_EQ(BlobToList(ListToBlob(list)), list);
}

}  // namespace
}  // namespace lark::userdb
