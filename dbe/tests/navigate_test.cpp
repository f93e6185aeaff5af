// Cursor moves: crack semantics, key searches, blank keys, ranges,
// bookmarks, counts, index switches and clones.
#include <gtest/gtest.h>

#include "fixture.h"

namespace dbe::test {
namespace {

using V = std::vector<Value>;

// Tests cursor movement over ORDERS, a table with a primary key on CUST then NO and a second index
// BYDATE on the date field. Its primary order is A/1, A/2, B/1, B/2, C/5. Every test starts with
// the shared cursor c_ standing before the first record. Step turns a read into "CUST/NO" or, on
// failure, the numeric status, so tables of expected results can mix records and statuses. Later
// tests create their own tables and read them through the fixture's Column and Walk helpers.
class NavigateTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Create(MakeDef("ORDERS",
                   {{"CUST", FieldType::String, 10}, {"NO", FieldType::Int32}, {"DATE", FieldType::Date},
                    {"NOTE", FieldType::Blob, 0, BlobKind::Memo}},
                   {1, 2}, {Index("BYDATE", {3})}));
    c_ = Open("ORDERS");
    // The day offsets give the BYDATE order A/2 (10), A/1 (20), B/1 (30), C/5 (40), B/2 (50),
    // which the sequence-number and index-switch tests rely on.
    for (auto [cust, no, day] : {std::tuple{"B", 1, 30}, {"A", 2, 10}, {"A", 1, 20}, {"C", 5, 40}, {"B", 2, 50}}) {
      Insert(c_, {T(cust), I(no), Day(2450000 + day)});
    }
    // Inserts leave c_ on the record just inserted, so this reset is what puts every test in the
    // crack before A/1.
    ASSERT_TRUE(Ok(SetToBegin(c_)));
  }

  // "CUST/NO" of the record just read, or the status.
  std::string Step(Status s, const Record& r) {
    // On failure r is not read, so a buffer left over from an earlier step cannot show up in the
    // result.
    if (s != kOk) return std::to_string(s);
    return std::string(r.Field(1).text()) + "/" + std::to_string(r.Field(2).integer());
  }

  Cursor* c_ = nullptr;
};

enum class Act { Begin, End, Next, Prior, Current, Delete, Rel2, RelMinus2, Rel9 };

TEST_F(NavigateTest, CrackSemanticsFollowEveryMove) {
  struct Case {
    Act act;
    std::string want;  // "CUST/NO" read, or the status
  };
  // Traced from the crack before A/1: reads at the start fail without moving. Deleting B/1 leaves
  // a crack between A/2 and B/2, so Current fails, Next gives B/2 and Prior then gives A/2. From
  // A/2, Rel2 counts B/2 and then C/5. Rel9 runs past the end and stays there, so Current keeps
  // failing. Deleting C/5 leaves its crack at the end: Prior reaches B/2, and Next then finds
  // nothing. At the start, RelMinus2 fails with the same status as Prior.
  const Case cases[] = {
      {Act::Current, "8705"},   {Act::Prior, "8705"},   {Act::Next, "A/1"},       {Act::Current, "A/1"},
      {Act::Next, "A/2"},       {Act::Next, "B/1"},     {Act::Delete, "0"},       {Act::Current, "8709"},
      {Act::Next, "B/2"},       {Act::Prior, "A/2"},    {Act::Rel2, "C/5"},       {Act::Next, "8706"},
      {Act::Current, "8706"},   {Act::Next, "8706"},    {Act::Prior, "C/5"},      {Act::RelMinus2, "A/2"},
      {Act::Rel9, "8706"},      {Act::Current, "8706"}, {Act::Begin, "0"},        {Act::Rel2, "A/2"},
      {Act::End, "0"},          {Act::Prior, "C/5"},    {Act::Delete, "0"},       {Act::Prior, "B/2"},
      {Act::Next, "8706"},      {Act::Begin, "0"},      {Act::RelMinus2, "8705"}, {Act::Current, "8705"},
  };
  int i = 0;
  for (const Case& k : cases) {
    Record r;
    Status s = kOk;
    switch (k.act) {
      case Act::Begin:
        s = SetToBegin(c_);
        break;
      case Act::End:
        s = SetToEnd(c_);
        break;
      case Act::Next:
        s = GetNext(c_, LockReq::None, &r);
        break;
      case Act::Prior:
        s = GetPrior(c_, LockReq::None, &r);
        break;
      case Act::Current:
        s = GetRecord(c_, LockReq::None, &r);
        break;
      case Act::Delete:
        s = DeleteRecord(c_);
        break;
      case Act::Rel2:
        s = GetRelative(c_, 2, LockReq::None, &r);
        break;
      case Act::RelMinus2:
        s = GetRelative(c_, -2, LockReq::None, &r);
        break;
      case Act::Rel9:
        s = GetRelative(c_, 9, LockReq::None, &r);
        break;
    }
    // Begin, End and Delete return no record, so only their status is compared; a success prints
    // as "0".
    std::string got = (k.act == Act::Begin || k.act == Act::End || k.act == Act::Delete) ? std::to_string(s)
                                                                                             : Step(s, r);
    EXPECT_EQ(k.want, got) << "step " << i;
    ++i;
  }
}

