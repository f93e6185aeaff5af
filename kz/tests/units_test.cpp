// Small engine units: byte views, dates, short-string helpers, the
// quicksort, progress reports and the message buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "kz/engine_date.h"
#include "kz/le_view.h"
#include "kz/msg_buffer.h"
#include "kz/progress.h"
#include "kz/text_units.h"
#include "support/counting_alloc.h"

using namespace lark::kz;

TEST(ByteView, LittleEndianAtOddOffsetsAndBounds) {
  std::vector<uint8_t> b(8, 0);
  ByteView v(b);
  v.SetI32(1, -2);
  v.SetU16(5, 0x1234);
  // -2 is 0xFFFFFFFE, stored low byte first, so bytes 1..4 hold FE FF FF FF; 0x1234 lands as 34 at
  // byte 5 and 12 at byte 6. Neither write needs an aligned offset.
  EXPECT_EQ(b, (std::vector<uint8_t>{0, 0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0}));
  EXPECT_EQ(v.I32(1), -2);
  EXPECT_EQ(v.U16(5), 0x1234);
  // Outside the buffer: reads answer 0, writes change nothing.
  EXPECT_EQ(v.I32(6), 0);
  // A four-byte write at 6 would need bytes 6..9 of an 8-byte buffer, so it is refused whole; byte
  // 6 keeps the 0x12 from the earlier U16 write.
  v.SetI32(6, 7);
  EXPECT_EQ(b[6], 0x12);
  EXPECT_EQ(b[7], 0);
}

TEST(ByteView, ShortStringLengthIsClampedToItsField) {
  std::vector<uint8_t> b = {200, 'A', 'B', 'C', 'D', 'E'};
  ConstByteView v(b);
  // The field is 4 bytes, one length byte and three text bytes, so the stored length 200 is cut to
  // 3.
  EXPECT_EQ(v.PStr(0, 4), "ABC") << "a hostile length never reaches the next field";
  EXPECT_EQ(v.PStr(0, 7), "") << "a field beyond the buffer reads empty";
  ByteView w(b);
  // A 3-byte field holds the length byte and two characters, so only "XY" is written and the
  // length becomes 2.
  w.SetPStr(0, 3, "XYZ");
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[1], 'X');
  EXPECT_EQ(b[2], 'Y');
  EXPECT_EQ(b[3], 'C') << "bytes after the text keep their value";
}

TEST(EngineDate, DayNumbersAndValidation) {
  struct Case {
    EngineDate d;
    int32_t day;
  } cases[] = {
      {{87, 1, 1}, 1},      {{88, 2, 29}, 425},  {{88, 3, 1}, 426},   {{100, 1, 1}, 4749},
      {{86, 12, 31}, 0},    {{0, 0, 0}, 0},      {{87, 13, 5}, 5},    {{87, 2, 0}, 32},
      {{87, 0, 40}, 1},     {{92, 3, 1}, 1887},  {{124, 3, 1}, 13575},
  };
  // The expected values count days with 86-12-31 as day 0, so 88-02-29 is 365 days of 87 plus 31
  // plus 29, which is 425. Out-of-range fields fall back: month 13 day 5 counts as 87-01-05 (5),
  // February day 0 as 87-02-01 (32), and month 0 day 40 as 87-01-01 (1).
  for (const Case& c : cases)
    EXPECT_EQ(DayNumber(c.d), c.day) << int(c.d.year) << "-" << int(c.d.month) << "-" << int(c.d.day);
  // Each out-of-range field is reset to 1, while the all-zero date is left as it is.
  EXPECT_EQ(ValidateDate({90, 13, 32}), (EngineDate{90, 1, 1}));
  EXPECT_EQ(ValidateDate({0, 0, 0}), (EngineDate{0, 0, 0}));
  // The later date comes first: 426 minus 1 gives 425.
  EXPECT_EQ(DateDifference({88, 3, 1}, {87, 1, 1}), 425);
  EngineDate t = Today();
  // Only bounds are checked, since the value depends on when the test runs.
  EXPECT_GE(t.year, 120);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
}

TEST(TextUnits, TrimCaseAndComparisons) {
  EXPECT_EQ(TrimBlanks(" \t AB C\t "), "AB C");
  EXPECT_EQ(TrimBlanks(" \t"), "");
  EXPECT_TRUE(HasLowerCase("ABc"));
  // A byte above 0x7F does not count as lower case.
  EXPECT_FALSE(HasLowerCase("AB\xE4"));
  struct Case {
    const char* a;
    const char* b;
    int text, key;
  } cases[] = {
      {"abc", "ABC", 2, 2}, {"ab", "abc", 1, 0}, {"abd", "abc", 3, 2}, {"Ab", "aa", 3, 0},
      {"", "", 2, 1},       {"", "a", 1, 0},     {"b", "a", 3, 2},
  };
  for (const Case& c : cases) {
    // CompareText answers 1 for less, 2 for equal and 3 for greater, ignoring case, so "Ab"
    // against "aa" is 3. CompareKey follows its own scale, shown by the key column.
    EXPECT_EQ(CompareText(c.a, c.b), c.text) << c.a << " / " << c.b;
    EXPECT_EQ(CompareKey(c.a, c.b), c.key) << c.a << " / " << c.b;
  }
}

