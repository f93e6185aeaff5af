// A blank key is a value: a unique index takes one record whose key is
// blank and refuses a second as a key violation, in inserts and
// modifications, inside a transaction or not; a non-unique index takes any
// number. Duplicates that a file holds from before read and write as before.
#include <sqlite3.h>

#include "fixture.h"

namespace dbe::test {
namespace {

using V = std::vector<Value>;

class BlankKeysTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // ID the primary key, (A, S) unique without case, N not unique.
    Create(MakeDef("BLANKS",
                   {{"ID", FieldType::Int32},
                    {"A", FieldType::Int32},
                    {"S", FieldType::String, 4},
                    {"N", FieldType::Int32}},
                   {1}, {Index("AS", {2, 3}, true, false, true), Index("BYN", {4})}));
    c_ = Open("BLANKS");
  }

  // Inserts ID, A, S (a Blank value stays blank).
  Status Add(const Value& id, const Value& a, const Value& s) {
    Record r;
    if (Status st = InitRecord(c_, &r); st != kOk) return st;
    const Value* values[] = {&id, &a, &s};
    for (std::uint16_t n = 1; n <= 3; ++n) {
      if (Status st = PutField(c_, r, n, *values[n - 1]); st != kOk) return st;
    }
    return InsertRecord(c_, r, LockReq::None);
  }

  // Puts field n of the record whose ID is `id` (Blank: the blank ID) and
  // writes it back.
  Status Change(const Value& id, std::uint16_t n, const Value& to) {
    Record r;
    if (Status s = GetRecordForKey(c_, 0, {id}, LockReq::None, &r); s != kOk) return s;
    if (Status s = PutField(c_, r, n, to); s != kOk) return s;
    return ModifyRecord(c_, r, false);
  }

  Cursor* c_ = nullptr;
};

TEST_F(BlankKeysTest, ASecondBlankKeyIsAKeyViolation) {
  const Value blank;
  struct Case {
    Value id, a, s;
    Status status;
  };
  const Case inserts[] = {
      {I(1), blank, T("x"), kOk},  // (blank, "x") in AS
      {blank, I(1), T("x"), kOk},  // the first blank ID
      {blank, I(2), T("y"), kKeyViolation},
      {I(2), blank, T("X"), kKeyViolation},  // AS ignores case
      {I(3), blank, T("y"), kOk},            // (blank, "y") is another key
      {I(4), blank, blank, kOk},             // a key blank in every field
      {I(5), blank, blank, kKeyViolation},
  };
  for (const Case& c : inserts) {
    EXPECT_TRUE(Is(c.status, Add(c.id, c.a, c.s))) << c.id.integer() << " " << c.s.text();
  }
  EXPECT_EQ((V{blank, I(1), I(3), I(4)}), Column(c_, 1)) << "the refused records were not written";
  EXPECT_EQ((V{blank, blank, blank, blank}), Column(c_, 4)) << "BYN holds any number of blanks";

  struct Edit {
    Value id;  // the record's
    std::uint16_t field;
    Value to;
    Status status;
  };
  const Edit edits[] = {
      {I(3), 1, blank, kKeyViolation},   // the blank ID is taken
      {I(3), 3, T("X"), kKeyViolation},  // (blank, "x") is taken
      {I(3), 4, I(7), kOk},              // its own blank key stays
      {blank, 4, I(8), kOk},
      {blank, 1, I(9), kOk},  // frees the blank ID
      {I(3), 1, blank, kOk},
  };
  for (const Edit& c : edits) {
    EXPECT_TRUE(Is(c.status, Change(c.id, c.field, c.to))) << c.id.integer() << " field " << c.field;
  }
  EXPECT_EQ((V{blank, I(1), I(4), I(9)}), Column(c_, 1));

  // Inside a transaction, and after the blank key's record is gone.
  ASSERT_TRUE(Ok(BeginTransaction(db_)));
  EXPECT_TRUE(Is(kKeyViolation, Add(blank, I(5), T("z"))));
  EXPECT_TRUE(Ok(Add(I(5), I(5), T("z"))));
  ASSERT_TRUE(Ok(CommitTransaction(db_)));
  Record r;
  ASSERT_TRUE(Ok(GetRecordForKey(c_, 0, {blank}, LockReq::None, &r)));
  ASSERT_TRUE(Ok(DeleteRecord(c_)));
  EXPECT_TRUE(Ok(Add(blank, I(6), T("z"))));
  EXPECT_EQ((V{blank, I(1), I(4), I(5), I(9)}), Column(c_, 1));
}

TEST_F(BlankKeysTest, DuplicatesStoredBeforeStayReadableAndWritable) {
  {
    // Written by an earlier version of the engine, which let them in.
    sqlite3* raw = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open((folder_ + "/tables.sqlite").c_str(), &raw));
    const int rc =
        sqlite3_exec(raw, "INSERT INTO BLANKS (ID, A, S, N) VALUES (NULL, 1, 'a', 1), (NULL, 2, 'b', 2)",
                     nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    ASSERT_EQ(SQLITE_OK, rc);
  }
  const Value blank;
  EXPECT_EQ((V{blank, blank}), Column(c_, 1));
  EXPECT_EQ((V{I(1), I(2)}), Column(c_, 4));
  Record r;
  ASSERT_TRUE(Ok(SetToBegin(c_)));
  ASSERT_TRUE(Ok(GetNext(c_, LockReq::None, &r)));
  ASSERT_TRUE(Ok(PutField(c_, r, 4, I(5))));
  EXPECT_TRUE(Ok(ModifyRecord(c_, r, false))) << "a record keeps the blank key it has";
  EXPECT_TRUE(Is(kKeyViolation, Add(blank, I(3), T("c"))));
  ASSERT_TRUE(Ok(Add(I(1), I(3), T("c"))));
  ASSERT_TRUE(Ok(GetRecordForKey(c_, 0, {I(1)}, LockReq::None, &r)));
  ASSERT_TRUE(Ok(PutField(c_, r, 1, blank)));
  EXPECT_TRUE(Is(kKeyViolation, ModifyRecord(c_, r, false)));
  EXPECT_EQ((V{blank, blank, I(1)}), Column(c_, 1));
}

}  // namespace
}  // namespace dbe::test