TEST_F(NavigateTest, SetToKeySearchesAndFailures) {
  struct Case {
    Search search;
    std::uint16_t fields;
    Key key;
    Status status;
    std::string next;  // read by GetNext afterwards
  };
  // A field count of 0 means the whole two-field key, and 1 means CUST alone. A successful search
  // leaves the cursor in the crack before the match, so GetNext reads the match. After a failed
  // search, GetNext gives the same status as reading past the last record. For example, Gt on "A"
  // skips every A record, and Ge on (A, 3) has no exact match, so it lands before B/1.
  const Case cases[] = {
      {Search::Eq, 0, {T("A"), I(2)}, kOk, "A/2"},
      {Search::Eq, 0, {T("A"), I(3)}, kRecordNotFound, "8706"},  // equal fails on a missing key
      {Search::Eq, 1, {T("B")}, kOk, "B/1"},
      {Search::Eq, 1, {T("b")}, kRecordNotFound, "8706"},  // keys compare by bytes
      {Search::Gt, 1, {T("A")}, kOk, "B/1"},
      {Search::Gt, 0, {T("B"), I(1)}, kOk, "B/2"},
      {Search::Ge, 0, {T("A"), I(3)}, kOk, "B/1"},
      {Search::Ge, 1, {T("C")}, kOk, "C/5"},
      {Search::Ge, 1, {T("D")}, kRecordNotFound, "8706"},  // past the last key
      {Search::Gt, 1, {T("C")}, kRecordNotFound, "8706"},
      {Search::Ge, 1, {Value()}, kOk, "A/1"},  // a blank string is the smallest key
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(Ok(SetToBegin(c_)));
    // The expected next read is added to the failure message to tell the cases apart.
    EXPECT_TRUE(Is(k.status, SetToKey(c_, k.search, k.fields, k.key))) << k.next;
    Record r;
    if (k.status == kOk) {
      // A search only positions the cursor: nothing is current until the next read.
      EXPECT_TRUE(Is(kNoCurrentRecord, GetRecord(c_, LockReq::None, &r)));
    }
    EXPECT_EQ(k.next, Step(GetNext(c_, LockReq::None, &r), r));
  }
  Record r;
  // Unlike SetToKey, GetRecordForKey makes the match current, so GetRecord returns it at once.
  EXPECT_TRUE(Ok(GetRecordForKey(c_, 0, {T("C"), I(5)}, LockReq::None, &r)));
  EXPECT_EQ("C/5", Step(GetRecord(c_, LockReq::None, &r), r));
  EXPECT_TRUE(Is(kRecordNotFound, GetRecordForKey(c_, 0, {T("C"), I(6)}, LockReq::None, &r)));
  // Three fields are more than the two-field key holds, a full-key search needs both values, and
  // text for the integer NO is refused.
  EXPECT_TRUE(Is(kInvalidValue, SetToKey(c_, Search::Eq, 3, {T("A"), I(1), I(1)})));
  EXPECT_TRUE(Is(kInvalidValue, SetToKey(c_, Search::Eq, 0, {T("A")})));
  EXPECT_TRUE(Is(kInvalidValue, SetToKey(c_, Search::Eq, 0, {T("A"), T("x")})));
  Key k;
  // A one-field lookup finds the first B record, and ExtractKey gives back its full key (B, 1).
  ASSERT_TRUE(Ok(GetRecordForKey(c_, 1, {T("B")}, LockReq::None, &r)));
  ASSERT_TRUE(Ok(ExtractKey(c_, r, &k)));
  EXPECT_EQ((Key{T("B"), I(1)}), k);
}