namespace {
// The textbook recursive form the iterative one must agree with.
void ReferenceSort(std::vector<std::pair<int, int>>& a, int l, int r) {
  int i = l, j = r;
  // The pivot is copied, so later swaps cannot move the value being compared against.
  auto x = a[static_cast<size_t>((l + r) / 2)];
  do {
    while (a[static_cast<size_t>(i)].first < x.first) ++i;
    while (x.first < a[static_cast<size_t>(j)].first) --j;
    // After a swap both indexes step past the pair, so equal keys on either side still end the
    // scans.
    if (i <= j) std::swap(a[static_cast<size_t>(i++)], a[static_cast<size_t>(j--)]);
  } while (i <= j);
  if (l < j) ReferenceSort(a, l, j);
  if (i < r) ReferenceSort(a, i, r);
}
}  // namespace

TEST(QuickSort, SameOrderAsTheRecursiveFormWithEqualKeys) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::pair<int, int>> a(static_cast<size_t>(rng() % 60 + 1));
    // Keys 0..5 give many duplicates, and the second field keeps the original index. Equal vectors
    // therefore prove the same placement of equal keys, not just a sorted order.
    for (size_t i = 0; i < a.size(); ++i) a[i] = {static_cast<int>(rng() % 6), static_cast<int>(i)};
    auto b = a;
    ReferenceSort(a, 0, static_cast<int>(a.size()) - 1);
    QuickSort(std::span<std::pair<int, int>>(b), [](const auto& x, const auto& y) {
      // The comparator uses the 1/2/3 convention of CompareText.
      return x.first < y.first ? 1 : (x.first == y.first ? 2 : 3);
    });
    ASSERT_EQ(a, b) << "round " << round;
  }
}

TEST(Progress, ReportsOnlyChangedPercentagesAndTheFirstOfAStep) {
  // It is static so the captureless lambda can reach it, and cleared because it outlives a single
  // run.
  static std::vector<std::pair<std::string, int>> seen;
  seen.clear();
  Progress p([](const char* text, int32_t pct) { seen.emplace_back(text, pct); }, 300);
  p.BeginStep("Loading Records");
  // With a total of 300, each Advance is a third of a percent, so only the 3rd and 6th calls
  // change the percentage and report 1 and 2.
  for (int i = 0; i < 6; ++i) p.Advance();
  p.BeginStep("Sorting");
  // Nothing is added, because the percentage has not changed since the start of "Sorting" was
  // reported.
  p.Report();
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                      {"Loading Records", 0}, {"Loading Records", 1}, {"Loading Records", 2}, {"Sorting", 2}}));
  Progress none(nullptr, 0);
  // A zero total answers 100.
  EXPECT_EQ(none.Percent(), 100);
}

class MsgBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearMsg(msg_); }
  void TearDown() override { DisposeMsg(msg_); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (int i = 0; i < msg_.count; ++i) out.emplace_back(ShortStringText(msg_.lines[i]));
    return out;
  }
  KzMsgBuffer msg_;
};

TEST_F(MsgBufferTest, AddInsertDeleteAndAddress) {
  AddLine(msg_, "A");
  AddLine(msg_, "B");
  InsertLine(msg_, "N", 1);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"N", "A", "B"}));
  // Position count + 1 appends; positions are 1-based, so 0 is refused like 6.
  InsertLine(msg_, "E", 4);
  InsertLine(msg_, "X", 6);  // beyond count + 1: ignored
  InsertLine(msg_, "X", 0);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"N", "A", "B", "E"}));
  // Position 2 removes "A".
  DeleteLine(msg_, 2);
  DeleteLine(msg_, 9);  // above the count: nothing
  DeleteLine(msg_, 0);  // below 1: nothing
  DeleteLine(msg_, -1);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"N", "B", "E"}));
  // An inserted line gets the storage rule of an added one. The block sizes
  // are the allocator's usable sizes, which depend on the heap's history, so
  // only the rule's lower bound is compared.
  EXPECT_GE(lark::mem::BlockSize(msg_.lines[0]), 78u);
  EXPECT_GE(lark::mem::BlockSize(msg_.lines[1]), 78u);
  AddIAddr(msg_, "someone@example.org");
  EXPECT_EQ(ShortStringText(msg_.address), "someone@example.org");
  AddIAddr(msg_, "");
  EXPECT_EQ(msg_.address, nullptr) << "an empty address leaves none";
}

TEST_F(MsgBufferTest, FullBufferIgnoresAddAndDisposeClears) {
  int64_t before = lark::mem::GetAllocatedMemory();
  // 1000 lines fill the buffer, so the next add and the insert are both refused and the count
  // stays 1000.
  for (int i = 0; i < 1000; ++i) AddLine(msg_, "line");
  AddLine(msg_, "one too many");
  InsertLine(msg_, "one too many", 1);
  EXPECT_EQ(msg_.count, 1000);
  EXPECT_EQ(ShortStringText(msg_.lines[999]), "line");
  AddIAddr(msg_, "a@b");
  DisposeMsg(msg_);
  EXPECT_EQ(msg_.count, 0);
  EXPECT_EQ(msg_.address, nullptr);
  EXPECT_EQ(lark::mem::GetAllocatedMemory(), before);
  // The counter matching `before` shows that the address and all lines were released.
  DisposeMsg(msg_);  // a second dispose frees nothing twice
  EXPECT_EQ(lark::mem::GetAllocatedMemory(), before);
}

TEST_F(MsgBufferTest, LineStorageIsAtLeast78Bytes) {
  AddLine(msg_, "x");
  AddLine(msg_, std::string(200, 'y'));
  EXPECT_GE(lark::mem::BlockSize(msg_.lines[0]), 78u);
  // The 200-character line needs one length byte more than its text, 201, which is above the
  // 78-byte floor.
  EXPECT_GE(lark::mem::BlockSize(msg_.lines[1]), 201u);
  EXPECT_EQ(ShortStringText(msg_.lines[1]).size(), 200u);
}
