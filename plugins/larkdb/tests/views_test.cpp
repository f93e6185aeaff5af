// Views: every result and error text of OpenView and LookupViewTemplate,
// the filter parameters as single constants (quotes, operators and
// wildcards in a value change nothing), and the cursors a failed view step
// leaves unusable.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "larkdb/filter_params.h"
#include "larkdb/views.h"
#include "larkdb_fixture.h"
#include "pluginlib/post_slots.h"

namespace lark::larkdb::test {
namespace {

class Views : public LarkdbTest {
 protected:
  // Copies `name` into the fixture's login_ buffer with snprintf, which cuts it to the buffer's
  // size and always ends it with a zero; an empty name leaves an empty login.
  void Login(const char* name) { std::snprintf(login_, sizeof login_, "%s", name); }
};

// Some steps that fail after the view was found still answer kViewOpened: BADFILTER, BADMASTER,
// BADLINK and NOMAIN do. For those cases only errorText and errorDetail tell the failure, so every
// case checks all three values.
TEST_F(Views, ResultsAndErrorTexts) {
  struct Case {
    std::string url;
    const char* login;
    int result;
    std::string text;
    std::string detail;
    // -1 keeps the command parsed from the url; any value of 0 or more replaces r.command after
    // parsing (see the loop).
    int command = -1;  // in place of the url's
  } cases[] = {
      {"$LARKDB.query.list.CITIES", "", kViewOpened, "", ""},
      {"$LARKDB.query.list.cities", "", kViewOpened, "", ""},
      {"$LARKDB.query.list.NOSUCH", "", kViewNotFound, "Error finding view NOSUCH.", "Record not found."},
      {"$LARKDB.query.list", "", kViewNotFound, "Error finding view .", "Record not found."},
      {"$LARKDB.query.list.NORULE", "", kViewRefused, "Unauthorized access to view NORULE", ""},
      {"$LARKDB.query.list.MEMBERS", "", kViewRefused, "Unauthorized access to view MEMBERS", ""},
      {"$LARKDB.query.list.MEMBERS", "ALICE", kViewOpened, "", ""},
      {"$LARKDB.add.list.CITIES", "", kViewTypeMismatch, "View type does not match command for view CITIES", ""},
      {"$LARKDB.query.list.GUEST_ADD", "", kViewTypeMismatch,
       "View type does not match command for view GUEST_ADD", ""},
      {"$LARKDB.add.list.GUEST_ADD", "", kViewOpened, "", ""},
      {"$LARKDB.query.list.GUEST_DEL", "", kViewOpened, "", "", kDelete},
      {"$LARKDB.edit.list.GUEST_EDIT", "", kViewOwnerOnly, "", ""},
      {"$LARKDB.edit.list.GUEST_EDIT", "BOB", kViewOpened, "", ""},
      {"$LARKDB.query.list.NOLINKS", "", kViewLinkError, "Error finding tables for view NOLINKS", "Record not found."},
      {"$LARKDB.query.list.BADTABLE", "", kViewLinkError, "Error opening LarkData::NOSUCH", "Table does not exist."},
      {"$LARKDB.query.list.BADFILTER", "", kViewOpened, "Error activating filter NAME = 'x",
       "General failure of the database layer."},
      {"$LARKDB.query.list.BADMASTER", "", kViewOpened, "Master table X not open.", ""},
      {"$LARKDB.query.list.BADLINK", "", kViewOpened, "Error linking master M to detail C",
       "General failure of the database layer."},
      {"$LARKDB.query.list.NOMAIN", "", kViewOpened, "No master cursor in view NOMAIN", ""},
  };
  // Each case sets its login, so an empty login clears the ALICE or BOB that an earlier case left
  // behind.
  for (const Case& c : cases) {
    Login(c.login);
    RequestType& r = Parse(c.url);
    if (c.command >= 0) r.command = c.command;  // "delete" reads no components
    // The second argument is the post slot: -1 attaches no form, while
    // APostedFieldFillsANamedParameter passes slot 5 after Post(5, ...) to supply COUNTRY.
    PageType page(&r, -1);
    // The url and the login are streamed so that a failing row names its case.
    EXPECT_EQ(OpenView(&sd_, page, r), c.result) << c.url << " " << c.login;
    EXPECT_EQ(page.errorText, c.text) << c.url;
    EXPECT_EQ(page.errorDetail, c.detail) << c.url;
  }
}

// The url's view name "cities" becomes "CITIES" inside the request itself. The template folder
// stays empty for CITIES and is "tmpl2" for OTHERDIR.
TEST_F(Views, TheViewNameIsUpperCasedAndCutTo32ForBothLookups) {
  RequestType& r = Parse("$LARKDB.!query.list.cities");
  PageType page(&r, -1);
  EXPECT_EQ(LookupViewTemplate(&sd_, page, r), kViewOpened);
  EXPECT_EQ(r.ViewName(), "CITIES") << "upper-cased in place";
  EXPECT_EQ(page.templateFolder, "");

  struct Case {
    std::string url;
    int result;
    std::string folder;
    std::string text;
  } cases[] = {
      {"$LARKDB.!query.list.OTHERDIR", kViewOpened, "tmpl2", ""},
      {"$LARKDB.!query.list.NOSUCH", kViewNotFound, "", "Error finding view NOSUCH."},
      {"$LARKDB.!query.list.NORULE", kViewRefused, "", ""},
      {"$LARKDB.!query.list.CITIES" + std::string(40, 'X'), kViewNotFound, "",
       "Error finding view CITIES" + std::string(26, 'X') + "."},
  };
  // The name is cut to 32 characters before the lookup. "CITIES" plus 40 X is 46 characters; the
  // error shows CITIES plus 26 X, which is 6 + 26 = 32.
  for (const Case& c : cases) {
    RequestType& rq = Parse(c.url);
    PageType p(&rq, -1);
    EXPECT_EQ(LookupViewTemplate(&sd_, p, rq), c.result) << c.url;
    EXPECT_EQ(p.templateFolder, c.folder) << c.url;
    EXPECT_EQ(p.errorText, c.text) << c.url;
    // OpenView gets a fresh page but the same request, which the lookup has already upper-cased
    // and cut. The two pages must still agree on result and viewName.
    PageType q(&rq, -1);
    EXPECT_EQ(OpenView(&sd_, q, rq), c.result) << c.url;
    EXPECT_EQ(q.viewName, p.viewName) << "both look up the same name";
  }
  // A null SERVERDATA pointer gives kViewNotFound.
  EXPECT_EQ(LookupViewTemplate(nullptr, page, r), kViewNotFound);
}

// DUPTOKEN has two rows with the token C. Only the first opens, so the page holds one cursor, on
// CITIES, and it reads 25 names.
TEST_F(Views, TheSecondRowOfOneTokenIsSkipped) {
  RequestType& r = Parse("$LARKDB.query.list.DUPTOKEN");
  PageType page(&r, -1);
  ASSERT_EQ(OpenView(&sd_, page, r), kViewOpened);
  EXPECT_EQ(page.cursors.Size(), 1u);
  plugin::Cursor* c = page.cursors.Find("C");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Table()->name, "CITIES");
  EXPECT_EQ(Names(*c).size(), 25u);
}

TEST_F(Views, TheMainCursorStartsAtTheKeyOfTheArgumentsOnAGet) {
  // A single argument is the key of the main cursor. "Paris" is found exactly, and "Pb" has no
  // exact match, so the cursor lands on the next key, Rome.
  RequestType& r = Parse("$LARKDB.query.list.CITIES.Paris");
  PageType page(&r, -1);
  ASSERT_EQ(OpenView(&sd_, page, r), kViewOpened);
  plugin::Cursor* c = page.cursors.Current();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetFieldTextByName("NAME"), "Paris");

