// dbload: descriptions read or refused by line, and the program creating
// tables with their rows in a database folder, once.
#include <sys/wait.h>

#include <cstdlib>

#include "db_fixture.h"
#include "dbload/description.h"
#include "pluginlib/cursor.h"

namespace lark::plugin::test {
namespace {

using lark::dbload::DescriptionError;
using lark::dbload::ParseDescription;

// Outcome of one program run: the exit status, or -1 when the program did not exit normally, and
// what it wrote to standard output and standard error.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Writes the description to description.txt in tmp, replacing the previous one. It then runs the
// built program through the shell with both output streams redirected to files, which are read
// back once it ends. Messages therefore always name description.txt.
ToolRun Dbload(const lark::test::TempDir& tmp, const std::string& folder, const std::string& description) {
  lark::test::WriteFile(tmp / "description.txt", description);
  const std::string command = std::string(LARK_BIN_DIR) + "/dbload " + folder + " " + (tmp / "description.txt") +
                              " >" + (tmp / "out.txt") + " 2>" + (tmp / "err.txt");
  ToolRun r;
  const int st = std::system(command.c_str());
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = lark::test::ReadFile(tmp / "out.txt");
  r.err = lark::test::ReadFile(tmp / "err.txt");
  return r;
}

// A BLOB or bytes value as the text it holds.
std::string Stored(const dbe::Value& v) {
  // A BLOB may come back either as a bytes value or as a text value; both are turned into a
  // std::string for comparison.
  if (v.kind() == dbe::Value::Kind::Bytes) return std::string(v.bytes().begin(), v.bytes().end());
  return std::string(v.text());
}

// Two tables: every field type, a secondary index, a memo with a line feed.
const std::string kTwoTables =
    "# the demo tables\n"
    "TABLE CITIES\n"
    "FIELD NAME String 20\n"
    "FIELD POP Int32\n"
    "FIELD FOUNDED Date\n"
    "FIELD NOTE Blob Memo\n"
    "FIELD CAPITAL Logical\n"
    "FIELD AREA Float\n"
    "PRIMARY NAME\n"
    "INDEX BYPOP POP\n"
    "ROW\tRome\t2800000\t4/21/1753\tEternal\\ncity\tT\t1285.5\n"
    "ROW\tOslo\t700000\t\t\tY\n"
    "END\n"
    "\n"
    "TABLE MIXED\n"
    "FIELD ID Int16\n"
    "FIELD BIG UInt32\n"
    "FIELD SMALL UInt16\n"
    "FIELD OPENS Time\n"
    "FIELD SEEN Timestamp\n"
    "FIELD PRICE Bcd 8 2\n"
    "FIELD RAW Bytes 8\n"
    "FIELD PIC Blob Binary\n"
    "PRIMARY ID\n"
    "ROW\t1\t4000000000\t65535\t8:30:00\t1/2/2001\t2.125\tab\\ncd\traw\\n\n"
    "END\n";

TEST(DbloadDescription, ErrorsNameTheirLine) {
  struct Case {
    std::string text;
    int line;
    std::string error;
  } cases[] = {
      {"FIELD A String 5\n", 1, "FIELD does not belong here"},
      {"TABLE T\nFIELD A Strng 5\n", 2, "unknown field type Strng"},
      {"TABLE T\nFIELD A String\n", 2, "String takes a size of 1 to 255"},
      {"TABLE T\nFIELD A String 256\n", 2, "String takes a size of 1 to 255"},
      {"TABLE T\nFIELD A Int32 4\n", 2, "Int32 takes no size"},
      {"TABLE T\nFIELD A Bcd 33\n", 2, "Bcd takes a precision of 1 to 32 and a scale up to it"},
      {"TABLE T\nFIELD A Bcd 4 5\n", 2, "Bcd takes a precision of 1 to 32 and a scale up to it"},
      {"TABLE T\nFIELD A Blob Picture\n", 2, "unknown BLOB kind Picture"},
      {"TABLE T\nFIELD A Int32\nFIELD a Int16\n", 3, "the field a is there twice"},
      {"TABLE T\nFIELD A Int32\nFIELD B Int32\nPRIMARY B\n", 4, "the primary index takes the first fields in order"},
      {"TABLE T\nFIELD A Int32\nINDEX I A,C\n", 3, "no field C"},
      {"TABLE T\nFIELD A Int32\nINDEX I A SPARSE\n", 3, "unknown index flag SPARSE"},
      {"TABLE T\nFIELD A Int32\nROW\t1\t2\n", 3, "more values than the table has fields"},
      {"TABLE T\nFIELD A Int32\nROW 1\n", 3, "the values of a ROW each follow a tab"},
      {"TABLE T\nFIELD A Int32\nROW\t1\nFIELD B Int32\n", 4, "FIELD does not belong here"},
      {"TABLE T\nEND\n", 2, "a table needs a field"},
      {"TABLE T\nFIELD A Int32\n\n", 3, "the table T has no END"},
      {"TABLE T\nFIELD A Int32\nEND\nTABLE t\n", 4, "the table t is described twice"},
      {"TABLE T\nFIELD A Int32\nEND\nDROP T\n", 4, "unknown statement DROP"},
  };
  for (const Case& c : cases) {
    DescriptionError error;
    EXPECT_FALSE(ParseDescription(c.text, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.text, c.error) << c.text;
  }
}

TEST(DbloadDescription, ReadsFieldsIndexesAndRows) {
  DescriptionError error;
  auto tables = ParseDescription(kTwoTables, &error);
  ASSERT_TRUE(tables) << error.line << ": " << error.text;
  ASSERT_EQ(tables->size(), 2u);
  const auto& cities = (*tables)[0];
  EXPECT_EQ(cities.line, 2);
  ASSERT_EQ(cities.def.fields.size(), 6u);
  EXPECT_EQ(cities.def.fields[0].units1, 20);
  EXPECT_EQ(cities.def.fields[3].blob, dbe::BlobKind::Memo);
  ASSERT_EQ(cities.def.indexes.size(), 2u);
  EXPECT_TRUE(cities.def.indexes[0].primary);
  EXPECT_EQ(cities.def.indexes[1].name, "BYPOP");
  // Index fields are 1-based field numbers, and POP is the second field.
  EXPECT_EQ(cities.def.indexes[1].fields, std::vector<std::uint16_t>{2});
  ASSERT_EQ(cities.rows.size(), 2u);
  EXPECT_EQ(cities.rows[1].line, 12);
  // The Oslo row gives five values for six fields. The empty values between tabs stay empty
  // strings, and AREA gets no value at all.
  EXPECT_EQ(cities.rows[1].values, (std::vector<std::string>{"Oslo", "700000", "", "", "Y"}));
  // PRICE is Bcd 8 2, so units2 holds the scale, 2.
  EXPECT_EQ((*tables)[1].def.fields[5].units2, 2);
}

class DbloadProgram : public PoolTest {};

// The first run creates both tables, listed in description order. The second run finds both tables
// and must leave the database file byte for byte as it was.
TEST_F(DbloadProgram, CreatesTheTablesWithTheirRowsOnce) {
  const ToolRun first = Dbload(tmp_, folder_, kTwoTables);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "created CITIES, MIXED in " + folder_ + "\n");
  {
    // Reading through BYPOP orders the rows by POP, so Oslo (700000) comes before Rome (2800000).
    // The cursors live in this block so that they are closed before the second run.
    Cursor cities("CITIES", true, "TESTDB", "BYPOP");
    ASSERT_EQ(cities.OpenStatus(), dbe::kOk);
    ASSERT_EQ(cities.Next(), dbe::kOk);
    EXPECT_EQ(cities.GetFieldText(1), "Oslo") << "in BYPOP's order";
    // CAPITAL was given as Y and reads back as 1.
    EXPECT_EQ(cities.GetFieldText(5), "1");
    EXPECT_TRUE(cities.IsBlank(3));
    ASSERT_EQ(cities.Next(), dbe::kOk);
    EXPECT_EQ(cities.GetFieldText(1), "Rome");
    EXPECT_EQ(cities.GetFieldText(2), "2800000");
    EXPECT_EQ(cities.GetFieldText(6), "1285.5");
    EXPECT_EQ(Stored(cities.GetField(4)), "Eternal\ncity");
    dbe::Date founded;
    ASSERT_EQ(dbe::EncodeDate(4, 21, 1753, &founded), dbe::kOk);
    EXPECT_EQ(cities.GetField(3).date(), founded);
    EXPECT_EQ(cities.Next(), dbe::kEof);

    Cursor mixed("MIXED", true, "TESTDB");
    ASSERT_EQ(mixed.Next(), dbe::kOk);
    EXPECT_EQ(mixed.GetFieldText(2), "4000000000");
    EXPECT_EQ(mixed.GetFieldText(3), "65535");
    // 8:30:00 is 8 × 3600 + 30 × 60 = 30600 seconds.
    EXPECT_EQ(mixed.GetFieldText(4), "30600") << "seconds of the day";
    // 2.125 at scale 2 comes back as 2.13.
    EXPECT_DOUBLE_EQ(mixed.GetField(6).number(), 2.13) << "rounded to the scale";
    EXPECT_EQ(Stored(mixed.GetField(7)), "ab\\ncd") << "only memos take escapes";
    // The Binary BLOB keeps its backslash as well.
    EXPECT_EQ(Stored(mixed.GetField(8)), "raw\\n");
  }
  const std::string before = lark::test::ReadFile(folder_ + "/tables.sqlite");
  const ToolRun second = Dbload(tmp_, folder_, kTwoTables);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "kept CITIES, MIXED, which " + folder_ + " has already\n");
  EXPECT_EQ(lark::test::ReadFile(folder_ + "/tables.sqlite"), before) << "a second run changes nothing";
}

TEST_F(DbloadProgram, AnErrorNamesItsLineAndNothingIsCreated) {
  const std::string description =
      "TABLE FIRST\n"          // 1
      "FIELD ID Int32\n"       // 2
      "ROW\t1\n"               // 3
      "END\n"                  // 4
      "TABLE SECOND\n"         // 5
      "FIELD SMALL Int16\n"    // 6
      "ROW\t70000\n"           // 7: out of the field's range
      "END\n";
  const ToolRun run = Dbload(tmp_, folder_, description);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("description.txt:7: field SMALL: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("nothing was created"), std::string::npos) << run.err;
  // The folder is opened directly through the engine to confirm that FIRST does not exist.
  dbe::Database* db = nullptr;
  ASSERT_EQ(dbe::OpenDatabase(folder_, &db), dbe::kOk);
  bool exists = true;
  EXPECT_EQ(dbe::TableExists(db, "FIRST", &exists), dbe::kOk);
  EXPECT_FALSE(exists) << "the table before the error was rolled back";
  dbe::CloseDatabase(db);

  // Every run uses the same folder. Because each failed run leaves nothing behind, the table T can
  // be described again in each later run.
  const ToolRun tooLong = Dbload(tmp_, folder_, "TABLE T\nFIELD NAME String 3\nROW\tRomeo\nEND\n");
  EXPECT_EQ(tooLong.status, 1);
  EXPECT_NE(tooLong.err.find(":3: field NAME: the value is longer than the field's 3 characters"), std::string::npos)
      << tooLong.err;
  // A blank key is a value: the second blank in the primary index is refused.
  const ToolRun twoBlankKeys =
      Dbload(tmp_, folder_, "TABLE T\nFIELD ID Int32\nFIELD NAME String 5\nPRIMARY ID\nROW\t\tone\nROW\t\ttwo\nEND\n");
  EXPECT_EQ(twoBlankKeys.status, 1);
  EXPECT_NE(twoBlankKeys.err.find("description.txt:6: Key violation."), std::string::npos) << twoBlankKeys.err;
  // Without END the parse fails before the engine is started, naming the last line, 2.
  const ToolRun unreadable = Dbload(tmp_, folder_, "TABLE T\nFIELD A Int32\n");
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_NE(unreadable.err.find("description.txt:2: the table T has no END"), std::string::npos) << unreadable.err;
}

}  // namespace
}  // namespace lark::plugin::test
