// Cursors over a small order book: field texts both ways, records and
// locks, moves and keys, ranges, links, bookmarks, filters, BLOB lines,
// SQL results and the cursor list.
#include <optional>

#include "db_fixture.h"
#include "pluginlib/cursor.h"
#include "pluginlib/cursor_list.h"

namespace lark::plugin::test {
namespace {

using dbe::FieldType;
using dbe::Value;

// CUSTOMERS is keyed on CUST; ORDERS is keyed on ORDERNO and has the secondary index BYCUST on
// CUST. The three orders are 10 and 12 for customer 1 and 11 for customer 2.
class CursorTest : public PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    Create(Table("CUSTOMERS", {{"CUST", FieldType::Int32}, {"NAME", FieldType::String, 20}}, {1}));
    dbe::IndexDesc byCust;
    byCust.name = "BYCUST";
    byCust.fields = {2};
    Create(Table("ORDERS",
                 {{"ORDERNO", FieldType::Int32},
                  {"CUST", FieldType::Int32},
                  {"NOTE", FieldType::Blob, 0, dbe::BlobKind::Memo},
                  {"AMOUNT", FieldType::Float},
                  {"SHIPPED", FieldType::Date},
                  {"PAID", FieldType::Logical},
                  {"AT", FieldType::Time},
                  {"STAMP", FieldType::Timestamp},
                  {"QTY", FieldType::Int16},
                  {"CODE", FieldType::String, 4}},
                 {1}, {byCust}));
    Insert("CUSTOMERS", {Value::Integer(1), Value::Text("Ann")});
    Insert("CUSTOMERS", {Value::Integer(2), Value::Text("Bob")});
    // Fields with no value given stay blank; SHIPPED is read as blank later.
    Insert("ORDERS", {Value::Integer(10), Value::Integer(1), Value::Text("a\r\nb"), Value::Float(2.5)});
    Insert("ORDERS", {Value::Integer(11), Value::Integer(2), {}, Value::Float(3.0)});
    Insert("ORDERS", {Value::Integer(12), Value::Integer(1), {}, Value::Float(7.25)});
  }

  // ORDERNO of every record from the beginning.
  static std::string Numbers(Cursor& c) {
    std::string out;
    if (c.SetToBegin() != dbe::kOk) return "begin failed";
    while (c.Next() == dbe::kOk) out += (out.empty() ? "" : ",") + c.GetFieldText(1);
    return out;
  }
};

TEST_F(CursorTest, OpensOnTheCachedTableAtTheBeginning) {
  // A lower-case name with an extension still opens ORDERS.
  Cursor c("orders.db", false, "TESTDB");
  ASSERT_EQ(c.OpenStatus(), dbe::kOk);
  EXPECT_TRUE(c.Bof());
  EXPECT_EQ(c.FieldCount(), 10);
  // Field names match without case, and fields are numbered from 1.
  EXPECT_EQ(c.FieldNumber("amount"), 4);
  EXPECT_EQ(c.FieldNumber("Code"), 10);
  EXPECT_EQ(c.FieldNumber("NOPE"), 0);
  EXPECT_EQ(c.FieldType(5), static_cast<std::uint16_t>(FieldType::Date));
  EXPECT_EQ(c.FieldSizeByName("CODE"), 5) << "a string's length holds its terminator";
  // Field 0 does not exist and has type 0.
  EXPECT_EQ(c.FieldType(0), 0);
  EXPECT_EQ(Numbers(c), "10,11,12");

  // A missing table reports kNoSuchTable, and later calls fail instead of acting.
  Cursor missing("NOSUCH", false, "TESTDB");
  EXPECT_EQ(missing.OpenStatus(), dbe::kNoSuchTable);
  EXPECT_EQ(missing.FieldNumber("A"), 0);
  EXPECT_EQ(missing.SwitchToIndex("BYCUST", false), kLibFailure);
}