  RequestType& between = Parse("$LARKDB.query.list.CITIES.Pb");
  PageType p2(&between, -1);
  ASSERT_EQ(OpenView(&sd_, p2, between), kViewOpened);
  EXPECT_EQ(p2.cursors.Current()->GetFieldTextByName("NAME"), "Rome");

  // "Zzz" comes after every key, so the cursor falls back to the first record, Berlin, and does
  // not stay off the records.
  RequestType& beyond = Parse("$LARKDB.query.list.CITIES.Zzz");
  PageType p3(&beyond, -1);
  ASSERT_EQ(OpenView(&sd_, p3, beyond), kViewOpened);
  EXPECT_EQ(p3.cursors.Current()->GetFieldTextByName("NAME"), "Berlin") << "past the end: the first record";

  // COUNTRY: the master starts at IT, its detail follows it.
  RequestType& country = Parse("$LARKDB.query.list.COUNTRY.IT");
  PageType p4(&country, -1);
  ASSERT_EQ(OpenView(&sd_, p4, country), kViewOpened);
  EXPECT_EQ(p4.cursors.Current()->GetFieldTextByName("NAME"), "Italy");
  EXPECT_EQ(Names(*p4.cursors.Find("C")), (std::vector<std::string>{"Milan", "Naples", "Rome", "Turin"}));
}

