// Paging, groups, counts, ranges, indexes, filters and $CACHE called
// directly on the fixture's views, and the filter tokens in templates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "larkdb/exec_token.h"
#include "larkdb/token_table.h"
#include "larkdb/views.h"
#include "larkdb_fixture.h"

namespace lark::larkdb::test {
namespace {

// Opens views and calls tokens directly on a PageType over a parsed request, without running a
// template.
class PagingTokens : public LarkdbTest {
 protected:
  // An ASSERT inside a helper returns only from the helper, so the calling test goes on after a
  // failed open.
  void Open(PageType& page, RequestType& r) { ASSERT_EQ(OpenView(&sd_, page, r), kViewOpened); }

  // The six key texts, in the order first, last, next, previous, first
  // page, last page.
  std::vector<std::string> Texts(PageType& page) {
    std::vector<std::string> t;
    for (int32_t code : {kTokFirstKey, kTokLastKey, kTokNextPgKey, kTokPrevPgKey, kTokFirstPgKey, kTokLastPgKey}) {
      t.push_back(Exec(page, code, ""));
    }
    return t;
  }
};

// The 25 cities by name: Berlin is 1, Bonn 2, Macro <$VIEW> Town 10,
// Marseille 11, Milan 12, Munich 13, Nice 16, Seattle 21, Tokyo 22,
// Toulouse 23, Washington 25.
TEST_F(PagingTokens, PagesOfTenOnTwentyFiveRecords) {
  RequestType& r = Parse("$LARKDB.query.list.CITIES");
  PageType page(&r, -1);
  Open(page, r);
  plugin::Cursor& c = *page.cursors.Current();
  // The key text of the record named Macro <$VIEW> Town, with its blanks, angle brackets and
  // dollar sign escaped.
  const std::string macro = "Macro~20~3c~24VIEW~3e~20Town";

  // A page of 10 from Berlin (record 1) ends at record 10, and the next page starts at 11
  // (Marseille). There is no previous page, and the last page is the final ten records, starting
  // at 25 - 10 + 1 = 16 (Nice).
  Exec(page, kTokSetPage, "10");
  EXPECT_EQ(Exec(page, kTokPageSize, ""), "10");
  EXPECT_EQ(Texts(page), (std::vector<std::string>{"Berlin", macro, "Marseille", "", "Berlin", "Nice"}));
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "Berlin") << "on the first record of the range";
  const std::vector<std::string> first = Names(c);
  ASSERT_EQ(first.size(), 10u);
  EXPECT_EQ(first.front(), "Berlin");
  EXPECT_EQ(first.back(), "Macro <$VIEW> Town");

  Exec(page, kTokResetRange, "");
  // From Milan (12) the page ends at 21 (Seattle), the next page starts at 22 (Tokyo) and the
  // previous one at 12 - 10 = 2 (Bonn). The first-page and last-page keys do not move.
  Exec(page, kTokFindEq, "Milan");
  Exec(page, kTokSetPage, "10");
  EXPECT_EQ(Texts(page), (std::vector<std::string>{"Milan", "Seattle", "Tokyo", "Bonn", "Berlin", "Nice"}));

  Exec(page, kTokResetRange, "");
  // From Toulouse (23) the page stops at the last record, 25, so there is no next page. The
  // previous page starts at 13 (Munich), and the range holds three records.
  Exec(page, kTokFindEq, "Toulouse");
  Exec(page, kTokSetPage, "10");
  EXPECT_EQ(Texts(page), (std::vector<std::string>{"Toulouse", "Washington", "", "Munich", "Berlin", "Nice"}));
  EXPECT_EQ(Names(c), (std::vector<std::string>{"Toulouse", "Turin", "Washington"}));

