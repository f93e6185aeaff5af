// Record buffers and writes: typed puts and their checks, insert, modify
// and delete, key violations, required fields, re-reading.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"

namespace dbe::test {
namespace {

using V = std::vector<Value>;

// Tests how record buffers are built and then written through a cursor on ALLTYPES, a table with
// one field of each type and a primary key on S, which holds four characters. A buffer comes from
// InitRecord and takes values through PutField, which checks each value against the field's type
// and range. The buffer is then inserted, or modified or deleted after a read. GetRecord and
// GetField read the stored values back. Other tests create their own tables to cover required
// fields, read-only cursors and a second session.
class RecordsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Create(MakeDef("ALLTYPES",
                   {{"S", FieldType::String, 4},
                    {"D", FieldType::Date},
                    {"L", FieldType::Logical},
                    {"I16", FieldType::Int16},
                    {"I32", FieldType::Int32},
                    {"F", FieldType::Float},
                    {"BCD", FieldType::Bcd, 6, BlobKind::None, false, 2},
                    {"BY", FieldType::Bytes, 3},
                    {"TM", FieldType::Time},
                    {"TS", FieldType::Timestamp},
                    {"U16", FieldType::UInt16},
                    {"U32", FieldType::UInt32},
                    {"M", FieldType::Blob, 0, BlobKind::Memo}},
                   {1}));
    c_ = Open("ALLTYPES");
  }
  Cursor* c_ = nullptr;
};

TEST_F(RecordsTest, PutFieldChecksKindsAndRanges) {
  struct Case {
    std::uint16_t field;
    Value put;
    Status status;
    Value reads;  // when accepted
  };
  // Conversions are checked as well as ranges. A date takes a day number, a logical takes 0 as
  // false, and an Int16 takes 2.0 but not 2.5. BCD(6,2) rounds 12.345 to 12.35 but refuses
  // 12345.0. A memo takes text and reads back as its bytes. Fields 0 and 14 lie outside the
  // table's thirteen fields.
  const Case cases[] = {
      {1, T("abcd"), kOk, T("abcd")},
      {1, T("abcde"), kInvalidValue, {}},  // longer than the field
      {1, T(""), kOk, Value()},           // the empty text is the blank
      {1, I(5), kInvalidValue, {}},
      {2, Day(2450523), kOk, Day(2450523)},
      {2, I(2450523), kOk, Day(2450523)},
      {2, I(5), kInvalidValue, {}},  // before year 1
      {3, B(true), kOk, B(true)},
      {3, I(0), kOk, B(false)},
      {4, I(-32768), kOk, I(-32768)},
      {4, I(32768), kInvalidValue, {}},
      {4, F(2.0), kOk, I(2)},
      {4, F(2.5), kInvalidValue, {}},
      {5, I(2147483647), kOk, I(2147483647)},
      {5, I(2147483648), kInvalidValue, {}},
      {11, I(65535), kOk, I(65535)},
      {11, I(-1), kInvalidValue, {}},
      {12, I(4294967295), kOk, I(4294967295)},
      {12, I(4294967296), kInvalidValue, {}},
      {6, F(2.5), kOk, F(2.5)},
      {6, I(3), kOk, F(3.0)},
      {6, F(NAN), kInvalidValue, {}},
      {7, F(12.345), kOk, F(12.35)},  // BCD(6,2)
      {7, F(12345.0), kInvalidValue, {}},
      {8, Value::Bytes({1, 2, 3}), kOk, Value::Bytes({1, 2, 3})},
      {8, Value::Bytes({1, 2, 3, 4}), kInvalidValue, {}},
      {9, Value(Time{86399999}), kOk, Value(Time{86399999})},
      {9, Value(Time{86400000}), kInvalidValue, {}},
      {10, Value(Timestamp{2450523LL * 86400000 + 5}), kOk, Value(Timestamp{2450523LL * 86400000 + 5})},
      {10, Value(Timestamp{-1}), kInvalidValue, {}},
      {13, T("memo text"), kOk, Value::Bytes({'m', 'e', 'm', 'o', ' ', 't', 'e', 'x', 't'})},
      {13, I(1), kInvalidValue, {}},
      {14, I(1), kNoSuchField, {}},
      {0, I(1), kNoSuchField, {}},
  };
  // Each buffer gets its own key ("0", "1", ...), so every accepted value can be inserted as a new
  // record without a key violation.
  int key = 0;
  for (const Case& k : cases) {
    Record r;
    ASSERT_TRUE(Ok(InitRecord(c_, &r)));
    ASSERT_TRUE(Ok(PutField(c_, r, 1, T(std::to_string(key++)))));
    EXPECT_TRUE(Is(k.status, PutField(c_, r, k.field, k.put))) << "field " << k.field;
    // Refused values are not inserted, and neither are puts on field 1, since those replace the
    // buffer's own key.
    if (k.status != kOk || k.field == 1) continue;
    ASSERT_TRUE(Ok(InsertRecord(c_, r, LockReq::None)));
    Record back;
    ASSERT_TRUE(Ok(GetRecord(c_, LockReq::None, &back)));
    Value v;
    bool blank = false;
    // The blank flag must agree with the value: an empty text reads back as a blank.
    ASSERT_TRUE(Ok(GetField(c_, back, k.field, &v, &blank)));
    EXPECT_EQ(k.reads, v) << "field " << k.field;
    EXPECT_EQ(k.reads.blank(), blank) << "field " << k.field;
  }
}

