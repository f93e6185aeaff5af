// $SQL and $SQLERROR on the fixture's views: bound parameters, the
// engine's refusals, the page cursor it makes or replaces, the escape of
// its fields, and the SQL semaphore's limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "larkdb/exec_token.h"
#include "larkdb/sql_slots.h"
#include "larkdb/token_table.h"
#include "larkdb/views.h"
#include "larkdb_fixture.h"
#include "pluginlib/post_slots.h"

namespace lark::larkdb::test {
namespace {

class SqlTokens : public LarkdbTest {
 protected:
  void Open(PageType& page, RequestType& r) { ASSERT_EQ(OpenView(&sd_, page, r), kViewOpened); }
};

TEST_F(SqlTokens, RequestValuesAreBoundParameters) {
  struct Case {
    const char* argument;
    const char* count;
  };
  const Case cases[] = {{"x~27~20OR~20~271~27~3D~271", "0"}, {"Paris", "1"}};
  for (const Case& k : cases) {
    RequestType& r = Parse(std::string("$LARKDB.query.list.CITIES.") + k.argument);
    PageType page(&r, -1);
    Open(page, r);
    EXPECT_EQ(Exec(page, kTokSql, "r SELECT * FROM CITIES WHERE NAME = ?1"), "") << k.argument;
    EXPECT_EQ(page.lastStatus, dbe::kOk);
    EXPECT_EQ(page.cursors.Current()->Table()->name, "CITIES") << "the result does not become current";
    Exec(page, kTokSelect, "R");
    EXPECT_EQ(Exec(page, kTokRecCount, ""), k.count) << k.argument;
    if (std::string_view(k.count) == "1") {
      EXPECT_EQ(Exec(page, kTokField, "NAME"), "Paris");
    }
  }

  Post(7, "$LARKDB.query.list.CITIES", "CONTINENT=Asia");
  RequestType& r = Parse("$LARKDB.query.list.CITIES");
  PageType page(&r, 7);
  Open(page, r);
  Exec(page, kTokSql, "A SELECT NAME FROM COUNTRIES WHERE CONTINENT = :CONTINENT OR NAME = ?15");
  EXPECT_EQ(Exec(page, kTokField, "A.NAME"), "Japan");
  Exec(page, kTokSql, "A SELECT COUNT(*) AS N FROM COUNTRIES WHERE CONTINENT &lt;&gt; :NONE");
  EXPECT_EQ(Exec(page, kTokField, "A.N"), "6") << "the replaced cursor; a missing field is empty";
  plugin::FreePost(7);
}

TEST_F(SqlTokens, RefusedStatementsFailAndChangeNothing) {
  RequestType& r = Parse("$LARKDB.query.list.CITIES");
  const std::string root = Root();
  const std::string statements[] = {
      "X SELECT 1; DELETE FROM CITIES",
      "X ATTACH DATABASE '" + root + "/evil.db' AS e",
      "X DETACH DATABASE main",
      "X PRAGMA writable_schema = 1",
      "X VACUUM INTO '" + root + "/copy.db'",
      "X SELECT * FROM USERS",
      "X SELECT * FROM NOSUCH",
  };
  for (const std::string& statement : statements) {
    r.cacheType = 0;
    PageType page(&r, -1);
    Open(page, r);
    const std::string out = Exec(page, kTokSql, statement);
    EXPECT_EQ(out.substr(0, 11), "SQL Error: ") << statement << ": " << out;
    EXPECT_EQ(Exec(page, kTokSqlError, ""), "1");
    EXPECT_EQ(page.noCache, 1);
    Exec(page, kTokCache, "5");
    EXPECT_EQ(r.cacheType, 0) << "a failed $SQL stops the cache";
    EXPECT_EQ(Exec(page, kTokRecCount, ""), "25") << statement;
    EXPECT_EQ(page.cursors.Find("X"), nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(root + "/evil.db"));
  EXPECT_FALSE(std::filesystem::exists(root + "/copy.db"));

  PageType page(&r, -1);
  Open(page, r);
  EXPECT_EQ(Exec(page, kTokSql, "X UPDATE CITIES SET POP = 1 WHERE NAME = 'Bonn'"), "");
  EXPECT_EQ(page.lastStatus, dbe::kOk);
  EXPECT_EQ(Exec(page, kTokSqlError, ""), "");
  EXPECT_EQ(Exec(page, kTokSql, "nostatement"), "") << "without a blank nothing happens";
  Exec(page, kTokFindEq, "Bonn");
  EXPECT_EQ(Exec(page, kTokField, "POP"), "1");
}

TEST_F(SqlTokens, TheFieldsOfAResultAreRequestData) {
  RequestType& r = Parse("$LARKDB.query.list.MACROS.~3C$VIEW~3E");
  PageType page(&r, -1);
  Open(page, r);
  ASSERT_TRUE(page.allowMacros);
  Exec(page, kTokSql, "R SELECT ?1 AS X");
  EXPECT_EQ(Exec(page, kTokField, "R.X"), "&lt;$VIEW>");
  Exec(page, kTokSelect, "R");
  EXPECT_EQ(Exec(page, kTokField, "X"), "&lt;$VIEW>");
  EXPECT_EQ(Exec(page, kTokXField, "X"), "~3c~24VIEW~3e");
  Exec(page, kTokSelect, "C");
  Exec(page, kTokFindEq, "Macro~20~3c$VIEW~3e~20Town");
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "Macro <$VIEW> Town") << "the view's own data follows VALLOWMACROS";
}

// A $SQL cursor that replaces a detail leaves no master pointing at the
// old one.
TEST_F(SqlTokens, ReplacingADetailCursor) {
  RequestType& r = Parse("$LARKDB.query.list.COUNTRY.FR");
  PageType page(&r, -1);
  Open(page, r);
  EXPECT_EQ(Exec(page, kTokSql, "C SELECT NAME FROM CITIES WHERE COUNTRY = 'JP' ORDER BY NAME"), "");
  Exec(page, kTokNextRec, "M");
  EXPECT_EQ(page.lastStatus, dbe::kOk);
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "Ireland");
  EXPECT_EQ(Exec(page, kTokField, "C.NAME"), "Kyoto");
}

TEST_F(SqlTokens, TheSemaphoreBoundsTheStatements) {
  RequestType& r = Parse("$LARKDB.query.list.CITIES");
  PageType page(&r, -1);
  Open(page, r);
  const auto saved = SqlSlotWait();
  {
    std::vector<std::unique_ptr<SqlSlot>> taken;
    for (int i = 0; i < kSqlSlots; ++i) {
      taken.push_back(std::make_unique<SqlSlot>());
      ASSERT_TRUE(taken.back()->Held());
    }
    SqlSlotWait() = std::chrono::milliseconds(100);
    EXPECT_EQ(Exec(page, kTokSql, "R SELECT 1 AS X"), "SQL Error: 9496 Timed out waiting for an SQL slot");
    EXPECT_EQ(SqlSlot().Outcome(), SqlSlotOutcome::kTimedOut);
    // A wait long enough to tell the two ends apart by their outcome.
    SqlSlotWait() = std::chrono::seconds(2);
    SetLibraryStopping(true);
    EXPECT_EQ(Exec(page, kTokSql, "R SELECT 1 AS X"), "SQL Error: 9496 Timed out waiting for an SQL slot");
    EXPECT_EQ(SqlSlot().Outcome(), SqlSlotOutcome::kStopping) << "a stopping library gives up at once";
    SetLibraryStopping(false);
    SqlSlotWait() = saved;
  }
  EXPECT_EQ(Exec(page, kTokSql, "R SELECT 1 AS X"), "") << "the places are back";
  EXPECT_EQ(Exec(page, kTokSqlError, ""), "2");
}

}  // namespace
}  // namespace lark::larkdb::test
