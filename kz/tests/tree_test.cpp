// Trees and date lists in record files: search, insert, delete, list
// insert and remove, and the rebuild.
#include "kz/tree.h"

#include <gtest/gtest.h>

#include <map>

#include "kz/engine_date.h"
#include "kz/io_state.h"
#include "support/dataset.h"

using namespace lark::kz;
using kz_test::ReadBytes;
using kz_test::WriteBytes;

namespace {

// Names are compared as the string at offset 17 with capacity 26. Dates are compared at offset
// 204, where Dated stores year, month and day in bytes 204 to 206.
const NodeCompare kByName = StringKeyCompare(17, 26);
const NodeCompare kByDate = DateKeyCompare(204);

// A zeroed record of the requested size, with only the name key set.
std::vector<uint8_t> Named(std::string_view name, uint16_t size = 160) {
  std::vector<uint8_t> r(size, 0);
  ByteView(r).SetPStr(17, 26, name);
  return r;
}

std::vector<uint8_t> Dated(std::string_view name, EngineDate d) {
  std::vector<uint8_t> r = Named(name, 256);
  r[204] = d.year;
  r[205] = d.month;
  r[206] = d.day;
  return r;
}

class TreeTest : public kz_test::EngineTest {
 protected:
  lark::test::TempDir dir_;
  RecordFile f_;

  // The defaults are 160-byte records, a 12-byte user header and no records. The rebuild test
  // treats bytes 12 to 23 as the tree header and places record n at byte 24 + (n - 1) * 160.
  void MakeFile(uint16_t size = 160, int32_t userHeader = 12, int32_t records = 0) {
    ASSERT_TRUE(f_.Create(dir_ / "TREE.KZ2", size, userHeader, records, CreateMode::kTruncate));
  }
  // Returns the new record's number, or 0 when the key is already present.
  int32_t Insert(std::string_view name) {
    auto r = Named(name, f_.RecordSize());
    return TreeInsert(f_, r, kByName);
  }
  // "-" marks an empty link or an unreadable record in the Shape output.
  std::string NameAt(int32_t n) {
    std::vector<uint8_t> r(f_.RecordSize());
    if (n == 0 || !f_.Read(n, r)) return "-";
    return std::string(ConstByteView(r).PStr(17, 26));
  }
  // A failed read leaves v at 0, so a walk through a bad record simply ends.
  int32_t Link(int32_t n, std::size_t off) {
    int32_t v = 0;
    f_.ReadField32(n, off, v);
    return v;
  }
  // The tree as "key(left,right)" in order.
  std::string Shape(int32_t n) {
    if (n == 0) return "";
    std::string l = Shape(Link(n, kNodeLeft)), r = Shape(Link(n, kNodeRight));
    return "(" + l + NameAt(n) + r + ")";
  }
  // Each node's previous link must name the node visited before it, and the head's must be 0. The
  // cap of 100 ends a looping list.
  std::vector<int32_t> ListOrder() {
    std::vector<int32_t> out;
    TreeHeader t;
    f_.ReadTreeHeader(t);
    int32_t prev = 0;
    for (int32_t n = t.listHead; n != 0 && out.size() < 100; n = Link(n, kNodeNext)) {
      EXPECT_EQ(Link(n, kNodePrev), prev) << "previous link of " << n;
      out.push_back(n);
      prev = n;
    }
    return out;
  }
};

}  // namespace

// After inserting m, f, t and a, the search for "t" stops at t with parent m. The search for "b"
// ends at a with kKeyGreater, meaning b belongs to the right of a.
TEST_F(TreeTest, SearchInsertAndDuplicates) {
  MakeFile();
  for (const char* k : {"m", "f", "t", "a"}) EXPECT_NE(Insert(k), 0) << k;
  auto before = ReadBytes(dir_ / "TREE.KZ2");
  EXPECT_EQ(Insert("f"), 0) << "a present key answers 0";
  EXPECT_EQ(ReadBytes(dir_ / "TREE.KZ2"), before) << "and changes nothing";
  EXPECT_EQ(TreeCount(f_), 4);
  auto key = Named("t");
  TreeSearchResult s = TreeSearch(f_, key, kByName);
  EXPECT_EQ(s.code, kKeyEqual);
  EXPECT_EQ(NameAt(s.record), "t");
  EXPECT_EQ(NameAt(s.parent), "m");
  key = Named("b");
  s = TreeSearch(f_, key, kByName);
  EXPECT_EQ(s.code, kKeyGreater);
  EXPECT_EQ(NameAt(s.record), "a");
  // A proper prefix compares less; bytes compare case-sensitively.
  EXPECT_NE(Insert("ma"), 0);
  EXPECT_NE(Insert("M"), 0);
  // "M" sorts before "a" because the bytes compare case-sensitively. "ma" goes right of m and left
  // of t.
  EXPECT_EQ(Shape(TreeRoot(f_)), "((((M)a)f)m((ma)t))");
}

