// The small dialogs' behaviour: header viewer rows, the stop dialog, the
// splash's closing rule, the two-field editor's rules, the realm names and
// the sorted entry lists.
#include <gtest/gtest.h>

#include <algorithm>

#include "console/model/entry_list.h"
#include "console/model/header_rows.h"
#include "console/model/pair_editor.h"
#include "console/model/small_dialogs.h"
#include "platform/registry.h"

namespace lark::console {
namespace {

// HeaderRows gives one heading row and four request-line rows, then one row per header line in
// input order, so three header lines make 1 + 4 + 3 = 8 rows.
TEST(HeaderRows, ThreeHeaderLinesGiveEightRowsWithCredentialsMasked) {
  RequestSnapshot req{.address = "127.0.0.1",
                      .method = "GET",
                      .request = "docs/a.htm?x=1",
                      .version = "HTTP/1.0",
                      .headers = {"Host=example.test", "Authorization=Basic dXNlcjpzZWNyZXQ=",
                                  "Accept=text/html"}};
  auto rows = HeaderRows(req);
  ASSERT_EQ(rows.size(), 8u);
  // A credential header keeps its first word, the scheme, and shows the rest as eight asterisks.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Variable", "Value"},       {"Address", "127.0.0.1"},
      {"Method", "GET"},           {"Request", "docs/a.htm?x=1"},
      {"Version", "HTTP/1.0"},     {"Host", "example.test"},
      {"Authorization", "Basic ********"}, {"Accept", "text/html"}};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, expected[i].first) << i;
    EXPECT_EQ(rows[i].value, expected[i].second) << i;
  }
}

// A default snapshot still gives all five fixed rows, so the four header lines take rows 5 to 8
// and make 9 rows.
TEST(HeaderRows, EdgeCases) {
  RequestSnapshot req;
  req.headers = {"proxy-authorization=Digest user=\"a\", response=\"b\"", "authorization=opaquetoken",
                 "NoValue", "X-Eq=a=b"};
  auto rows = HeaderRows(req);
  ASSERT_EQ(rows.size(), 9u);
  // Row 3 is the Request row, empty because the snapshot leaves it unset.
  EXPECT_EQ(rows[3].value, "");
  // Header names match without case, and only the text up to the first space is kept.
  EXPECT_EQ(rows[5].value, "Digest ********");
  EXPECT_EQ(rows[6].value, "********") << "no scheme: all of it hidden";
  // A line without "=" becomes a name with an empty value.
  EXPECT_EQ(rows[7].name, "NoValue");
  EXPECT_EQ(rows[7].value, "");
  EXPECT_EQ(rows[8].value, "a=b") << "split at the first =";
}

// Each Show resets the choice to AbortAll, and its argument decides whether StopAccepting may be
// chosen.
TEST(StopDialog, OpensWithAbortAllChosenEveryTime) {
  StopDialogModel m;
  m.Show(true);
  EXPECT_EQ(m.choice(), StopDialogModel::Choice::AbortAll);
  EXPECT_EQ(m.YesResult(), kStopAbortAll);
  m.Choose(StopDialogModel::Choice::StopAccepting);
  EXPECT_EQ(m.YesResult(), kStopAccepting);
  m.Show(true);
  EXPECT_EQ(m.choice(), StopDialogModel::Choice::AbortAll) << "second showing";
  m.Show(false);
  EXPECT_FALSE(m.stopAcceptingEnabled());
  // While StopAccepting is disabled, Choose leaves the choice at AbortAll.
  m.Choose(StopDialogModel::Choice::StopAccepting);
  EXPECT_EQ(m.YesResult(), kStopAbortAll) << "a disabled choice cannot be taken";
}

// Only the two stop results map to an action; kStopNo and any other number, such as 0 or 7, give
// None.
TEST(StopDialog, ResultsMapToStopActions) {
  const std::pair<int, StopAction> cases[] = {{kStopAccepting, StopAction::StopAccepting},
                                              {kStopAbortAll, StopAction::AbortAll},
                                              {kStopNo, StopAction::None},
                                              {0, StopAction::None},
                                              {7, StopAction::None}};
  for (auto [result, action] : cases) EXPECT_EQ(StopActionFor(result), action) << result;
}

