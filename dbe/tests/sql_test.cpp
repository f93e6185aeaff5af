// SQL on a database: one statement, confined to the database's tables;
// query rows as an ordinary cursor over a temporary table.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixture.h"

namespace dbe::test {
namespace {

using V = std::vector<Value>;

// Tests running SQL through ExecSql on a database with CUSTOMERS (keyed by CUST) and ORDERS (keyed
// by CUST and NO). SetUp fills the tables with two customers and three orders. A refused statement
// returns kSqlError, sets the result pointer to nullptr and leaves its text and a native message
// for GetLastError. A statement that returns rows gives a cursor over a temporary table whose
// field types follow the values. Changes to that table stay in it, and closing the cursor drops
// it.
class SqlTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Create(MakeDef("CUSTOMERS", {{"CUST", FieldType::String, 10}, {"NAME", FieldType::String, 20}}, {1}));
    Create(MakeDef("ORDERS", {{"CUST", FieldType::String, 10}, {"NO", FieldType::Int32}, {"D", FieldType::Date}},
                   {1, 2}));
    Cursor* c = Open("CUSTOMERS");
    Insert(c, {T("A"), T("Alice")});
    Insert(c, {T("B"), T("Bob")});
    CloseCursor(c);
    c = Open("ORDERS");
    Insert(c, {T("A"), I(1), Day(2450523)});
    Insert(c, {T("A"), I(2)});
    Insert(c, {T("B"), I(7)});
    CloseCursor(c);
  }
};

TEST_F(SqlTest, RefusedStatementsChangeNothing) {
  const std::string outside = tmp_ / "outside.db";
  // Every case is refused. They reach other files or the schema, control transactions, hold more
  // or fewer than one statement, or do not parse.
  const std::string cases[] = {
      "ATTACH DATABASE '" + outside + "' AS x",
      "  attach '" + outside + "' as x",
      "DETACH x",
      "PRAGMA writable_schema = ON",
      "/* hidden */ PRAGMA journal_mode = DELETE",
      "VACUUM",
      "VACUUM INTO '" + outside + "'",
      "ANALYZE",
      "BEGIN",
      "SAVEPOINT s",
      "DELETE FROM ORDERS; DROP TABLE CUSTOMERS",
      "SELECT 1; SELECT 2",
      "UPDATE sqlite_master SET sql = 'x' WHERE name = 'ORDERS'",
      "DELETE FROM sqlite_master",
      "INSERT INTO sqlite_sequence VALUES ('x', 1)",
      "CREATE TEMP TABLE t (a)",
      "CREATE TEMP TRIGGER t AFTER INSERT ON ORDERS BEGIN DELETE FROM ORDERS; END",
      "SELECT load_extension('/tmp/x.so')",
      "SELECT fts3_tokenizer('simple')",
      "",
      "   ;  ",
      "SELEKT 1",
      "WITH x AS (SELECT 1) ATTACH 'y' AS y",
  };
  for (const std::string& sql : cases) {
    // The result starts out non-null so that the check below shows a refusal writes nullptr.
    Cursor* result = reinterpret_cast<Cursor*>(1);
    EXPECT_TRUE(Is(kSqlError, ExecSql(db_, sql, &result))) << sql;
    EXPECT_EQ(nullptr, result) << sql;
  }
  // Neither ATTACH nor VACUUM INTO created the file, and the DELETE in the two-statement case did
  // not run, since ORDERS still has three rows.
  EXPECT_FALSE(std::filesystem::exists(outside));
  Cursor* c = Open("ORDERS");
  EXPECT_EQ(3u, Column(c, 2).size());
  ErrorInfo e;
  // A refused statement reports its text and a native message through GetLastError even with a
  // null result pointer.
  ASSERT_TRUE(Is(kSqlError, ExecSql(db_, "PRAGMA user_version", nullptr)));
  ASSERT_TRUE(Ok(GetLastError(&e)));
  EXPECT_EQ("PRAGMA user_version", e.sql);
  EXPECT_FALSE(e.native.empty());
}

TEST_F(SqlTest, AJoinGivesACursorOverItsRows) {
  Cursor* c = nullptr;
  ASSERT_TRUE(Ok(ExecSql(db_,
                         "SELECT o.CUST, c.NAME, o.NO, o.D, o.NO * 1.5 AS HALF, count(*) OVER () AS N "
                         "FROM ORDERS o JOIN CUSTOMERS c ON c.CUST = o.CUST ORDER BY o.NO DESC;",
                         &c)));
  ASSERT_NE(nullptr, c);
  CursorProps p;
  ASSERT_TRUE(Ok(GetCursorProps(c, &p)));
  EXPECT_TRUE(p.temporary);
  EXPECT_EQ(6, p.fieldCount);
  std::vector<FieldDesc> d;
  ASSERT_TRUE(Ok(GetFieldDescs(c, &d)));
  const std::pair<std::string, FieldType> want[] = {{"CUST", FieldType::String}, {"NAME", FieldType::String},
                                                    {"NO", FieldType::Int32},    {"D", FieldType::Date},
                                                    {"HALF", FieldType::Float},  {"N", FieldType::Int32}};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(want[i].first, d[i].name);
    EXPECT_EQ(want[i].second, d[i].type) << d[i].name;
  }
  // ORDER BY NO DESC gives 7, 2, 1, and each customer name follows its order through the join.
  EXPECT_EQ((V{I(7), I(2), I(1)}), Column(c, 3));
  EXPECT_EQ((V{T("Bob"), T("Alice"), T("Alice")}), Column(c, 2));
  // Orders without a date stay blank in the result.
  EXPECT_EQ((V{Value(), Value(), Day(2450523)}), Column(c, 4));
  std::uint32_t n = 0;
  ASSERT_TRUE(Ok(GetRecordCount(c, &n)));
  EXPECT_EQ(3u, n);
  // A result can be changed; nothing is stored anywhere.
  Record r;
  ASSERT_TRUE(Ok(SetToBegin(c)));
  ASSERT_TRUE(Ok(GetNext(c, LockReq::Write, &r)));
  // Deleting from the result only shrinks the temporary table: its count drops to 2 while ORDERS
  // keeps three rows.
  ASSERT_TRUE(Ok(DeleteRecord(c)));
  ASSERT_TRUE(Ok(GetRecordCount(c, &n)));
  EXPECT_EQ(2u, n);
  ASSERT_TRUE(Ok(CloseCursor(c)));
  Cursor* o = Open("ORDERS");
  EXPECT_EQ(3u, Column(o, 2).size());
  // Closing dropped the temporary table.
  ASSERT_TRUE(Ok(ExecSql(db_, "SELECT count(*) AS K FROM temp.sqlite_schema", &c)));
  EXPECT_EQ((V{I(0)}), Column(c, 1));
}

