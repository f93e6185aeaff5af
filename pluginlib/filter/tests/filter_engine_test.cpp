// Filters compiled from text and handed to the engine select the right
// records, and counts and sequence numbers see only those.
#include <gtest/gtest.h>

#include <map>

#include "fixture.h"
#include "pluginlib/expr_type.h"

namespace lark::plugin::filter_test {
namespace {

using dbe::test::Day;
using dbe::test::I;
using dbe::test::Is;
using dbe::test::Ok;
using dbe::test::T;

// Answers the same text for every parameter name.
class ValueResolver : public ParamResolver {
 public:
  explicit ValueResolver(std::string v) : v_(std::move(v)) {}
  std::string Resolve(std::string_view) override { return v_; }

 private:
  std::string v_;
};

class FilterEngineTest : public dbe::test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    using dbe::FieldType;
    // Four records. The second has no NAME; the third has neither A nor BORN; the fourth's CODE is
    // the text a parameter supplies in AParameterMatchesOnlyItsWholeText.
    Create(dbe::test::MakeDef("PEOPLE",
                              {{"CODE", FieldType::String, 20},
                               {"A", FieldType::Int32},
                               {"BORN", FieldType::Date},
                               {"NAME", FieldType::String, 20},
                               {"ACTIVE", FieldType::Logical},
                               {"PRICE", FieldType::Float}},
                              {1}));
    c_ = Open("PEOPLE");
    Insert(c_, {T("AB"), I(5), Day(2444240), T("Smith"), dbe::Value::Logical(true), dbe::Value::Float(2.5)});
    Insert(c_, {T("ab"), I(7), Day(2450143), {}, dbe::Value::Logical(false)});
    Insert(c_, {T("CD"), {}, {}, T("Jones")});
    Insert(c_, {T("x' || 'a' = 'a"), I(1), Day(2450523), T("Mallory")});
    std::vector<dbe::FieldDesc> d;
    ASSERT_TRUE(Ok(dbe::GetFieldDescs(c_, &d)));
    // The table is built from the engine's own field descriptions in their order, so the compiled
    // field numbers and types match the cursor's.
    std::vector<std::pair<std::string, std::uint16_t>> f;
    for (const auto& x : d) f.emplace_back(x.name, static_cast<std::uint16_t>(x.type));
    fields_ = std::make_unique<FilterFieldTable>(std::move(f));
  }

  // The CODEs the cursor shows under the filter, or the status of adding it.
  std::string Select(std::string_view text, ParamResolver* params = nullptr) {
    ExprType e(*fields_);
    if (!e.Encode(text, params)) return "compile error";
    FilterBuffer b = e.MakeFilter();
    dbe::Filter* f = nullptr;
    if (dbe::Status s = dbe::AddFilter(c_, b.data(), b.size(), 1, &f); s != dbe::kOk) return std::to_string(s);
    EXPECT_TRUE(Ok(dbe::ActivateFilter(c_, f)));
    std::string codes;
    for (const dbe::Value& v : Column(c_, 1)) codes += (codes.empty() ? "" : ",") + std::string(v.text());
    // 99 is a sentinel, so a GetRecordCount that writes nothing cannot pass as a count of 0.
    std::uint32_t n = 99;
    EXPECT_TRUE(Ok(dbe::GetRecordCount(c_, &n)));
    // The count of shown codes is one more than their commas, which holds because no CODE here
    // contains a comma.
    EXPECT_EQ(static_cast<std::uint32_t>(codes.empty() ? 0 : std::count(codes.begin(), codes.end(), ',') + 1), n)
        << text;
    EXPECT_TRUE(Ok(dbe::DropFilter(c_, f)));
    return codes;
  }

  dbe::Cursor* c_ = nullptr;
  std::unique_ptr<FilterFieldTable> fields_;
};