  // Every way out without a page resets the size, the range and the texts.
  const std::vector<std::string> none(6);
  for (const char* args : {"0", "x", "10 off"}) {
    Exec(page, kTokResetRange, "");
    Exec(page, kTokFindEq, "Milan");
    Exec(page, kTokSetPage, "10");
    ASSERT_EQ(Exec(page, kTokPageSize, ""), "10");
    // For 10 off, $SETEND moves the cursor first, and then the page is asked for with the extra
    // word.
    if (std::string_view(args) == "10 off") Exec(page, kTokSetEnd, "");
    Exec(page, kTokSetPage, args);
    EXPECT_EQ(Exec(page, kTokPageSize, ""), "0") << args;
    EXPECT_EQ(Texts(page), none) << args;
    EXPECT_EQ(Exec(page, kTokRecCount, ""), "25") << args << ": no range";
  }
}

// Groups of 3, 1 and 4 records: the big German cities, Paris, Ireland.
TEST_F(PagingTokens, GroupsCountsAndRanges) {
  RequestType& r = Parse("$LARKDB.query.list.CITIES");
  PageType page(&r, -1);
  Open(page, r);
  plugin::Cursor& c = *page.cursors.Current();
  Exec(page, kTokFindEq, "Paris");
  // The BYCOUNTRY key has two fields, country then name (see IE.Cork below), which is why Toulouse
  // follows Paris.
  Exec(page, kTokSetIndex, "BYCOUNTRY");
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "Paris") << "the index switch keeps the record";
  Exec(page, kTokNextRec, "");
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "Toulouse") << "and moves in the new order";

  // &gt; in the filter text is read as >. Three German cities over 1400000, Paris and the four
  // Irish cities make 8.
  Exec(page, kTokSetFilter, "(COUNTRY = 'DE' && POP &gt; 1400000) || NAME = 'Paris' || COUNTRY = 'IE'");
  ASSERT_TRUE(page.Usable(&c));
  EXPECT_EQ(Exec(page, kTokActiveCount, ""), "8");
  // With 1, the count covers one group of records sharing the key's first field, here 3.
  EXPECT_EQ(Exec(page, kTokActiveCount, "1"), "3");

  Exec(page, kTokSetBeg, "");
  // Before the first record there is no group behind, so the count is 0.
  Exec(page, kTokPrevUnique, "1");
  EXPECT_EQ(Exec(page, kTokUniqueCount, ""), "0") << "at the beginning";
  Exec(page, kTokNextRec, "");
  std::vector<int> counts;
  std::vector<std::string> reached;
  for (int i = 0; i < 4; ++i) {
    // Each step moves past one group and counts its records: 3 German, 1 French, 4 Irish, then 0
    // at the end, where lastStatus shows the failed move.
    Exec(page, kTokNextUnique, "1");
    counts.push_back(std::stoi(Exec(page, kTokUniqueCount, "")));
    reached.push_back(Exec(page, kTokEof, "") == "T" ? "end" : Exec(page, kTokField, "NAME"));
  }
  EXPECT_EQ(counts, (std::vector<int>{3, 1, 4, 0}));
  EXPECT_EQ(reached, (std::vector<std::string>{"Paris", "Cork", "end", "end"}));
  EXPECT_EQ(page.lastStatus, plugin::kLibFailure);
  EXPECT_EQ(Exec(page, kTokActiveCount, "1"), "3");
  EXPECT_EQ(Exec(page, kTokEof, ""), "T") << "the count leaves the cursor at the end";

  Exec(page, kTokSetBeg, "");
  // Two records on from the beginning is Hamburg, the second German city.
  Exec(page, kTokRelRec, "2");
  ASSERT_EQ(Exec(page, kTokField, "NAME"), "Hamburg");
  EXPECT_EQ(Exec(page, kTokActiveCount, "1"), "3");
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "Hamburg") << "the count leaves the cursor where it stood";
  // 7 is a marker, used only to see that $PREVUNIQUE leaves lastStatus as it found it.
  page.lastStatus = 7;
  Exec(page, kTokPrevUnique, "1");
  EXPECT_EQ(Exec(page, kTokUniqueCount, ""), "2") << "every record from the first to the current";
  EXPECT_EQ(page.lastStatus, 7) << "lastStatus stays";
  page.lastStatus = dbe::kOk;

  // A two-field key is given with its parts joined by a dot.
  Exec(page, kTokFindEq, "IE.Cork");
  ASSERT_EQ(Exec(page, kTokField, "NAME"), "Cork");
  // A range on 1 key field keeps the records whose country is IE.
  Exec(page, kTokKeyRange, "1");
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "Cork") << "the range's first record is read";
  EXPECT_EQ(Names(c), (std::vector<std::string>{"Cork", "Dublin", "Galway", "O'Brien City"}));
  Exec(page, kTokResetRange, "");
  // The reset drops the key range, but the filter is still on and leaves 8 records.
  EXPECT_EQ(Names(c).size(), 8u);
}