TEST_F(RecordsTest, DescriptorsKeepTypesSizesAndLengths) {
  std::vector<FieldDesc> d;
  ASSERT_TRUE(Ok(GetFieldDescs(c_, &d)));
  ASSERT_EQ(13u, d.size());
  struct Want {
    FieldType type;
    std::uint16_t units1, length;
  };
  // units1 carries the declared size only for String, Bcd and Bytes; the other types report 0. The
  // stored length can differ from that size, as with String 4 (5) and Bcd 6 (34).
  const Want want[] = {{FieldType::String, 4, 5},   {FieldType::Date, 0, 4},   {FieldType::Logical, 0, 2},
                       {FieldType::Int16, 0, 2},    {FieldType::Int32, 0, 4},  {FieldType::Float, 0, 8},
                       {FieldType::Bcd, 6, 34},     {FieldType::Bytes, 3, 3},  {FieldType::Time, 0, 4},
                       {FieldType::Timestamp, 0, 8}, {FieldType::UInt16, 0, 2}, {FieldType::UInt32, 0, 4},
                       {FieldType::Blob, 0, 10}};
  for (std::size_t i = 0; i < d.size(); ++i) {
    EXPECT_EQ(i + 1, d[i].number);
    EXPECT_EQ(want[i].type, d[i].type) << d[i].name;
    EXPECT_EQ(want[i].units1, d[i].units1) << d[i].name;
    EXPECT_EQ(want[i].length, d[i].length) << d[i].name;
  }
  EXPECT_EQ(BlobKind::Memo, d[12].blob);
  std::vector<IndexDesc> ix;
  ASSERT_TRUE(Ok(GetIndexDescs(c_, &ix)));
  // Declaring key field 1 created the only index: a unique primary index named PRIMARY.
  ASSERT_EQ(1u, ix.size());
  EXPECT_TRUE(ix[0].primary);
  EXPECT_TRUE(ix[0].unique);
  EXPECT_EQ("PRIMARY", ix[0].name);
  CursorProps p;
  ASSERT_TRUE(Ok(GetCursorProps(c_, &p)));
  EXPECT_EQ("ALLTYPES", p.tableName);
  EXPECT_EQ("STANDARD", p.tableType);
  EXPECT_EQ(13, p.fieldCount);
  EXPECT_EQ(1, p.keyFieldCount);
  EXPECT_TRUE(p.seqNums);
  EXPECT_FALSE(p.temporary);
}

TEST_F(RecordsTest, InsertStandsOnTheNewRecordAndDuplicatesViolateTheKey) {
  Insert(c_, {T("m"), Value(), B(true)});
  Insert(c_, {T("c")});
  Record r;
  // After an insert the cursor stands on the new record, so c is current and m is the next record.
  ASSERT_TRUE(Ok(GetRecord(c_, LockReq::None, &r)));
  EXPECT_EQ(T("c"), r.Field(1));
  ASSERT_TRUE(Ok(GetNext(c_, LockReq::None, &r)));
  EXPECT_EQ(T("m"), r.Field(1));
  ASSERT_TRUE(Ok(InitRecord(c_, &r)));
  ASSERT_TRUE(Ok(PutField(c_, r, 1, T("c"))));
  // A second "c" breaks the unique key, and the table stays as it was.
  EXPECT_TRUE(Is(kKeyViolation, InsertRecord(c_, r, LockReq::None)));
  EXPECT_EQ((V{T("c"), T("m")}), Column(c_, 1));
}