TEST_F(CursorTest, PutFieldConvertsTextsByFieldType) {
  struct Case {
    const char* field;
    std::optional<std::string_view> text;
    dbe::Status status;
    std::string readBack;  // GetFieldText after the put
  };
  // Dates: "3/15/97" becomes 1997 by the two-digit year rule, "3/15" uses the default year 1996,
  // "2450523" is a bare day number, and "13/40/97" is refused. PAID reads only the first
  // character, so "no" is false. AMOUNT prints whole values without a decimal point and other
  // values with six significant digits. QTY stops at the "x" of "-7x", and 70000 does not fit
  // Int16. AT prints seconds: 1:02:03 is 3723. CODE is cut to 4 characters. NOTE is a BLOB, so it
  // reads back as empty text.
  const Case cases[] = {
      {"SHIPPED", "3/15/97", dbe::kOk, "2450523"},
      {"SHIPPED", "3/15/05", dbe::kOk, "2453445"},  // 15 March 2005
      {"SHIPPED", "3/15", dbe::kOk, "2450158"},     // 15 March 1996
      {"SHIPPED", "2450523", dbe::kOk, "2450523"},  // a bare day number
      {"SHIPPED", "3-15-1997", dbe::kOk, "2450523"},
      {"SHIPPED", "", dbe::kOk, ""},
      {"SHIPPED", std::nullopt, dbe::kOk, ""},
      {"SHIPPED", "13/40/97", dbe::kInvalidValue, ""},
      {"STAMP", "3/15/97", dbe::kOk, "2450523"},
      {"PAID", "yes", dbe::kOk, "1"},
      {"PAID", "no", dbe::kOk, ""},
      {"PAID", "True", dbe::kOk, "1"},
      {"PAID", "1", dbe::kOk, "1"},
      {"PAID", "0", dbe::kOk, ""},
      {"AMOUNT", "2.5", dbe::kOk, "2.5"},
      {"AMOUNT", "3", dbe::kOk, "3"},
      {"AMOUNT", "3.0", dbe::kOk, "3"},
      {"AMOUNT", "1234567.891", dbe::kOk, "1.23457e+06"},
      {"AMOUNT", "", dbe::kOk, ""},
      {"QTY", "42", dbe::kOk, "42"},
      {"QTY", "-7x", dbe::kOk, "-7"},
      {"QTY", "70000", dbe::kInvalidValue, ""},
      {"QTY", "", dbe::kOk, ""},
      {"ORDERNO", "99999999999", dbe::kInvalidValue, ""},
      {"AT", "1:02:03", dbe::kOk, "3723"},
      {"AT", "25:00", dbe::kInvalidValue, ""},
      {"CODE", "ABCDEFG", dbe::kOk, "ABCD"},
      {"NOTE", "memo text", dbe::kOk, ""},
  };
  Cursor c("ORDERS", false, "TESTDB");
  ASSERT_EQ(c.OpenStatus(), dbe::kOk);
  for (const Case& k : cases) {
    // Each case starts from a fresh record buffer, so earlier puts do not carry over.
    ASSERT_EQ(c.InitRecord(), dbe::kOk);
    EXPECT_EQ(c.PutFieldByName(k.field, k.text), k.status) << k.field << " " << k.text.value_or("(none)");
    EXPECT_EQ(c.LastStatus(), k.status);
    if (k.status == dbe::kOk) {
      EXPECT_EQ(c.GetFieldTextByName(k.field), k.readBack) << k.field << " " << k.text.value_or("(none)");
    }
  }
  // Field 0 and unknown names both give kNoFieldToPut.
  EXPECT_EQ(c.PutField(0, "x"), kNoFieldToPut);
  EXPECT_EQ(c.PutFieldByName("NOPE", "x"), kNoFieldToPut);
  // Without conversion the text goes in as text: right for strings only.
  ASSERT_EQ(c.InitRecord(), dbe::kOk);
  EXPECT_EQ(c.PutFieldByName("CODE", "AB", false, false, false), dbe::kOk);
  // Unconverted text is not cut to the field length, so seven characters do not fit CODE.
  EXPECT_EQ(c.PutFieldByName("CODE", "ABCDEFG", false, false, false), dbe::kInvalidValue);
  EXPECT_EQ(c.PutFieldByName("QTY", "5", false, false, false), dbe::kInvalidValue);
}