// The count returned is the number of key fields filled. Three arguments against PAIRS give 2,
// with the second argument in B, so the argument beyond the key is dropped; one argument gives 1
// and none gives 0.
TEST_F(Views, KeyFromArgumentsFillsTheKeyFieldsThatBothHave) {
  plugin::Cursor pairs("PAIRS", false, "LarkData");
  ASSERT_EQ(pairs.OpenStatus(), dbe::kOk);
  EXPECT_EQ(KeyFromArguments(Parse("$LARKDB.query.l.V.x.2.extra"), pairs), 2);
  EXPECT_EQ(pairs.GetFieldTextByName("B"), "2");
  EXPECT_EQ(KeyFromArguments(Parse("$LARKDB.query.l.V.y"), pairs), 1);
  EXPECT_EQ(KeyFromArguments(Parse("$LARKDB.query.l.V"), pairs), 0);
}

TEST_F(Views, FilterParameterValues) {
  // Argument 0 is the view name V, so "1" is "one" and "2" is "Two". A leading ! upper-cases the
  // value. Numbers past the last argument, 3 or 15, give "".
  RequestType& r = Parse("$LARKDB.query.l.V.one.Two");
  EXPECT_EQ(FilterParamValue("1", r, false, nullptr), "one");
  EXPECT_EQ(FilterParamValue("!2", r, false, nullptr), "TWO");
  EXPECT_EQ(FilterParamValue("3", r, false, nullptr), "");
  EXPECT_EQ(FilterParamValue("15", r, false, nullptr), "");
  EXPECT_EQ(FilterParamValue("COUNTRY", r, false, nullptr), "0") << "a name on a GET";
  EXPECT_EQ(FilterParamValue("COUNTRY", r, true, nullptr), "") << "a POST without that field";
  Post(3, "$LARKDB.query.l.BYFORM", "COUNTRY=fr&OTHER=x");
  auto form = plugin::GetPostForm(3);
  EXPECT_EQ(FilterParamValue("!country", r, true, form.get()), "FR");
  EXPECT_EQ(FilterParamValue("MISSING", r, true, form.get()), "");
  // Blanks inside the brackets are ignored, an absent argument expands to nothing, and [NAME] on a
  // GET becomes 0, the same value FilterParamValue gives.
  ViewParamResolver params(r, false, nullptr);
  EXPECT_EQ(ExpandedFilterText("NAME = '[1]' && POP > [ 2 ] && D = {[{3]} && X = [NAME]", params),
            "NAME = 'one' && POP > Two && D = {} && X = 0");
}

// The apostrophe in O'Brien matches literally. The quoted "|| NAME !=" and the % with its "'a' =
// 'a'" tail match no city at all, so they never widen the result. PREFIX still matches by leading
// text (To finds Tokyo and Toulouse). BYFORM without a form finds nothing.
TEST_F(Views, AValueIsOneConstantNeverFilterText) {
  struct Case {
    std::string url;
    std::vector<std::string> names;
  } cases[] = {
      {"$LARKDB.query.list.CITYNAME.O'Brien City", {"O'Brien City"}},
      {"$LARKDB.query.list.CITYNAME.x' || NAME != '", {}},
      {"$LARKDB.query.list.PREFIX.To", {"Tokyo", "Toulouse"}},
      {"$LARKDB.query.list.PREFIX.O'B", {"O'Brien City"}},
      {"$LARKDB.query.list.PREFIX.x%' || 'a' = 'a", {}},
      {"$LARKDB.query.list.BIGCITIES.2800000", {"Berlin", "New York", "Rome", "Tokyo"}},
      {"$LARKDB.query.list.BYFORM", {}},
  };
  for (const Case& c : cases) {
    RequestType& r = Parse(c.url);
    PageType page(&r, -1);
    ASSERT_EQ(OpenView(&sd_, page, r), kViewOpened) << c.url;
    EXPECT_EQ(page.errorText, "") << c.url;
    plugin::Cursor* cursor = page.cursors.Current();
    // Names is read only after Usable succeeds, because a failed filter can leave the cursor
    // unusable.
    ASSERT_TRUE(page.Usable(cursor)) << c.url;
    EXPECT_EQ(Names(*cursor), c.names) << c.url;
  }
  // A bare parameter whose value is no number is a string: compared with a
  // number it fails the filter, and the page shows no record at all.
  RequestType& r = Parse("$LARKDB.query.list.BIGCITIES.0 || 1 = 1");
  PageType page(&r, -1);
  ASSERT_EQ(OpenView(&sd_, page, r), kViewOpened);
  // The filter text shows the value pasted verbatim, yet it still acts as one string and does not
  // act as an operator.
  EXPECT_EQ(page.errorText, "Error activating filter POP >= 0 || 1 = 1");
  EXPECT_FALSE(page.Usable(page.cursors.Current()));
}