TEST_F(NavigateTest, BlankNumericKeysSortFirstAndPriorReachesThem) {
  // BYN sorts on N and then D, and either may be blank. The table has no primary key, so the
  // cursor switches to BYN first.
  Create(MakeDef("NUMS", {{"N", FieldType::Int32}, {"D", FieldType::Date}, {"TAG", FieldType::String, 5}}, {},
                 {Index("BYN", {1, 2})}));
  Cursor* c = Open("NUMS");
  ASSERT_TRUE(Ok(SwitchToIndex(c, "BYN", false)));
  Insert(c, {I(5), Day(2450000), T("a")});
  Insert(c, {Value(), Day(2450001), T("b")});
  Insert(c, {I(-3), Value(), T("c")});
  Insert(c, {Value(), Value(), T("d")});
  Insert(c, {I(5), Value(), T("e")});
  Insert(c, {Value(), Day(2450001), T("f")});
  // Within each field a blank sorts before any value. Blank N comes first, and within it blank D
  // comes before day 2450001. b and f tie and keep their insertion order. Then come -3 and the two
  // 5s, with blank D first.
  const V forward = {T("d"), T("b"), T("f"), T("c"), T("e"), T("a")};
  EXPECT_EQ(forward, Column(c, 3));
  ASSERT_TRUE(Ok(SetToEnd(c)));
  // Walk with false reads backwards from the current position, here the end, so it must give the
  // exact reverse.
  EXPECT_EQ(V(forward.rbegin(), forward.rend()), Walk(c, 3, false));
  // From inside the blank group both ways.
  ASSERT_TRUE(Ok(SetToKey(c, Search::Eq, 1, {Value()})));
  Record r;
  ASSERT_TRUE(Ok(GetNext(c, LockReq::None, &r)));
  EXPECT_EQ(T("d"), r.Field(3));
  ASSERT_TRUE(Ok(GetNext(c, LockReq::None, &r)));
  EXPECT_EQ(T("b"), r.Field(3));
  // Reading back from b yields only d, so Prior also works inside the blank group.
  EXPECT_EQ((V{T("d")}), Walk(c, 3, false));
  std::uint32_t n = 0;
  // Ge 0 skips the blanks and -3. e is fifth in index order (d, b, f, c, e), which GetSeqNo
  // reports.
  ASSERT_TRUE(Ok(SetToKey(c, Search::Ge, 1, {I(0)})));
  ASSERT_TRUE(Ok(GetNext(c, LockReq::None, &r)));
  ASSERT_TRUE(Ok(GetSeqNo(c, &n)));
  EXPECT_EQ(5u, n);
  EXPECT_EQ(T("e"), r.Field(3));
}