TEST_F(CursorTest, GetFieldGivesTheNativeValueOrTheEmptyValue) {
  Cursor c("ORDERS", false, "TESTDB");
  ASSERT_EQ(c.Next(), dbe::kOk);
  EXPECT_EQ(c.GetFieldByName("AMOUNT").number(), 2.5);
  // The memo "a\r\nb" is 4 bytes.
  EXPECT_EQ(c.GetFieldByName("NOTE").bytes().size(), 4u) << "a BLOB reads whole";
  EXPECT_TRUE(c.GetFieldByName("SHIPPED").blank());
  EXPECT_TRUE(c.IsBlankByName("SHIPPED"));
  EXPECT_FALSE(c.IsBlank(1));
  // Field 0 counts as blank. Reading field 0, or field 11 past the ten fields, sets
  // kFieldNotReadable.
  EXPECT_TRUE(c.IsBlank(0));
  EXPECT_TRUE(c.GetField(0).blank());
  EXPECT_EQ(c.LastStatus(), kFieldNotReadable);
  EXPECT_TRUE(c.GetField(11).blank());
  EXPECT_EQ(c.LastStatus(), kFieldNotReadable);
  EXPECT_EQ(c.GetFieldText(4), "2.5");
  EXPECT_EQ(c.GetFieldText(3), "") << "BLOBs have no text";
}

TEST_F(CursorTest, RecordsAreInsertedModifiedAndDeleted) {
  Cursor c("ORDERS", false, "TESTDB");
  ASSERT_EQ(c.InitRecord(), dbe::kOk);
  c.PutFieldByName("ORDERNO", "13");
  c.PutFieldByName("CUST", "2");
  ASSERT_EQ(c.InsertRecord(true), dbe::kOk);
  // The same ORDERNO, 13, inserted twice violates the primary key.
  EXPECT_EQ(c.InsertRecord(true), dbe::kKeyViolation);
  EXPECT_EQ(c.RecordCount(), 4u);

  ASSERT_EQ(c.FindKey("11", true), dbe::kOk);
  // The last two arguments post the record and unlock it.
  EXPECT_EQ(c.PutFieldByName("QTY", "5", true, true), dbe::kOk) << "post and unlock";
  Cursor other("ORDERS", false, "TESTDB");
  ASSERT_EQ(other.FindKey("11"), dbe::kOk);
  EXPECT_EQ(other.GetFieldTextByName("QTY"), "5");
  EXPECT_EQ(other.LockRecord(), dbe::kOk) << "the lock was released";
  EXPECT_EQ(other.UnlockRecord(), dbe::kOk);

  ASSERT_EQ(c.FindKey("12"), dbe::kOk);
  EXPECT_EQ(c.DeleteRecord(), dbe::kOk);
  EXPECT_EQ(Numbers(c), "10,11,13");
}

TEST_F(CursorTest, ALockedRecordIsRetriedEightySecondsApartThenAnswers10241) {
  Cursor holder("ORDERS", false, "TESTDB");
  Cursor waiter("ORDERS", false, "TESTDB");
  ASSERT_EQ(holder.FindKey("10", true), dbe::kOk);
  ASSERT_EQ(waiter.FindKey("10"), dbe::kOk);
  Pauses::Reset();
  // The waiter tries 80 times with 79 pauses of 100 ms between tries, then gives up with
  // kRecordLocked.
  EXPECT_EQ(waiter.LockRecord(), dbe::kRecordLocked);
  const auto pauses = Pauses::Taken();
  EXPECT_EQ(pauses.size(), 79u) << "80 tries";
  for (auto p : pauses) EXPECT_EQ(p, std::chrono::milliseconds(100));
  // Next(true) moves to record 11 and locks it.
  EXPECT_EQ(waiter.Next(true), dbe::kOk) << "the next record is free";
  EXPECT_EQ(holder.UnlockRecord(), dbe::kOk);
  EXPECT_EQ(waiter.Prior(true), dbe::kOk);
  EXPECT_EQ(waiter.GetFieldText(1), "10");
  // Locking a record the cursor already holds succeeds without another lock.
  EXPECT_EQ(waiter.LockRecord(), dbe::kOk) << "already held: nothing more";
}