// The splash closes at the later of the console's first showing and the
// end of its five seconds.
TEST(Splash, ClosesAtTheLaterOfFirstShowAndItsTime) {
  // When the console first shows, and when the splash is expected to go.
  struct Case {
    int showAtMs;
    int destroyedAtMs;
  };
  // Shown at 2000, before the timer, the splash goes at the timer; shown at 7000, after it, it
  // goes at the showing.
  for (Case c : {Case{2000, kSplashMs}, Case{7000, 7000}}) {
    SplashLatch latch;
    int destroyedAt = -1;
    // Events in time order: the show and the timer.
    std::vector<int> events = {c.showAtMs, kSplashMs};
    std::sort(events.begin(), events.end());
    // Each event calls CloseSplash, which must answer false at the first call and true at the
    // second, so destroyedAt takes the later time.
    for (int at : events)
      if (latch.CloseSplash() && destroyedAt < 0) destroyedAt = at;
    EXPECT_EQ(destroyedAt, c.destroyedAtMs) << "shown at " << c.showAtMs;
  }
  // With no timer running, the one call answers false but still records that closing was asked.
  SplashLatch off;  // splash not shown: only the first showing asks
  EXPECT_FALSE(off.CloseSplash());
  EXPECT_TRUE(off.closeRequested());
}

TEST(PairEditorRules, KeysThatWouldBreakTheFileAreRefused) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the embedded NUL, so "A\0B" is three characters and the NUL is tested too.
  for (std::string_view bad : {"A=B"sv, "[X"sv, "X[Y"sv, ";C"sv, "A\nB"sv, "A\rB"sv, "A\0B"sv})
    EXPECT_EQ(KeyRefusal(bad, "Token"), "Token may not contain \"=\", \"[\", \";\" or a line break.")
        << bad;
  // The empty key and keys with spaces, hyphens or underscores pass.
  for (std::string_view good : {"", "HEADER", "my-token_2", "A B"}) EXPECT_EQ(KeyRefusal(good, "Token"), "");
  PairEditorSetup setup;
  setup.firstLabel = "Alias";
  // The key rule applies to the first field while firstIsKey is on, as it is by default here.
  EXPECT_NE(CheckEditorOk(setup, "a=b"), "");
  setup.firstIsKey = false;
  EXPECT_EQ(CheckEditorOk(setup, "a=b"), "");
  // The two UTF-8 bytes of the non-ASCII letter pass through unchanged.
  EXPECT_EQ(UpperTyped("abc-x\xC3\xA4z"), "ABC-X\xC3\xA4Z") << "ASCII letters only";
}

TEST(RealmNames, SubkeysOfTheRealmsKeySorted) {
  // Expects no realm subkeys before the test makes any.
  EXPECT_TRUE(LoadRealmNames().empty());
  for (const char* name : {"staff", "Admins", "Zeta", "beta"})
    ASSERT_TRUE(platform::RegistryKey(std::string(platform::kRealmsKey) + "\\" + name).Create());
  // Sorted without case: "Admins" < "beta" < "staff" < "Zeta".
  EXPECT_EQ(LoadRealmNames(), (std::vector<std::string>{"Admins", "beta", "staff", "Zeta"}));
}

// Entries join as key "=" value, and both order and duplicate checks compare that joined text
// without case.
TEST(EntryList, SortedByJoinedTextWithoutCaseAndWithoutDuplicates) {
  EntryList l;
  EXPECT_TRUE(l.Add("B", "2"));
  EXPECT_TRUE(l.Add("a", "9"));
  // "A=9" equals "a=9" without case, so it is refused.
  EXPECT_FALSE(l.Add("A", "9")) << "equal without case";
  EXPECT_TRUE(l.Add("A", "1"));
  // "A B=0" comes before "A=1" because " " is below "=" at the second character.
  EXPECT_TRUE(l.Add("A B", "0")) << "\" \" sorts before \"=\"";
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0].first + l[0].second, "A B0");
  EXPECT_EQ(l[1].first + l[1].second, "A1");
  EXPECT_EQ(l[2].first + l[2].second, "a9");
  EXPECT_EQ(l[3].first + l[3].second, "B2");
  // An index past the end removes nothing; Remove(0) drops "A B", leaving 3.
  l.Remove(9);
  l.Remove(0);
  EXPECT_EQ(l.size(), 3u);
}

}  // namespace
}  // namespace lark::console