TEST_F(PagingTokens, FiltersAndTheirDisplay) {
  // The url's FR is request argument 1, which [1] in the filters below refers to.
  RequestType& r = Parse("$LARKDB.query.list.CITIES.FR");
  PageType page(&r, -1);
  Open(page, r);
  plugin::Cursor& c = *page.cursors.Current();
  EXPECT_EQ(Exec(page, kTokShowFilter, ""), "No active filter");
  // [1] is replaced by FR and &gt; by >, and $SHOWFILTER prints the text as it was applied.
  Exec(page, kTokSetFilter, "COUNTRY = '[1]' && POP &gt; 500000");
  EXPECT_EQ(Names(c), (std::vector<std::string>{"Lyon", "Marseille", "Paris"}));
  EXPECT_EQ(Exec(page, kTokShowFilter, ""), "COUNTRY = 'FR' && POP > 500000");
  Exec(page, kTokSetFilter, "");
  EXPECT_EQ(Names(c).size(), 25u) << "an empty text drops the filter";
  EXPECT_EQ(Exec(page, kTokShowFilter, ""), "No active filter");

  WriteTemplate("LarkDB/filtered.htm",
                "<$SETFILTER COUNTRY = '[1]'><$NEXTREC><$while $FOUND>[<$FIELD NAME>]<$NEXTREC><$end>"
                "{<$SHOWFILTER>}\n");
  struct Case {
    const char* argument;
    const char* output;
  };
  // The second argument decodes to FR' || 'a' = 'a. Its quotes are put in as &#39;, so the filter
  // stays one comparison against a text no city has, and no names print.
  const Case cases[] = {
      {"FR", "[Lyon][Marseille][Nice][Paris][Toulouse]{COUNTRY = 'FR'}\n"},
      {"FR~27~20~7c~7c~20~27a~27~20~3d~20~27a", "{COUNTRY = 'FR&#39; || &#39;a&#39; = &#39;a'}\n"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Run(std::string("$LARKDB.query.filtered.CITIES.") + k.argument), 1);
    EXPECT_EQ(output_, k.output) << k.argument;
  }

  WriteTemplate("LarkDB/bad.htm", "<$SETFILTER NAME = 'x><$NEXTREC><$while $FOUND>[<$FIELD NAME>]<$NEXTREC><$end>"
                                  "(<$ERROR 1>)\n");
  // The unclosed quote makes the filter fail, so no names print and the output starts with the
  // message from $ERROR 1.
  EXPECT_EQ(Run("$LARKDB.query.bad.CITIES"), 1);
  EXPECT_EQ(output_.substr(0, 26), "(Error activating filter N") << output_;

  WriteTemplate("LarkDB/big.htm", "<$SETFILTER POP &gt; 3000000><$NEXTREC><$while $FOUND>[<$FIELD NAME>]<$NEXTREC><$end>\n");
  EXPECT_EQ(Run("$LARKDB.query.big.CITIES"), 1);
  // In the fixture data only these three cities have more than 3000000 people.
  EXPECT_EQ(output_, "[Berlin][New York][Tokyo]");
}

TEST_F(PagingTokens, CacheRequests) {
  struct Case {
    const char* args;
    int type;
    int amount;
  };
  // Unit words are matched without regard to case and by their start (hou, SECONDS). Each case
  // checks the type and amount set on the request.
  const Case cases[] = {
      {"5", 5, 5},     {"30 minutes", 2, 30}, {"2 hou", 3, 2},   {"1 day", 4, 1},
      {"3 sec", 1, 3}, {"3 SECONDS", 1, 3},   {"10 weeks", 5, 10}, {"0", 0, 0},
  };
  RequestType& r = Parse("$LARKDB.query.list.CITIES");
  for (const Case& k : cases) {
    // Every page shares the same request, so its cacheType is reset before each case.
    r.cacheType = 0;
    PageType page(&r, -1);
    Exec(page, kTokCache, k.args);
    EXPECT_EQ(r.cacheType, k.type) << k.args;
    EXPECT_EQ(r.cacheAmount, k.amount) << k.args;
  }
  r.cacheType = 0;
  PageType page(&r, -1);
  Open(page, r);
  // After a failed $SELECT, the following $CACHE has no effect on the request.
  Exec(page, kTokSelect, "nosuch");
  Exec(page, kTokCache, "5");
  EXPECT_EQ(r.cacheType, 0) << "after a failed $SELECT";
}

}  // namespace
}  // namespace lark::larkdb::test