TEST_F(CursorTest, MovesKeysAndEnds) {
  Cursor c("ORDERS", true, "TESTDB");
  EXPECT_EQ(c.SetToEnd(), dbe::kOk);
  EXPECT_TRUE(c.Eof());
  EXPECT_EQ(c.Prior(), dbe::kOk);
  EXPECT_EQ(c.GetFieldText(1), "12");
  // Two records back from 12 is 10.
  EXPECT_EQ(c.Relative(-2), dbe::kOk);
  EXPECT_EQ(c.GetFieldText(1), "10");
  // Moving before the first record gives kBof.
  EXPECT_EQ(c.Prior(), dbe::kBof);
  EXPECT_TRUE(c.Bof());

  EXPECT_EQ(c.FindKey("11"), dbe::kOk);
  EXPECT_EQ(c.GetFieldTextByName("AMOUNT"), "3");
  EXPECT_EQ(c.ExtractKey(), dbe::kOk);
  ASSERT_EQ(c.KeyBuffer().size(), 1u);
  EXPECT_EQ(c.KeyBuffer()[0].integer(), 11);
  EXPECT_NE(c.FindKey("99"), dbe::kOk);
  EXPECT_TRUE(c.Eof()) << "a failed search leaves the cursor at the end";

  // kKeyGreater places the cursor just before the first key above 11, so Next reads 12.
  EXPECT_EQ(c.SetToKeyText("11", kKeyGreater), dbe::kOk);
  EXPECT_EQ(c.Next(), dbe::kOk);
  EXPECT_EQ(c.GetFieldText(1), "12");

  // A key taken from the record buffer.
  ASSERT_EQ(c.InitRecord(), dbe::kOk);
  c.PutFieldByName("ORDERNO", "11");
  // The key comes from the record buffer just filled, not from text.
  EXPECT_EQ(c.SetToKey(kKeyEqual, 0), dbe::kOk);
  EXPECT_EQ(c.Next(), dbe::kOk);
  EXPECT_EQ(c.GetFieldText(1), "11");
  ASSERT_EQ(c.InitRecord(), dbe::kOk);
  c.PutFieldByName("ORDERNO", "12");
  EXPECT_EQ(c.GetRecordForKey(0), dbe::kOk);
  EXPECT_EQ(c.GetFieldTextByName("AMOUNT"), "7.25");
}

TEST_F(CursorTest, IndexesAndRanges) {
  Cursor c("ORDERS", true, "TESTDB", "BYCUST");
  ASSERT_EQ(c.OpenStatus(), dbe::kOk);
  // BYCUST orders by customer: 10 and 12 for customer 1, then 11 for customer 2.
  EXPECT_EQ(Numbers(c), "10,12,11");
  EXPECT_EQ(c.SwitchToIndex("", false), kLibFailure) << "no index named";
  EXPECT_EQ(c.SwitchToIndex("NOINDEX", false), dbe::kNoSuchField);
  // Both ends are customer 1, inclusive, so only that customer's orders show.
  dbe::RangeEnd low{{Value::Integer(1)}, 1, true}, high{{Value::Integer(1)}, 1, true};
  EXPECT_EQ(c.SetRange(&low, &high), dbe::kOk);
  EXPECT_EQ(Numbers(c), "10,12");
  EXPECT_EQ(c.RecordCount(), 2u);
  EXPECT_EQ(c.ResetRange(), dbe::kOk);
  EXPECT_EQ(c.RecordCount(), 3u);
  ASSERT_EQ(c.SetToBegin(), dbe::kOk);
  ASSERT_EQ(c.Next(), dbe::kOk);
  // With true, switching index keeps the current record, 10.
  EXPECT_EQ(c.SwitchToIndex("PRIMARY", true), dbe::kOk);
  EXPECT_EQ(c.GetFieldText(1), "10");
  EXPECT_EQ(Numbers(c), "10,11,12");

  Cursor bad("ORDERS", true, "TESTDB", "NOINDEX");
  EXPECT_EQ(bad.OpenStatus(), dbe::kNoSuchField);
}