// With two children, the rightmost node of the left subtree takes the deleted node's place.
// Deleting h moves f up and puts f's left child e in f's old place. Deleting d moves b up because
// b has no right child.
TEST_F(TreeTest, DeleteLeafOneChildAndTwoChildrenOfBothShapes) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    std::string remove;
    std::string shape;
  } cases[] = {
      {"leaf", {"d", "b", "f"}, "f", "((b)d)"},
      {"one child", {"d", "b", "a", "f"}, "b", "((a)d(f))"},
      {"root with one child", {"d", "f", "e"}, "d", "((e)f)"},
      {"two children, rightmost is the left child", {"d", "b", "a", "f"}, "d", "((a)b(f))"},
      {"two children, rightmost deeper", {"h", "d", "b", "f", "e", "l"}, "h", "(((b)d(e))f(l))"},
      {"two children below the root", {"h", "d", "b", "f", "e", "l"}, "d", "((b((e)f))h(l))"},
      {"missing key", {"d", "b"}, "z", "((b)d)"},
  };
  for (const Case& c : cases) {
    MakeFile();
    for (const auto& k : c.keys) ASSERT_NE(Insert(k), 0);
    auto key = Named(c.remove);
    bool found = TreeDelete(f_, key, kByName);
    // Only "z" is absent, and a missing key leaves both the tree and the count unchanged.
    EXPECT_EQ(found, c.remove != "z") << c.what;
    EXPECT_EQ(Shape(TreeRoot(f_)), c.shape) << c.what;
    EXPECT_EQ(TreeCount(f_), static_cast<int32_t>(c.keys.size()) - (found ? 1 : 0)) << c.what;
  }
}

// The list runs newest first. The three MID records share a date, and each new one goes before the
// equal ones, so MID3 precedes MID2 and MID1.
TEST_F(TreeTest, DateListPutsNewRecordsBeforeEqualDates) {
  MakeFile(256, 256);
  std::map<std::string, int32_t> rec;
  for (auto [name, d] : std::vector<std::pair<const char*, EngineDate>>{
           {"OLD", {120, 1, 1}}, {"MID1", {121, 6, 1}}, {"NEW", {122, 1, 1}}, {"MID2", {121, 6, 1}},
           {"MID3", {121, 6, 1}}}) {
    auto r = Dated(name, d);
    rec[name] = ListInsert(f_, r, kByDate);
    ASSERT_NE(rec[name], 0);
  }
  EXPECT_EQ(ListOrder(), (std::vector<int32_t>{rec["NEW"], rec["MID3"], rec["MID2"], rec["MID1"], rec["OLD"]}));
  auto key = Named("MID2", 256);
  // The removal finds records by name and relinks their neighbours. Removing NEW also moves the
  // list head to MID3.
  ASSERT_TRUE(ListRemove(f_, key, kByName));
  EXPECT_EQ(ListOrder(), (std::vector<int32_t>{rec["NEW"], rec["MID3"], rec["MID1"], rec["OLD"]}));
  key = Named("NEW", 256);
  ASSERT_TRUE(ListRemove(f_, key, kByName));
  EXPECT_EQ(ListOrder(), (std::vector<int32_t>{rec["MID3"], rec["MID1"], rec["OLD"]}));
  key = Named("NONE", 256);
  EXPECT_FALSE(ListRemove(f_, key, kByName));
}

// Bytes 12 to 23 (the tree header) and bytes 1 to 16 of each of the seven 160-byte records are
// zeroed. The rebuild sorts a to g and inserts the middle key d first, then the middle key of each
// half. That gives the file byte for byte.
TEST_F(TreeTest, RebuildOfSevenKeysInsertsMiddleFirstAsKzgenBuildsIt) {
  kz_test::DataSet ds;
  const auto& m = ds.manifest()["trees"]["names"];
  std::string path = ds / "TREES/NAMES.KZ2";
  auto built = ReadBytes(path);
  // Wipe every link and the tree header, then rebuild.
  auto wiped = built;
  for (size_t i = 12; i < 24; ++i) wiped[i] = 0;
  for (size_t n = 0; n < 7; ++n)
    for (size_t i = 1; i < 17; ++i) wiped[24 + n * 160 + i] = 0;
  WriteBytes(path, wiped);
  ASSERT_TRUE(f_.Open(path));
  // The callback lambda cannot capture anything, so it records into a static vector, which is
  // cleared first.
  static std::vector<std::string> steps;
  steps.clear();
  Progress p([](const char* text, int32_t) {
    if (steps.empty() || steps.back() != text) steps.emplace_back(text);
  }, 14);
  ASSERT_TRUE(RebuildTree(f_, &kByName, nullptr, nullptr, &p));
  EXPECT_EQ(Shape(TreeRoot(f_)), "(((a)b(c))d((e)f(g)))");
  EXPECT_EQ(NameAt(TreeRoot(f_)), "d");
  EXPECT_EQ(steps, (std::vector<std::string>{"Loading Records", "Sorting", "Building Tree"}));
  f_.Close();
  EXPECT_EQ(ReadBytes(path), built) << "the rebuild gives kzgen's bytes";
  EXPECT_EQ(m["insert_keys"], nlohmann::json({"d", "b", "a", "c", "f", "e", "g"}));
}