TEST_F(RecordsTest, ModifyMovesWithTheKeyAndDeleteLeavesACrack) {
  for (const char* s : {"a", "b", "c", "d"}) Insert(c_, {T(s), Value(), Value(), Value(), I(1)});
  Record r;
  ASSERT_TRUE(Ok(GetRecordForKey(c_, 0, {T("b")}, LockReq::None, &r)));
  ASSERT_TRUE(Ok(PutField(c_, r, 1, T("e"))));
  ASSERT_TRUE(Ok(PutField(c_, r, 5, I(7))));
  // Changing the key from b to e moves the record to the end of the order, and the cursor goes
  // with it.
  ASSERT_TRUE(Ok(ModifyRecord(c_, r, false)));
  ASSERT_TRUE(Ok(GetRecord(c_, LockReq::None, &r)));
  EXPECT_EQ(T("e"), r.Field(1));
  EXPECT_EQ(I(7), r.Field(5));
  EXPECT_TRUE(Is(kEof, GetNext(c_, LockReq::None, &r)));  // moved behind "d"
  ASSERT_TRUE(Ok(GetRecordForKey(c_, 0, {T("c")}, LockReq::None, &r)));
  ASSERT_TRUE(Ok(PutField(c_, r, 1, T("a"))));
  // The change of c to a collides with an existing key. The cursor stays on c, which the following
  // delete removes.
  EXPECT_TRUE(Is(kKeyViolation, ModifyRecord(c_, r, false)));
  ASSERT_TRUE(Ok(DeleteRecord(c_)));
  // After the delete the cursor stands in a crack, so reading, deleting and modifying all fail
  // with kNoCurrentRecord, while GetNext still reads d.
  EXPECT_TRUE(Is(kNoCurrentRecord, GetRecord(c_, LockReq::None, &r)));
  EXPECT_TRUE(Is(kNoCurrentRecord, DeleteRecord(c_)));
  EXPECT_TRUE(Is(kNoCurrentRecord, ModifyRecord(c_, r, false)));
  EXPECT_EQ(T("d"), (GetNext(c_, LockReq::None, &r), r.Field(1)));
  EXPECT_EQ((V{T("a"), T("d"), T("e")}), Column(c_, 1));
  ASSERT_TRUE(Ok(SetToBegin(c_)));
  // At the start there is no record to delete, so the status is kBof.
  EXPECT_TRUE(Is(kBof, DeleteRecord(c_)));
}

TEST_F(RecordsTest, ChangesOfAnotherSessionAreSeen) {
  Insert(c_, {T("x"), Value(), Value(), Value(), I(1)});
  Session* mine = nullptr;
  ASSERT_TRUE(Ok(GetCurrentSession(&mine)));
  Session* other = nullptr;
  // db2 and c2 are opened after StartSession. The test switches back to its own session before it
  // reads through c_.
  ASSERT_TRUE(Ok(StartSession(&other)));
  Database* db2 = nullptr;
  ASSERT_TRUE(Ok(OpenDatabase(folder_, &db2)));
  Cursor* c2 = nullptr;
  ASSERT_TRUE(Ok(OpenTable(db2, "alltypes", false, false, &c2)));
  Record r;
  ASSERT_TRUE(Ok(GetNext(c2, LockReq::None, &r)));
  ASSERT_TRUE(Ok(PutField(c2, r, 5, I(2))));
  ASSERT_TRUE(Ok(ModifyRecord(c2, r, true)));
  ASSERT_TRUE(Ok(SetCurrentSession(mine)));
  Record mineR;
  // c_ still stands on x, and GetRecord returns the value written through c2.
  ASSERT_TRUE(Ok(GetRecord(c_, LockReq::None, &mineR)));
  EXPECT_EQ(I(2), mineR.Field(5));
  ASSERT_TRUE(Ok(DeleteRecord(c2)));
  // Once c2 has deleted x, c_ no longer has a current record.
  EXPECT_TRUE(Is(kNoCurrentRecord, GetRecord(c_, LockReq::None, &mineR)));
  EXPECT_TRUE(Ok(ForceReread(c_)));
  EXPECT_TRUE(Ok(SaveChanges(c_)));
  ASSERT_TRUE(Ok(CloseSession(other)));
}

TEST_F(RecordsTest, RequiredFieldsAndReadOnlyCursors) {
  // The trailing true marks N as required.
  Create(MakeDef("REQ", {{"K", FieldType::String, 5}, {"N", FieldType::Int32, 0, BlobKind::None, true}}, {1}));
  Cursor* c = Open("REQ");
  std::vector<FieldDesc> d;
  ASSERT_TRUE(Ok(GetFieldDescs(c, &d)));
  EXPECT_FALSE(d[0].required);
  EXPECT_TRUE(d[1].required);
  Record r;
  ASSERT_TRUE(Ok(InitRecord(c, &r)));
  ASSERT_TRUE(Ok(PutField(c, r, 1, T("k"))));
  // A blank required field is refused when the record is inserted, not when the other field is
  // put.
  EXPECT_TRUE(Is(kInvalidValue, InsertRecord(c, r, LockReq::None)));
  ASSERT_TRUE(Ok(PutField(c, r, 2, I(1))));
  ASSERT_TRUE(Ok(InsertRecord(c, r, LockReq::None)));
  // With a true third argument the cursor can read but refuses every write with kReadOnly.
  Cursor* ro = Open("REQ", false, true);
  ASSERT_TRUE(Ok(GetNext(ro, LockReq::None, &r)));
  EXPECT_TRUE(Is(kReadOnly, ModifyRecord(ro, r, false)));
  EXPECT_TRUE(Is(kReadOnly, DeleteRecord(ro)));
  EXPECT_TRUE(Is(kReadOnly, InsertRecord(ro, r, LockReq::None)));
  // A buffer of another table is refused.
  Record other;
  ASSERT_TRUE(Ok(InitRecord(c_, &other)));
  // The buffer was built for ALLTYPES, so REQ refuses it.
  EXPECT_TRUE(Is(kInvalidValue, InsertRecord(c, other, LockReq::None)));
}

}  // namespace
}  // namespace dbe::test