TEST_F(CursorTest, DetailsFollowTheirMaster) {
  Cursor customers("CUSTOMERS", true, "TESTDB");
  Cursor orders("ORDERS", true, "TESTDB", "BYCUST");
  // An unknown detail field refuses the link.
  EXPECT_EQ(customers.LinkDetail("CUST", &orders, "NOPE"), kLibFailure);
  ASSERT_EQ(customers.LinkDetail("cust", &orders, "CUST"), dbe::kOk);
  ASSERT_EQ(customers.Details().size(), 1u);
  ASSERT_EQ(customers.Next(), dbe::kOk);
  // Moving the master positions the detail on its first matching record.
  EXPECT_EQ(orders.GetFieldText(1), "10") << "the detail reads its first record";
  EXPECT_EQ(Numbers(orders), "10,12");
  ASSERT_EQ(customers.Next(), dbe::kOk);
  EXPECT_EQ(Numbers(orders), "11");
  ASSERT_EQ(customers.FindKey("1"), dbe::kOk);
  EXPECT_EQ(Numbers(orders), "10,12");
  EXPECT_EQ(customers.UnlinkDetails(), dbe::kOk);
  EXPECT_TRUE(customers.Details().empty());
  // Once unlinked, the detail shows all orders again.
  EXPECT_EQ(Numbers(orders), "10,12,11");
  {
    Cursor shortLived("ORDERS", true, "TESTDB", "BYCUST");
    ASSERT_EQ(customers.LinkDetail("CUST", &shortLived, "CUST"), dbe::kOk);
  }
  // Destroying a detail removes it from its master's list, and the master keeps moving without it.
  EXPECT_TRUE(customers.Details().empty()) << "a destroyed detail leaves its master's list";
  EXPECT_EQ(customers.Next(), dbe::kOk);
}

TEST_F(CursorTest, BookmarksBringTheSameRecordBack) {
  Cursor c("ORDERS", true, "TESTDB");
  ASSERT_EQ(c.FindKey("11"), dbe::kOk);
  ASSERT_EQ(c.GetBookmark("Here"), dbe::kOk);
  ASSERT_EQ(c.SetToEnd(), dbe::kOk);
  // Bookmark names match without case.
  EXPECT_EQ(c.SetToBookmark("HERE"), dbe::kOk) << "names without case";
  EXPECT_EQ(c.GetFieldText(1), "11");
  EXPECT_EQ(c.SetToBookmark("elsewhere"), kLibFailure);
}

TEST_F(CursorTest, FiltersCompiledAgainstTheCursorsFields) {
  Cursor c("ORDERS", true, "TESTDB");
  EXPECT_EQ(c.ActivateFilter("AMOUNT > 2.6"), dbe::kOk);
  EXPECT_EQ(c.FilterText(), "AMOUNT > 2.6");
  EXPECT_EQ(Numbers(c), "11,12");
  EXPECT_EQ(c.RecordCount(), 2u);
  EXPECT_EQ(c.ActivateFilter("cust = 1 && AMOUNT < 3"), dbe::kOk);
  EXPECT_EQ(Numbers(c), "10");
  EXPECT_EQ(c.ActivateFilter("NOFIELD = 1"), dbe::kInvalidFilter) << "the engine refuses an unknown field";
  EXPECT_EQ(Numbers(c), "10") << "a failed filter keeps the old one active";
  EXPECT_EQ(c.FilterText(), "cust = 1 && AMOUNT < 3");
  // Text that does not compile gives kLibFailure; nullopt clears the filter.
  EXPECT_EQ(c.ActivateFilter("AMOUNT >"), kLibFailure);
  EXPECT_EQ(c.ActivateFilter(std::nullopt), dbe::kOk);
  EXPECT_EQ(c.FilterText(), "");
}