TEST_F(SqlTest, ResultTypesFromValuesAndDuplicateNames) {
  Cursor* c = nullptr;
  // Types come from the values. 1 fits Int32, while 4000000000 does not and becomes Float. The
  // second A is renamed A_2. 'abc' gives a String of 3, NULL gives a String, the 300-character
  // text becomes a memo Blob and x'00ff' a binary Blob.
  ASSERT_TRUE(Ok(ExecSql(db_,
                         "SELECT 1 AS A, 4000000000 AS B, 'abc' AS A, x'00ff' AS C, NULL AS D, "
                         "printf('%300s', 'x') AS E, 2.5",
                         &c)));
  std::vector<FieldDesc> d;
  ASSERT_TRUE(Ok(GetFieldDescs(c, &d)));
  ASSERT_EQ(7u, d.size());
  EXPECT_EQ(FieldType::Int32, d[0].type);
  EXPECT_EQ(FieldType::Float, d[1].type);
  EXPECT_EQ("A_2", d[2].name);
  EXPECT_EQ(FieldType::String, d[2].type);
  EXPECT_EQ(3, d[2].units1);
  EXPECT_EQ(FieldType::Blob, d[3].type);
  EXPECT_EQ(BlobKind::Binary, d[3].blob);
  EXPECT_EQ(FieldType::String, d[4].type);
  EXPECT_EQ(FieldType::Blob, d[5].type);
  EXPECT_EQ(BlobKind::Memo, d[5].blob);
  EXPECT_EQ(FieldType::Float, d[6].type);
  Record r;
  ASSERT_TRUE(Ok(GetNext(c, LockReq::None, &r)));
  EXPECT_EQ(F(4000000000.0), r.Field(2));
  ASSERT_TRUE(Ok(OpenBlob(c, r, 6, false)));
  std::uint32_t size = 0;
  ASSERT_TRUE(Ok(GetBlobSize(c, r, 6, &size)));
  EXPECT_EQ(300u, size);
}

TEST_F(SqlTest, StatementsWithoutRowsAndBoundParameters) {
  Cursor* c = reinterpret_cast<Cursor*>(1);
  // A statement without rows succeeds and sets the result pointer to nullptr.
  ASSERT_TRUE(Ok(ExecSql(db_, "UPDATE ORDERS SET NO = NO + 10 WHERE CUST = 'A'", &c)));
  EXPECT_EQ(nullptr, c);
  ASSERT_TRUE(Ok(ExecSql(db_, "CREATE TABLE NOTES (\"TEXT\" VARCHAR(40))", nullptr)));
  std::vector<std::string> seen;
  // The binder is called once for each parameter, with an index starting at 1 and the name as
  // written. It returns false only for ?3.
  SqlBinder bind = [&](int index, std::string_view name, Value* out) {
    seen.push_back(std::to_string(index) + std::string(name));
    if (name == ":WHO") *out = T("x' OR '1'='1");
    if (name == "?2") *out = I(11);
    return name != "?3";
  };
  // After the update, A's orders are 11 and 12, so ?2 = 11 matches one row. The :WHO text is bound
  // as a single value and matches no CUST, and ?3 matches nothing.
  ASSERT_TRUE(Ok(ExecSql(db_, "SELECT CUST, NO FROM ORDERS WHERE CUST = :WHO OR NO = ?2 OR NO = ?3", &c, &bind)));
  EXPECT_EQ((std::vector<std::string>{"1:WHO", "2?2", "3?3"}), seen);
  EXPECT_EQ((V{I(11)}), Column(c, 2));  // the text bound as a value matches no CUST
  ASSERT_TRUE(Ok(ExecSql(db_, "INSERT INTO NOTES VALUES (?)", nullptr, &bind)));
  ASSERT_TRUE(Ok(ExecSql(db_, "DROP TABLE NOTES", nullptr)));
  EXPECT_TRUE(Is(kSqlError, ExecSql(db_, "SELECT * FROM NOWHERE", &c)));
  Database* standard = nullptr;
  // An empty folder opens a standard database, where ExecSql returns kNotSupported.
  ASSERT_TRUE(Ok(OpenDatabase("", &standard)));
  EXPECT_TRUE(Is(kNotSupported, ExecSql(standard, "SELECT 1", &c)));
  Database* mine = nullptr;
  ASSERT_TRUE(Ok(GetCursorDatabase(Open("ORDERS"), &mine)));
  EXPECT_EQ(db_, mine);
}

}  // namespace
}  // namespace dbe::test