TEST_F(FilterEngineTest, TheExamplesSelectTheRightRecords) {
  struct Case {
    std::string text, codes;
  };
  // The first record's BORN is the day of 1/1/80, which is why > selects nothing and >= selects
  // AB. The engine divides integers (7 / 2 = 3) where the compiler's folding gave 3.5. It also
  // refuses the string-against-number filter that the compiler emitted.
  const Case cases[] = {
      {"CODE = 'AB'", "AB"},
      {"CODE = 'AB' && BORN > {1/1/80}", ""},
      {"CODE = 'AB' && BORN >= {1/1/80}", "AB"},
      {"1 + 2 > 2", "AB,CD,ab,x' || 'a' = 'a"},
      {"1 > 2", ""},
      {"A > 5 && 1 = 1", "ab"},
      {"BORN = {2/29/96}", "ab"},
      {"BORN = {2/29/1996}", "ab"},
      {"code like 'a%'", "AB,ab"},
      {"IsBlank NAME", "ab"},
      {"NotBlank NAME && A < 6", "AB,x' || 'a' = 'a"},
      {"IsBlank A", "CD"},
      {"   ", "AB,CD,ab,x' || 'a' = 'a"},
      {"NAME CONT 'MIT'", "AB"},
      {"A + 1 = 6", "AB"},
      {"A / 2 = 3", "ab"},  // integer division
      {"ACTIVE", "AB"},
      {"! ACTIVE", "ab"},
      {"PRICE > 2", "AB"},
      {"CODE + 'X' = 'ABX'", "AB"},
      {"BORN - 1 < {1/1/80}", "AB"},
      {"CODE = 5", std::to_string(dbe::kInvalidFilter)},  // a string against a number
  };
  for (const Case& k : cases) EXPECT_EQ(k.codes, Select(k.text)) << k.text;
}

TEST_F(FilterEngineTest, AParameterMatchesOnlyItsWholeText) {
  ValueResolver injection("x' || 'a' = 'a");
  // The value matches only the record whose CODE is exactly that text; it does not widen the
  // filter to every record.
  EXPECT_EQ("x' || 'a' = 'a", Select("CODE = '[1]'", &injection));
  ValueResolver unbalance("x' )");
  EXPECT_EQ("", Select("CODE = '[1]'", &unbalance));
  ValueResolver bare("AB");
  EXPECT_EQ("AB", Select("CODE = [1]", &bare));
}

TEST_F(FilterEngineTest, SequenceNumbersCountOnlyVisibleRecords) {
  ExprType e(*fields_);
  ASSERT_TRUE(e.Encode("NotBlank NAME"));
  FilterBuffer b = e.MakeFilter();
  dbe::Filter* f = nullptr;
  ASSERT_TRUE(Ok(dbe::AddFilter(c_, b.data(), b.size(), 1, &f)));
  ASSERT_TRUE(Ok(dbe::ActivateFilter(c_, f)));
  dbe::Record r;
  std::vector<std::uint32_t> seq;
  while (dbe::GetNext(c_, dbe::LockReq::None, &r) == dbe::kOk) {
    std::uint32_t n = 0;
    ASSERT_TRUE(Ok(dbe::GetSeqNo(c_, &n)));
    seq.push_back(n);
  }
  // The record without a NAME is skipped, and the visible ones are numbered 1 to 3 with no gap.
  EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3}), seq);
  // The filter and a range together.
  dbe::RangeEnd low{{T("B")}, 1, true};
  // The range starting at "B" removes AB, and the filter removes ab, which leaves two records.
  ASSERT_TRUE(Ok(dbe::SetRange(c_, &low, nullptr)));
  EXPECT_EQ((std::vector<dbe::Value>{T("CD"), T("x' || 'a' = 'a")}), Column(c_, 1));
  ASSERT_TRUE(Ok(dbe::DropFilter(c_, f)));
  // With the filter dropped, the range still holds and ab reappears: three records.
  EXPECT_EQ(3u, Column(c_, 1).size());
  // Dropping a filter a second time fails, because its handle is no longer valid.
  EXPECT_TRUE(Is(dbe::kInvalidHandle, dbe::DropFilter(c_, f)));
}

}  // namespace
}  // namespace lark::plugin::filter_test
