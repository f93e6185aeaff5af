// The token table, the token framework (session, cursor by name, bounded
// output, the "<$" escapes) and the tokens $ERROR, $ERRORINFO, $VIEW and
// $PARAM called directly.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "larkdb/exec_token.h"
#include "larkdb/token_table.h"
#include "larkdb/views.h"
#include "larkdb_fixture.h"
#include "pluginlib/session_pool.h"

namespace lark::larkdb::test {
namespace {

TEST(LarkdbTokenTable, EightyOneNamesInTheEnginesOrderWithThreeSharedCodes) {
  const TokenEntry* t = DatabaseTokenTable();
  std::set<std::string> names;
  std::map<int32_t, int> uses;
  for (int i = 0; i < kDatabaseTokenCount; ++i) {
    names.insert(t[i].Name);
    ++uses[t[i].Code];
  }
  EXPECT_EQ(names.size(), 81u);
  EXPECT_EQ(uses.size(), 78u) << "codes 1 to 77 and 254";
  EXPECT_EQ(uses.begin()->first, 1);
  EXPECT_EQ(uses.rbegin()->first, 254);
  for (auto [code, n] : uses) EXPECT_EQ(n, code >= 37 && code <= 39 ? 2 : 1) << code;
  // The engine matches a tag against the names in this order.
  struct Entry {
    const char* name;
    int32_t code;
  };
  constexpr Entry kOrder[] = {
      {"$FIELD", 6}, {"$XFIELD", 45}, {"$XSTRING", 46}, {"$FOUND", 17}, {"$NEXTREC", 7}, {"$NEXTUNIQUE", 41},
      {"$PREVUNIQUE", 50}, {"$UNIQUECOUNT", 42}, {"$ISNULL", 72}, {"$ERROR", 1}, {"$VIEW", 2}, {"$TABLE", 3},
      {"$RECCOUNT", 4}, {"$MAXHITS", 5}, {"$PREVREC", 8}, {"$RELREC", 9}, {"$FINDREC", 10}, {"$FINDEQ", 65},
      {"$FINDGT", 66}, {"$FINDGE", 67}, {"$CLOSE", 69}, {"$SETTOBOOK", 11}, {"$GETBOOK", 12}, {"$SETBEG", 13},
      {"$SETEND", 14}, {"$BOF", 15}, {"$EOF", 16}, {"$SQL", 53}, {"$VSQL", 18}, {"$SETFILTER", 19},
      {"$SHOWFILTER", 20}, {"$FORMDATA", 21}, {"$SETPAGE", 22}, {"$PAGESIZE", 23}, {"$KEY", 52}, {"$FIRSTKEY", 24},
      {"$LASTKEY", 25}, {"$NEXTPGKEY", 26}, {"$PREVPGKEY", 27}, {"$FIRSTPGKEY", 28}, {"$LASTPGKEY", 29},
      {"$BEGINFORM", 30}, {"$MOREFORM", 31}, {"$INCFORM", 32}, {"$FORMFIELD", 33}, {"$SELECT", 34},
      {"$ACTIVECOUNT", 35}, {"$BEGMEMOTEXT", 36}, {"$ENDMEMOTEXT", 37}, {"$MOREMEMO", 38}, {"$MEMOLINE", 39},
      {"$SETINDEX", 40}, {"$KEYRANGE", 48}, {"$RESETRANGE", 49}, {"$PARAM", 43}, {"$CACHE", 44}, {"$HITCOUNT", 47},
      {"$ZPADL", 51}, {"$INCFIELD", 54}, {"$DECFIELD", 55}, {"$SETFIELD", 56}, {"$INITREC", 57}, {"$INSERTREC", 58},
      {"$MODIFYREC", 59}, {"$DELETEREC", 60}, {"$OPENMEMO", 61}, {"$CLEARMEMO", 62}, {"$ADDMEMOLN", 63},
      {"$ADDMEMOFLD", 64}, {"$BEGFORMTEXT", 71}, {"$MOREFORMTEXT", 38}, {"$FORMLINE", 39}, {"$ENDFORMTEXT", 37},
      {"$BEGFIELDS", 73}, {"$NEXTFIELD", 74}, {"$FIELDNAME", 75}, {"$FIELDTYPE", 76}, {"$FIELDSIZE", 77},
      {"$DEBUG", 254}, {"$ERRORINFO", 68}, {"$SQLERROR", 70}};
  ASSERT_EQ(kDatabaseTokenCount, static_cast<int>(std::size(kOrder)));
  for (int i = 0; i < kDatabaseTokenCount; ++i) {
    EXPECT_STREQ(t[i].Name, kOrder[i].name) << "entry " << i;
    EXPECT_EQ(t[i].Code, kOrder[i].code) << kOrder[i].name;
  }
}

TEST(LarkdbTokenOutput, BoundedWritesAndTheEscapeOverTheWholeBuffer) {
  std::vector<char> out(kTokenOutputSize + 16, 'z');
  TokenOutput writer(out.data());
  writer.Write(std::string(6000, 'a'));
  EXPECT_EQ(writer.Text().size(), kTokenOutputSize - 1);
  EXPECT_EQ(out[kTokenOutputSize - 1], '\0');
  EXPECT_EQ(out[kTokenOutputSize], 'z');

  TokenOutput escaped(out.data());
  escaped.WriteRequestText("a<$b");
  escaped.Write("<$c");
  EXPECT_EQ(escaped.Text(), "a&lt;$b<$c");

  // 5000 characters holding one "<$" become 5003, past the old 4096 limit.
  std::string text(5000, 'x');
  text.replace(4500, 2, "<$");
  std::copy(text.begin(), text.end(), out.begin());
  out[text.size()] = '\0';
  EscapeTokenOutput(out.data(), true);
  EXPECT_EQ(std::string(out.data()), text) << "a view that allows macros";
  EscapeTokenOutput(out.data(), false);
  const std::string result(out.data());
  EXPECT_EQ(result.size(), 5003u);
  EXPECT_EQ(result.substr(4500, 5), "&lt;$");
}

using Tokens = LarkdbTest;

TEST_F(Tokens, ParamViewAndError) {
  RequestType& r = Parse("$LARKDB.query.list.cities.~3C$VIEW~3E.two");
  PageType page(&r, -1);
  ASSERT_EQ(OpenView(&sd_, page, r), kViewOpened);
  EXPECT_EQ(Exec(page, kTokParam, "0"), "cities");
  EXPECT_EQ(Exec(page, kTokParam, "1"), "&lt;$VIEW>");
  EXPECT_EQ(Exec(page, kTokParam, " 2"), "two");
  EXPECT_EQ(Exec(page, kTokParam, "3"), "");
  EXPECT_EQ(Exec(page, kTokParam, "14"), "");
  EXPECT_EQ(Exec(page, kTokParam, "15"), "");
  EXPECT_EQ(Exec(page, kTokParam, "-1"), "");
  EXPECT_EQ(Exec(page, kTokParam, "99999999999"), "");
  EXPECT_EQ(Exec(page, kTokView, ""), "CITIES");
  EXPECT_EQ(Exec(page, kTokError, "1"), "") << "no error text, and the cursor's last status is 0";
  EXPECT_EQ(Exec(page, kTokError, "f"), "Success.");
  EXPECT_EQ(Exec(page, kTokMaxHits, "NAME"), "") << "a word of the vocabulary without an action";
  EXPECT_EQ(Exec(page, 500, ""), "");

  page.errorText = "the <$text";
  page.errorDetail = "the detail";
  EXPECT_EQ(Exec(page, kTokError, "1"), "the &lt;$text");
  EXPECT_EQ(Exec(page, kTokError, "2"), "the detail");
  EXPECT_EQ(Exec(page, kTokError, "3"), "");
  EXPECT_EQ(Exec(page, kTokError, ""), "") << "no argument: the cursor's status, which is 0";
}

TEST_F(Tokens, AnArgumentThatNamesACursorSelectsIt) {
  RequestType& r = Parse("$LARKDB.query.list.COUNTRY");
  PageType page(&r, -1);
  ASSERT_EQ(OpenView(&sd_, page, r), kViewOpened);
  plugin::Cursor* detail = page.cursors.Find("C");
  while (detail->Next() == dbe::kOk) {
  }
  ASSERT_EQ(detail->LastStatus(), dbe::kEof);
  EXPECT_EQ(Exec(page, kTokError, "C"), "At the end of the table.");
  EXPECT_EQ(Exec(page, kTokError, "c"), "At the end of the table.") << "names without case";
  EXPECT_EQ(Exec(page, kTokError, ""), "") << "the current cursor M";
  EXPECT_EQ(Exec(page, kTokError, "NOPE"), "") << "a word that names no cursor stays the argument";

  page.MarkUnusable(detail);
  EXPECT_EQ(Exec(page, kTokError, "C"), "") << "an unusable cursor is never read";
}

TEST_F(Tokens, TheTokensRunInThePagesSessionOrPrintNothing) {
  RequestType& r = Parse("$LARKDB.query.list.CITIES");
  PageType page(&r, -1);
  ASSERT_EQ(OpenView(&sd_, page, r), kViewOpened);
  const int other = plugin::AcquireSessionSlot(0);
  ASSERT_NE(other, 0);
  ASSERT_NE(plugin::CurrentSessionSlot(), page.sessionSlot);
  EXPECT_EQ(Exec(page, kTokError, "F"), "Success.");
  EXPECT_EQ(plugin::CurrentSessionSlot(), page.sessionSlot);
  page.sessionSlot = 200;  // a slot nobody holds
  EXPECT_EQ(Exec(page, kTokError, "F"), "");
  plugin::ReleaseSessionSlot(other);
  plugin::SelectSessionSlot(slot_);
}

TEST_F(Tokens, ErrorInfoShowsTheEnginesLastErrorEscaped) {
  RequestType& r = Parse("$LARKDB.query.list.CITIES");
  PageType page(&r, -1);
  ASSERT_EQ(OpenView(&sd_, page, r), kViewOpened);
  plugin::Cursor missing("NO<$SUCH", false, "LarkData");
  EXPECT_NE(missing.OpenStatus(), dbe::kOk);
  const std::string info = Exec(page, kTokErrorInfo, "");
  EXPECT_EQ(info.substr(0, 7), std::to_string(missing.OpenStatus()) + ", ") << info;
  EXPECT_EQ(info.find("<$"), std::string::npos) << info;
  EXPECT_NE(info.find("&lt;$SUCH"), std::string::npos) << info;

  sd_.Abort = 1;
  EXPECT_EQ(Exec(page, kTokView, ""), "") << "nothing for an aborted connection";
}

}  // namespace
}  // namespace lark::larkdb::test
