// Master/detail links: the detail shows the master's children, follows its
// moves, and is empty while the master stands off its records.
#include <gtest/gtest.h>

#include "fixture.h"

namespace dbe::test {
namespace {

using V = std::vector<Value>;

// CUSTOMERS holds A, B and C; ORDERS, keyed by customer and number, has orders 1, 2, 3 for A, 1
// for B and 3 for C.
class LinkTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Create(MakeDef("CUSTOMERS", {{"CUST", FieldType::String, 10}, {"NAME", FieldType::String, 20}}, {1}));
    Create(MakeDef("ORDERS", {{"CUST", FieldType::String, 10}, {"NO", FieldType::Int32}}, {1, 2}));
    master_ = Open("CUSTOMERS");
    detail_ = Open("ORDERS");
    for (const char* c : {"A", "B", "C"}) Insert(master_, {T(c), T(std::string("name ") + c)});
    // Inserted out of order, so the detail's ascending numbers per customer come from its primary
    // index.
    for (auto [c, n] : {std::pair{"A", 1}, {"B", 1}, {"A", 2}, {"C", 3}, {"A", 3}}) Insert(detail_, {T(c), I(n)});
    // The master starts before its first record, with no current record for the detail to follow.
    ASSERT_TRUE(Ok(SetToBegin(master_)));
  }

  Cursor* master_ = nullptr;
  Cursor* detail_ = nullptr;
};

TEST_F(LinkTest, TheDetailFollowsItsMaster) {
  ASSERT_TRUE(Ok(BeginLinkMode(master_)));
  ASSERT_TRUE(Ok(BeginLinkMode(detail_)));
  // Master field 1 (CUST) is matched against detail field 1 (CUST).
  ASSERT_TRUE(Ok(LinkDetail(master_, 1, detail_, 1)));
  EXPECT_TRUE(Column(detail_, 2).empty());  // the master is at its beginning
  const std::pair<std::string, V> steps[] = {{"A", {I(1), I(2), I(3)}}, {"B", {I(1)}}, {"C", {I(3)}}};
  Record r;
  for (const auto& [cust, nos] : steps) {
    ASSERT_TRUE(Ok(GetNext(master_, LockReq::None, &r)));
    ASSERT_EQ(T(cust), r.Field(1));
    EXPECT_EQ(nos, Column(detail_, 2)) << cust;
    std::uint32_t n = 0;
    // The record count also sees only the current customer's orders.
    ASSERT_TRUE(Ok(GetRecordCount(detail_, &n)));
    EXPECT_EQ(nos.size(), n);
  }
  ASSERT_TRUE(Is(kEof, GetNext(master_, LockReq::None, &r)));
  EXPECT_TRUE(Column(detail_, 2).empty());  // the master passed its end
  // Unlinked, the detail shows all five orders again.
  ASSERT_TRUE(Ok(UnlinkDetail(detail_)));
  EXPECT_EQ(5u, Column(detail_, 2).size());
  ASSERT_TRUE(Ok(EndLinkMode(detail_)));
}

TEST_F(LinkTest, ClosingTheMasterFreesItsDetails) {
  ASSERT_TRUE(Ok(LinkDetail(master_, 1, detail_, 1)));
  // Closing the master leaves the detail unrestricted; the later UnlinkDetail still succeeds.
  ASSERT_TRUE(Ok(CloseCursor(master_)));
  EXPECT_EQ(5u, Column(detail_, 2).size());
  EXPECT_TRUE(Ok(UnlinkDetail(detail_)));
}

TEST_F(LinkTest, LinksAreChecked) {
  // CUSTOMERS has two fields, so 3 is out of range, and field numbers start at 1.
  EXPECT_TRUE(Is(kNoSuchField, LinkDetail(master_, 3, detail_, 1)));
  EXPECT_TRUE(Is(kNoSuchField, LinkDetail(master_, 1, detail_, 0)));
  // A cursor cannot be its own detail.
  EXPECT_TRUE(Is(kNotSupported, LinkDetail(master_, 1, master_, 1)));
  ASSERT_TRUE(Ok(LinkDetail(master_, 1, detail_, 1)));
  EXPECT_TRUE(Is(kNotSupported, LinkDetail(detail_, 1, master_, 1)));  // no circles
  Session* other = nullptr;
  ASSERT_TRUE(Ok(StartSession(&other)));
  Database* db = nullptr;
  ASSERT_TRUE(Ok(OpenDatabase(folder_, &db)));
  Cursor* foreign = nullptr;
  ASSERT_TRUE(Ok(OpenTable(db, "ORDERS", false, false, &foreign)));
  // A cursor opened in another session cannot be linked to this session's master.
  EXPECT_TRUE(Is(kNotSupported, LinkDetail(master_, 1, foreign, 1)));
  ASSERT_TRUE(Ok(CloseSession(other)));
}

}  // namespace
}  // namespace dbe::test