TEST_F(NavigateTest, DescendingAndCaseInsensitiveIndexes) {
  Create(MakeDef("NAMES", {{"NAME", FieldType::String, 10}, {"N", FieldType::Int32}}, {},
                 {Index("DOWN", {2}, false, true), Index("NOCASE", {1}, false, false, true)}));
  Cursor* c = Open("NAMES");
  for (auto [name, n] : {std::pair{"bob", 2}, {"Alice", 7}, {"carl", 1}, {"Bert", 2}, {"anne", 0}}) {
    Insert(c, {T(name), I(n)});
  }
  Insert(c, {T("zed"), Value()});
  // The lowercase "down" still selects DOWN, so index names match without regard to case.
  ASSERT_TRUE(Ok(SwitchToIndex(c, "down", false)));
  // Descending on N puts the blank last, the opposite end from the ascending index. The two
  // records with 2 keep their insertion order.
  EXPECT_EQ((V{I(7), I(2), I(2), I(1), I(0), Value()}), Column(c, 2));
  ASSERT_TRUE(Ok(SetToEnd(c)));
  EXPECT_EQ((V{Value(), I(0), I(1), I(2), I(2), I(7)}), Walk(c, 2, false));
  ASSERT_TRUE(Ok(SwitchToIndex(c, "NOCASE", false)));
  EXPECT_EQ((V{T("Alice"), T("anne"), T("Bert"), T("bob"), T("carl"), T("zed")}), Column(c, 1));
  // The case-insensitive search finds "bob" as the first name not below "BO", after "Bert".
  ASSERT_TRUE(Ok(SetToKey(c, Search::Ge, 1, {T("BO")})));
  Record r;
  ASSERT_TRUE(Ok(GetNext(c, LockReq::None, &r)));
  EXPECT_EQ(T("bob"), r.Field(1));
  ASSERT_TRUE(Ok(SetToEnd(c)));
  EXPECT_EQ((V{T("zed"), T("carl"), T("bob"), T("Bert"), T("anne"), T("Alice")}), Walk(c, 1, false));
}

TEST_F(NavigateTest, RangesOverTwoKeyFields) {
  struct Case {
    std::optional<RangeEnd> low, high;
    std::string want;
  };
  // A RangeEnd holds a key, the number of its fields that take part (0 for all of them) and
  // whether the end itself belongs to the range.
  auto end = [](Key k, std::uint16_t n, bool inclusive) { return RangeEnd{std::move(k), n, inclusive}; };
  // With one field, an exclusive (A) drops every A record and an inclusive (B) keeps every B
  // record. The last case starts at (B, 3), which is above B/2, so the range is empty.
  const Case cases[] = {
      {end({T("A"), I(2)}, 0, true), end({T("B"), I(2)}, 0, true), "A/2 B/1 B/2"},
      {end({T("A"), I(2)}, 0, false), end({T("B"), I(2)}, 0, false), "B/1"},
      {end({T("A")}, 1, false), std::nullopt, "B/1 B/2 C/5"},
      {std::nullopt, end({T("B")}, 1, true), "A/1 A/2 B/1 B/2"},
      {end({T("B")}, 1, true), end({T("B")}, 1, true), "B/1 B/2"},
      {end({T("B"), I(3)}, 2, true), end({T("B")}, 1, true), ""},
  };
  for (const Case& k : cases) {
    // Each forward walk must start at its range's first record, whatever the previous case left
    // behind; case 4 reads A/1 after case 3 ended before B/1.
    ASSERT_TRUE(Ok(SetRange(c_, k.low ? &*k.low : nullptr, k.high ? &*k.high : nullptr)));
    std::string got;
    Record r;
    while (GetNext(c_, LockReq::None, &r) == kOk) got += (got.empty() ? "" : " ") + Step(kOk, r);
    EXPECT_EQ(k.want, got);
    std::string back;
    while (GetPrior(c_, LockReq::None, &r) == kOk) back = Step(kOk, r) + (back.empty() ? "" : " ") + back;
    EXPECT_EQ(k.want, back);
    // n starts at 99 so that a count left unwritten cannot pass for 0.
    std::uint32_t n = 99;
    ASSERT_TRUE(Ok(GetRecordCount(c_, &n)));
    // The count covers only the range: one "/" per expected record, so the empty case expects 0.
    EXPECT_EQ(static_cast<std::uint32_t>(std::count(k.want.begin(), k.want.end(), '/')), n);
  }
  ASSERT_TRUE(Ok(ResetRange(c_)));
  // Removing the range brings back all five records.
  EXPECT_EQ(5u, Column(c_, 1).size());
}