// A negative argument is a number like any other: every city has at
// least -1 inhabitants, and one below the 32-bit range counts as its least.
TEST_F(Views, ANegativeArgumentIsANumber) {
  // An unusable cursor turns into the single name "<unusable>", so a failed view fails the
  // comparison and is never read.
  auto names = [&](const std::string& url) {
    RequestType& r = Parse(url);
    PageType page(&r, -1);
    EXPECT_EQ(OpenView(&sd_, page, r), kViewOpened) << url;
    EXPECT_EQ(page.errorText, "") << url;
    plugin::Cursor* cursor = page.cursors.Current();
    return page.Usable(cursor) ? Names(*cursor) : std::vector<std::string>{"<unusable>"};
  };
  // The unfiltered list is the baseline. More than 4 cities ensures that matching it shows no
  // threshold cut anything.
  const std::vector<std::string> all = names("$LARKDB.query.list.CITIES");
  ASSERT_GT(all.size(), 4u);
  EXPECT_EQ(names("$LARKDB.query.list.BIGCITIES.-1"), all);
  EXPECT_EQ(names("$LARKDB.query.list.BIGCITIES.-2147483649"), all);
}

TEST_F(Views, APostedFieldFillsANamedParameter) {
  Post(5, "$LARKDB.query.list.BYFORM", "COUNTRY=JP");
  RequestType& r = Parse("$LARKDB.query.list.BYFORM");
  PageType page(&r, 5);
  ASSERT_EQ(OpenView(&sd_, page, r), kViewOpened);
  EXPECT_EQ(Names(*page.cursors.Current()), (std::vector<std::string>{"Kyoto", "Osaka", "Tokyo"}));

  // 2000 J's make the filter fail rather than be cut. The 36 compared characters are exactly
  // "Error activating filter COUNTRY = 'J".
  Post(6, "$LARKDB.query.list.BYFORM", "COUNTRY=" + std::string(2000, 'J'));
  PageType tooLong(&r, 6);
  ASSERT_EQ(OpenView(&sd_, tooLong, r), kViewOpened);
  EXPECT_EQ(tooLong.errorText.substr(0, 36), "Error activating filter COUNTRY = 'J");
  EXPECT_FALSE(tooLong.Usable(tooLong.cursors.Current())) << "never cut, never unfiltered";
}

// Every listed view still answers kViewOpened, sets errorText and ViewFailed, and leaves each of
// its cursors unusable. BADFILTER and BADMASTER hold 1 cursor; BADMASTERFILTER and BADLINK hold 2.
TEST_F(Views, AFailedStepLeavesEveryCursorOfThePageUnusable) {
  for (const char* view : {"BADFILTER", "BADMASTERFILTER", "BADLINK", "BADMASTER"}) {
    RequestType& r = Parse(std::string("$LARKDB.query.list.") + view + ".DE");
    PageType page(&r, -1);
    ASSERT_EQ(OpenView(&sd_, page, r), kViewOpened) << view;
    EXPECT_NE(page.errorText, "") << view;
    EXPECT_TRUE(page.ViewFailed()) << view;
    int cursors = 0;
    for (plugin::Cursor* c = page.cursors.First(); c; c = page.cursors.Next()) {
      ++cursors;
      EXPECT_FALSE(page.Usable(c)) << view;
    }
    const std::string_view v = view;
    EXPECT_EQ(cursors, v == "BADFILTER" || v == "BADMASTER" ? 1 : 2) << view;
  }
  // Without an argument the master stays on its first record, and the detail shows only that
  // record's cities.
  RequestType& ok = Parse("$LARKDB.query.list.COUNTRY");
  PageType page(&ok, -1);
  ASSERT_EQ(OpenView(&sd_, page, ok), kViewOpened);
  EXPECT_TRUE(page.Usable(page.cursors.Find("M")));
  EXPECT_TRUE(page.Usable(page.cursors.Find("C")));
  EXPECT_EQ(Names(*page.cursors.Find("C")), (std::vector<std::string>{"Berlin", "Bonn", "Cologne", "Hamburg", "Munich"}))
      << "the detail shows the master's cities only";
}

TEST_F(Views, ViewTablesThatDoNotOpen) {
  // The assertion that the removal returns 0 proves the file existed. Without it, the view table
  // ldviews cannot open, so OpenView stops with kViewTablesNotOpened.
  ASSERT_EQ(std::remove((Root() + "/LarkDB/tables.sqlite").c_str()), 0);
  RequestType& r = Parse("$LARKDB.query.list.CITIES");
  PageType page(&r, -1);
  EXPECT_EQ(OpenView(&sd_, page, r), kViewTablesNotOpened);
  EXPECT_EQ(page.errorText, "Error opening LARKDB::ldviews");
  EXPECT_EQ(page.errorDetail, "Table does not exist.");
}

}  // namespace
}  // namespace lark::larkdb::test