TEST_F(CursorTest, BlobLinesSplitAtCrLfOrNul) {
  Cursor c("ORDERS", false, "TESTDB");
  ASSERT_EQ(c.FindKey("10"), dbe::kOk);
  BlobText blob;
  ASSERT_EQ(c.OpenBlob(c.FieldNumber("NOTE"), blob, true), dbe::kOk);
  EXPECT_TRUE(blob.IsOpen());
  // CR and LF each end a line, so "a\r\nb" gives "a", "" and "b". Line numbers past the end give
  // empty text.
  ASSERT_EQ(blob.LineCount(), 3u);
  EXPECT_EQ(blob.Line(1), "a");
  EXPECT_EQ(blob.Line(2), "");
  EXPECT_EQ(blob.Line(3), "b");
  EXPECT_EQ(blob.Line(4), "");
  EXPECT_EQ(c.CloseBlob(blob, true), dbe::kOk);
  EXPECT_EQ(blob.Size(), 0u);
  EXPECT_EQ(c.OpenBlob(0, blob, true), kLibFailure);

  // Written back: shorter text truncates the stored one.
  ASSERT_EQ(c.FindKey("10", true), dbe::kOk);
  // The record was locked by FindKey before the BLOB was opened for writing.
  ASSERT_EQ(c.OpenBlob(3, blob, false, true), dbe::kOk);
  // Truncating to 1 keeps "a"; appending NUL and "z" makes "a\0z", which NUL splits into two
  // lines.
  blob.Truncate(1);
  blob.Append(std::string_view("\0z", 2));
  EXPECT_EQ(c.PutBlob(blob), dbe::kOk);
  EXPECT_EQ(c.CloseBlob(blob, true), dbe::kOk);
  EXPECT_EQ(c.ModifyRecord(true, true), dbe::kOk);
  ASSERT_EQ(c.FindKey("10"), dbe::kOk);
  ASSERT_EQ(c.OpenBlob(3, blob, true), dbe::kOk);
  EXPECT_EQ(blob.Text(), std::string("a\0z", 3));
  ASSERT_EQ(blob.LineCount(), 2u);
  EXPECT_EQ(blob.Line(2), "z");
  c.CloseBlob(blob, true);

  // At most 128 lines; the 128th ends at its terminator.
  std::string many;
  // 200 lines each ending in CR; only the first 128 are kept, the last being "x127".
  for (int i = 0; i < 200; ++i) many += "x" + std::to_string(i) + "\r";
  Insert("ORDERS", {Value::Integer(20), {}, Value::Text(many)});
  ASSERT_EQ(c.FindKey("20"), dbe::kOk);
  ASSERT_EQ(c.OpenBlob(3, blob, true), dbe::kOk);
  EXPECT_EQ(blob.LineCount(), 128u);
  EXPECT_EQ(blob.Line(128), "x127");
}

TEST_F(CursorTest, SqlResultsAreTemporaryTablesWithoutLocks) {
  Cursor c(SqlText{"SELECT ORDERNO, AMOUNT FROM ORDERS WHERE CUST = 1 ORDER BY ORDERNO"}, "TESTDB");
  ASSERT_EQ(c.OpenStatus(), dbe::kOk);
  EXPECT_EQ(c.FieldCount(), 2);
  EXPECT_EQ(Numbers(c), "10,12");
  ASSERT_EQ(c.SetToBegin(), dbe::kOk);
  ASSERT_EQ(c.Next(true), dbe::kOk) << "locking a temporary table does nothing";
  EXPECT_EQ(c.GetFieldTextByName("amount"), "2.5");

  // An UPDATE gives no result set, so the cursor does not open.
  Cursor none(SqlText{"UPDATE ORDERS SET QTY = 1"}, "TESTDB");
  EXPECT_EQ(none.OpenStatus(), kLibFailure);
  Cursor bad(SqlText{"SELECT * FROM NOTHERE"}, "TESTDB");
  EXPECT_NE(bad.OpenStatus(), dbe::kOk);
}