// Ranges on keys that hold blanks (sorting first) and on a descending
// index: both walks, the count and relative moves see exactly the range.
TEST_F(NavigateTest, RangesOverBlankAndDescendingKeys) {
  Create(MakeDef("NUMS", {{"N", FieldType::Int32}, {"D", FieldType::Date}, {"TAG", FieldType::String, 5}}, {},
                 {Index("BYN", {1, 2}), Index("DOWN", {1}, false, true)}));
  Cursor* c = Open("NUMS");
  // By BYN: d (-, -), b (-, 1), f (-, 1), c (-3, -), e (5, -), a (5, 0);
  // by DOWN: a e (5), c (-3), b d f (blank N).
  for (auto [n, day, tag] : {std::tuple{I(5), Day(2450000), "a"}, {Value(), Day(2450001), "b"},
                             {I(-3), Value(), "c"}, {Value(), Value(), "d"}, {I(5), Value(), "e"},
                             {Value(), Day(2450001), "f"}}) {
    Insert(c, {n, day, T(tag)});
  }
  struct Case {
    const char* index;
    std::optional<RangeEnd> low, high;
    std::string want;  // tags in index order
  };
  // Here every given key field takes part, so one value bounds N alone and two values bound N and
  // D.
  auto end = [](Key k, bool inclusive) {
    const auto n = static_cast<std::uint16_t>(k.size());
    return RangeEnd{std::move(k), n, inclusive};
  };
  // On BYN, (-3) to (5) exclusive is empty because no N lies strictly between them. The exclusive
  // low end (blank, 2450001) drops b and f, which equal it, and d, which sorts below it. On DOWN
  // the low end holds the larger N, so (5) to (-3) gives a, e, c, and only the blank-N records lie
  // beyond (-3).
  const Case cases[] = {
      {"BYN", end({I(-3)}, true), end({I(5)}, true), "cea"},
      {"BYN", end({I(-3)}, false), end({I(5)}, false), ""},
      {"BYN", std::nullopt, end({I(-3)}, true), "dbfc"},
      {"BYN", std::nullopt, end({I(-3)}, false), "dbf"},
      {"BYN", end({Value()}, true), end({Value()}, true), "dbf"},
      {"BYN", end({Value()}, false), std::nullopt, "cea"},
      {"BYN", end({I(5), Value()}, true), std::nullopt, "ea"},
      {"BYN", std::nullopt, end({I(5), Day(2450000)}, false), "dbfce"},
      {"BYN", end({Value(), Day(2450001)}, false), end({I(5), Value()}, true), "ce"},
      {"DOWN", end({I(5)}, true), end({I(-3)}, true), "aec"},
      {"DOWN", end({I(-3)}, false), std::nullopt, "bdf"},
      {"DOWN", std::nullopt, end({I(-3)}, true), "aec"},
      {"DOWN", end({I(5)}, false), end({Value()}, true), "cbdf"},
  };
  auto tags = [](const V& values) {
    std::string out;
    for (const Value& v : values) out += v.text();
    return out;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.index) + " " + k.want);
    ASSERT_TRUE(Ok(SwitchToIndex(c, k.index, false)));
    ASSERT_TRUE(Ok(SetRange(c, k.low ? &*k.low : nullptr, k.high ? &*k.high : nullptr)));
    EXPECT_EQ(k.want, tags(Column(c, 3)));
    ASSERT_TRUE(Ok(SetToEnd(c)));
    std::string back = tags(Walk(c, 3, false));
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(k.want, back);
    std::uint32_t n = 99;
    ASSERT_TRUE(Ok(GetRecordCount(c, &n)));
    EXPECT_EQ(k.want.size(), n);
    Record r;
    ASSERT_TRUE(Ok(SetToBegin(c)));
    // From the start, +2 reaches the second record of the range. With fewer than two records it
    // fails with the status of running past the end.
    const Status fwd = GetRelative(c, 2, LockReq::None, &r);
    EXPECT_EQ(k.want.size() >= 2 ? std::string(1, k.want[1]) : "8706",
              fwd == kOk ? std::string(r.Field(3).text()) : std::to_string(fwd));
    ASSERT_TRUE(Ok(SetToEnd(c)));
    const Status bwd = GetRelative(c, -2, LockReq::None, &r);
    // From the end, -2 reaches the second-to-last record, or fails with the status that Prior
    // gives at the start.
    EXPECT_EQ(k.want.size() >= 2 ? std::string(1, k.want[k.want.size() - 2]) : "8705",
              bwd == kOk ? std::string(r.Field(3).text()) : std::to_string(bwd));
  }
}