// Records are named k, j, i, h, g and f. Five records are refused and the file is left unchanged;
// six are rebuilt.
TEST_F(TreeTest, RebuildIsRefusedForFiveRecordsAndDoneForSix) {
  for (int32_t count : {5, 6}) {
    MakeFile();
    for (int32_t i = 0; i < count; ++i) {
      ASSERT_EQ(f_.Allocate(), i + 1);
      auto r = Named(std::string(1, static_cast<char>('k' - i)));
      ASSERT_TRUE(f_.Write(i + 1, r));
    }
    f_.Close();
    // Cut the file to exactly `count` records.
    auto b = ReadBytes(dir_ / "TREE.KZ2");
    b.resize(24 + static_cast<size_t>(count) * 160);
    WriteBytes(dir_ / "TREE.KZ2", b);
    ASSERT_TRUE(f_.Open(dir_ / "TREE.KZ2"));
    EXPECT_EQ(RebuildTree(f_, &kByName, nullptr, nullptr, nullptr), count == 6) << count;
    if (count == 5) {
      EXPECT_EQ(ReadBytes(dir_ / "TREE.KZ2"), b) << "a refused rebuild changes nothing";
    } else {
      EXPECT_EQ(TreeCount(f_), 6);
    }
  }
}

TEST_F(TreeTest, RebuildBoundsFollowTheRecordSize) {
  // 16 x (65519 div 256) = 4080 records for 256-byte records.
  for (int32_t count : {4080, 4081}) {
    MakeFile(256, 256, count);
    EXPECT_EQ(RebuildTree(f_, &kByName, nullptr, nullptr, nullptr), count == 4080) << count;
  }
}

// The filter rejects the record named D.ZIP. The rebuild orders the tree by name and the list by
// date, leaving five records. Record 5 ends up free.
TEST_F(TreeTest, RebuildOfTheDateListWithAFilterDropsRejectedRecords) {
  kz_test::DataSet ds;
  const auto& m = ds.manifest()["trees"]["dates"];
  std::string path = ds / "TREES/DATES.KZ2";
  ASSERT_TRUE(f_.Open(path));
  // kzgen's list agrees with what the engine walks.
  EXPECT_EQ(nlohmann::json(ListOrder()), m["list"]);
  NodeFilter noD = [](ConstByteView r) { return r.PStr(17, 13) != "D.ZIP"; };
  ASSERT_TRUE(RebuildTree(f_, &kByName, &kByDate, &noD, nullptr));
  std::vector<int32_t> order = ListOrder();
  ASSERT_EQ(order.size(), 5u);
  std::vector<int32_t> days;
  for (int32_t n : order) {
    std::vector<uint8_t> r(256);
    f_.Read(n, r);
    days.push_back(DayNumber({r[204], r[205], r[206]}));
  }
  // Checking that the reversed day numbers are ascending proves the list never gets newer along
  // its length.
  EXPECT_TRUE(std::is_sorted(days.rbegin(), days.rend())) << "newest first";
  EXPECT_EQ(Shape(TreeRoot(f_)), "((A.ZIP(B.ZIP))C.ZIP(E.ZIP(F.ZIP)))");
  LinkPrefix l;
  ASSERT_TRUE(f_.ReadLink(5, l));
  EXPECT_EQ(l.status, 255) << "the filtered record is marked free";
}

// In every case the search for "z" runs right from b through c to d. A huge tree count alone
// leaves the walk complete. A right link on d that is out of range, or that points back to the
// root b, leaves the search incomplete.
TEST_F(TreeTest, DamagedLinksEndWalksWithinTheRecordCount) {
  struct Case {
    const char* what;
    int32_t treeCount;
    int32_t rightOfLast;
  } cases[] = {
      {"huge tree count", 0x7FFFFFFF, 0},
      {"link out of range", 3, 999},
      {"cycle back to the root", 3, -1},
  };
  for (const Case& c : cases) {
    MakeFile();
    int32_t root = Insert("b");
    Insert("c");
    int32_t last = Insert("d");
    TreeHeader t;
    f_.ReadTreeHeader(t);
    t.count = c.treeCount;
    f_.WriteTreeHeader(t);
    if (c.rightOfLast) f_.WriteField32(last, kNodeRight, c.rightOfLast < 0 ? root : c.rightOfLast);
    auto before = ReadBytes(dir_ / "TREE.KZ2");
    auto key = Named("z");
    TreeSearchResult s = TreeSearch(f_, key, kByName);
    EXPECT_NE(s.code, kKeyEqual) << c.what;
    if (c.rightOfLast) {
      EXPECT_FALSE(s.complete) << c.what;
      // Insert refuses to add below an incomplete search, so the file bytes stay as they were.
      EXPECT_EQ(Insert("z"), 0) << c.what << ": no insert below a damaged walk";
      EXPECT_EQ(ReadBytes(dir_ / "TREE.KZ2"), before) << c.what;
    } else {
      EXPECT_TRUE(s.complete) << c.what;
    }
  }
}