TEST_F(CursorTest, CursorListNamesWithoutCaseAndOwnsWhatItOpened) {
  CursorList list;
  // With an empty name, the cursor is named after its table.
  EXPECT_EQ(list.Add("", "ORDERS", "TESTDB", true), dbe::kOk);
  EXPECT_EQ(list.Add("cust", "CUSTOMERS", "TESTDB", true), dbe::kOk);
  // "CUST" differs from "cust" only in case, so it counts as a duplicate.
  EXPECT_EQ(list.Add("CUST", "ORDERS", "TESTDB", true), kLibFailure);
  Cursor external("ORDERS", true, "TESTDB");
  EXPECT_EQ(list.AddExternal("Cust", &external), kLibFailure) << "any case";
  EXPECT_EQ(list.Size(), 2u) << "the list is unchanged";
  // A cursor that fails to open is not added.
  EXPECT_EQ(list.Add("missing", "NOSUCH", "TESTDB", true), dbe::kNoSuchTable);
  EXPECT_EQ(list.Size(), 2u);

  EXPECT_EQ(list.AddExternal("mine", &external), dbe::kOk);
  EXPECT_NE(list.Find("orders"), nullptr) << "named after its table";
  EXPECT_EQ(list.Find(""), nullptr);
  EXPECT_EQ(list.Select("CUST"), dbe::kOk);
  EXPECT_EQ(list.CurrentName(), "CUST");
  Cursor* cust = list.Current();
  EXPECT_EQ(list.Select("nothing"), kLibFailure);
  EXPECT_EQ(list.Current(), cust);

  std::vector<Cursor*> order;
  for (Cursor* c = list.First(); c; c = list.Next()) order.push_back(c);
  ASSERT_EQ(order.size(), 3u);
  // The order is the external cursor, then cust, then the orders cursor.
  EXPECT_EQ(order[0], &external) << "new entries at the head";

  ASSERT_EQ(cust->LinkDetail("CUST", list.Find("ORDERS"), "CUST"), dbe::kOk);
  EXPECT_EQ(list.Remove("cust"), dbe::kOk);
  EXPECT_EQ(list.Current(), &external) << "the head becomes current";
  EXPECT_EQ(list.Remove("cust"), kLibFailure);
  EXPECT_EQ(list.Remove(&external), dbe::kOk);
  EXPECT_EQ(external.OpenStatus(), dbe::kOk) << "external cursors are not destroyed";
  EXPECT_TRUE(list.SelectCursor(list.Find("orders")));
  // CurrentName gives the empty name the entry was added with, although Find matched it by its
  // table name.
  EXPECT_EQ(list.CurrentName(), "");
}

TEST_F(CursorTest, ALongNameIsKeptToFiftyNineCharacters) {
  CursorList list;
  const std::string longName(70, 'n');
  EXPECT_EQ(list.Add(longName, "ORDERS", "TESTDB", true), dbe::kOk);
  // Names are kept to their first 59 characters and found without case.
  EXPECT_NE(list.Find(std::string(59, 'N')), nullptr);
  BookList books;
  // Get with true creates the entry; with false it only looks one up.
  ASSERT_NE(books.Get(longName, true), nullptr);
  EXPECT_NE(books.Get(std::string(59, 'n'), false), nullptr);
  EXPECT_TRUE(books.Delete(longName));
  EXPECT_EQ(books.Get(longName, false), nullptr);
}

}  // namespace
}  // namespace lark::plugin::test