TEST_F(NavigateTest, BookmarksComeBackAfterMovesAndMissDeletedRecords) {
  Record r;
  // Three moves from the start pass A/1 and A/2 and land on B/1.
  ASSERT_TRUE(Ok(GetRelative(c_, 3, LockReq::None, &r)));
  ASSERT_EQ("B/1", Step(kOk, r));
  Bookmark mark, atEnd;
  ASSERT_TRUE(Ok(GetBookmark(c_, &mark)));
  ASSERT_TRUE(Ok(SetToEnd(c_)));
  // A bookmark can also mark the end position, where no record is current.
  ASSERT_TRUE(Ok(GetBookmark(c_, &atEnd)));
  ASSERT_TRUE(Ok(SetToBegin(c_)));
  ASSERT_TRUE(Ok(GetNext(c_, LockReq::None, &r)));
  // The cursor moves away first, so restoring the bookmark really has to move it back.
  ASSERT_TRUE(Ok(SetToBookmark(c_, mark)));
  EXPECT_EQ("B/1", Step(GetRecord(c_, LockReq::None, &r), r));
  ASSERT_TRUE(Ok(SetToBookmark(c_, atEnd)));
  EXPECT_TRUE(Is(kEof, GetRecord(c_, LockReq::None, &r)));

  // Delete the marked record through another cursor.
  Cursor* other = Open("ORDERS");
  ASSERT_TRUE(Ok(GetRecordForKey(other, 0, {T("B"), I(1)}, LockReq::None, &r)));
  ASSERT_TRUE(Ok(DeleteRecord(other)));
  // The bookmark still works once its record is gone: the cursor stands in the crack where B/1
  // was, between A/2 and B/2.
  ASSERT_TRUE(Ok(SetToBookmark(c_, mark)));
  EXPECT_TRUE(Is(kNoCurrentRecord, GetRecord(c_, LockReq::None, &r)));
  EXPECT_EQ("B/2", Step(GetNext(c_, LockReq::None, &r), r));
  ASSERT_TRUE(Ok(SetToBookmark(c_, mark)));
  EXPECT_EQ("A/2", Step(GetPrior(c_, LockReq::None, &r), r));
}

TEST_F(NavigateTest, CountsAndSequenceNumbers) {
  std::uint32_t n = 0;
  ASSERT_TRUE(Ok(GetRecordCount(c_, &n)));
  EXPECT_EQ(5u, n);
  // Before the first record there is no sequence number, so GetSeqNo fails with kBof.
  EXPECT_TRUE(Is(kBof, GetSeqNo(c_, &n)));
  Record r;
  for (std::uint32_t i = 1; i <= 5; ++i) {
    ASSERT_TRUE(Ok(GetNext(c_, LockReq::None, &r)));
    ASSERT_TRUE(Ok(GetSeqNo(c_, &n)));
    EXPECT_EQ(i, n);
  }
  // Passing true keeps C/5 current through the switch, so its number becomes its place in date
  // order.
  ASSERT_TRUE(Ok(SwitchToIndex(c_, "BYDATE", true)));  // C/5 has the day 40
  ASSERT_TRUE(Ok(GetSeqNo(c_, &n)));
  EXPECT_EQ(4u, n);
  EXPECT_EQ("B/2", Step(GetNext(c_, LockReq::None, &r), r));  // day 50
}

TEST_F(NavigateTest, IndexSwitchKeepsTheCurrentRecord) {
  Record r;
  ASSERT_TRUE(Ok(GetRecordForKey(c_, 0, {T("A"), I(2)}, LockReq::None, &r)));  // day 10: first by date
  // "bydate" selects BYDATE, and true keeps A/2 current; A/2 has the earliest date.
  ASSERT_TRUE(Ok(SwitchToIndex(c_, "bydate", true)));
  EXPECT_EQ("A/2", Step(GetRecord(c_, LockReq::None, &r), r));
  EXPECT_EQ("A/1", Step(GetNext(c_, LockReq::None, &r), r));
  EXPECT_EQ("B/1", Step(GetNext(c_, LockReq::None, &r), r));
  IndexDesc ix;
  ASSERT_TRUE(Ok(GetCurrentIndex(c_, &ix)));
  EXPECT_EQ("BYDATE", ix.name);
  EXPECT_EQ(std::vector<std::uint16_t>{3}, ix.fields);
  ASSERT_TRUE(Ok(SetToBegin(c_)));
  EXPECT_TRUE(Is(kBof, SwitchToIndex(c_, "", true)));  // not on a record: the caller retries without
  // An empty name selects the primary index, which reports the name PRIMARY.
  ASSERT_TRUE(Ok(SwitchToIndex(c_, "", false)));
  ASSERT_TRUE(Ok(GetCurrentIndex(c_, &ix)));
  EXPECT_EQ("PRIMARY", ix.name);
  EXPECT_TRUE(Is(kNoSuchField, SwitchToIndex(c_, "NOPE", false)));
}

TEST_F(NavigateTest, CloneStartsWhereTheOriginalStands) {
  Record r;
  ASSERT_TRUE(Ok(GetRelative(c_, 2, LockReq::None, &r)));
  Cursor* clone = nullptr;
  // The clone starts on the original's current record, A/2. Moving the clone does not move the
  // original.
  ASSERT_TRUE(Ok(CloneCursor(c_, false, &clone)));
  EXPECT_EQ("A/2", Step(GetRecord(clone, LockReq::None, &r), r));
  EXPECT_EQ("B/1", Step(GetNext(clone, LockReq::None, &r), r));
  EXPECT_EQ("A/2", Step(GetRecord(c_, LockReq::None, &r), r));
  ASSERT_TRUE(Ok(CloseCursor(clone)));
  EXPECT_TRUE(Is(kInvalidHandle, CloseCursor(nullptr)));
}

TEST_F(NavigateTest, ATableWithoutIndexIsInInsertionOrder) {
  Create(MakeDef("Email", {{"TO", FieldType::String, 20}}, {}));
  // The table created as "Email" opens under the name "email.db".
  Cursor* c = Open("email.db");
  for (const char* to : {"z", "a", "m"}) Insert(c, {T(to)});
  EXPECT_EQ((V{T("z"), T("a"), T("m")}), Column(c, 1));
  CursorProps p;
  ASSERT_TRUE(Ok(GetCursorProps(c, &p)));
  // A table without an index reports no index name and no key fields.
  EXPECT_EQ("", p.indexName);
  EXPECT_EQ(0, p.keyFieldCount);
  // With no key fields, a key search is refused with kNotSupported.
  EXPECT_TRUE(Is(kNotSupported, SetToKey(c, Search::Eq, 1, {T("a")})));
}

}  // namespace
}  // namespace dbe::test
