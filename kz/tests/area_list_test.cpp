// The area and directory lists: loading, order files, look-ups with
// fallbacks, entry changes, stale list records and the .SQX stamps.
#include "kz/area_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kz/io_state.h"
#include "kz/shared_state.h"
#include "kz/tree.h"
#include "support/dataset.h"

using namespace lark::kz;
using kz_test::MTime;
using kz_test::DataSet;
using kz_test::ReadBytes;
using kz_test::WriteBytes;

namespace {

// Each test builds its own DataSet, loads it into the shared state and reads the lists back
// through these helpers.
class AreaListTest : public kz_test::EngineTest {
 protected:
  // An empty order name loads a list in full and unordered, while a path to an order file reduces
  // and reorders it. The error text goes into the failure message, and the result lets callers
  // stop with ASSERT_TRUE.
  bool Load(const DataSet& ds, const std::string& areaOrder = "", const std::string& dirOrder = "") {
    std::string error;
    bool ok = Shared().Load(ds.dir(), areaOrder, dirOrder, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  std::vector<std::string> Names(ListKind k) {
    std::vector<std::string> out;
    AreaList& l = Shared().Lists().List(k);
    // Entry indexes run from 1 to Count, not from 0.
    for (int32_t i = 1; i <= l.Count(); ++i) out.push_back(l.Entry(i)->name);
    return out;
  }
  std::string Found(ListKind k, std::string_view typed) {
    ListRecord r;
    // FindListRecord returns 0 when no look-up step matches, so the record is only read for a
    // non-zero result.
    int32_t i = Shared().Lists().FindListRecord(k, typed, r);
    if (i == 0) return "-";
    return std::string(ConstByteView(r).PStr(listrec::kName, listrec::kNameField));
  }
};

}  // namespace

TEST_F(AreaListTest, LoadsBothListsInNameOrderAsTheManifestSays) {
  DataSet ds;
  ASSERT_TRUE(Load(ds));
  // Both lists are checked entry by entry against the data set's manifest, under its "areas" and
  // "directories" keys.
  for (auto [kind, key] : {std::pair{ListKind::kAreas, "areas"}, std::pair{ListKind::kDirectories, "directories"}}) {
    AreaList& l = Shared().Lists().List(kind);
    const auto& entries = ds.manifest()["lists"][key]["entries"];
    ASSERT_EQ(l.Count(), static_cast<int32_t>(entries.size())) << key;
    for (int32_t i = 1; i <= l.Count(); ++i) {
      const auto& e = entries[static_cast<size_t>(i) - 1];
      EXPECT_EQ(l.Entry(i)->name, e["name"].get<std::string>());
      EXPECT_EQ(l.Entry(i)->record, e["record"].get<int>());
      EXPECT_EQ(l.Entry(i)->byte108, e["byte108"].get<int>());
      EXPECT_EQ(l.Entry(i)->value110, e["value110"].get<int>());
    }
    // A load without order files leaves each list unordered and unchanged; both flags decide the
    // .SQX stamp at unload.
    EXPECT_FALSE(l.Ordered());
    EXPECT_FALSE(l.Changed());
  }
  // The order is by bytes: GENEALOG comes before GENERAL because 'A' sorts before 'R' as the fifth
  // character.
  EXPECT_EQ(Names(ListKind::kAreas), (std::vector<std::string>{"GENEALOG", "GENERAL", "LOCAL", "MAIL"}));
}

TEST_F(AreaListTest, LookupsByExactPrefixAndSubstringName) {
  DataSet ds;
  ASSERT_TRUE(Load(ds));
  // The cases show the look-up steps. An exact match ignores case ("general"). A prefix ("GEN"
  // gives the first name in order, GENEALOG) or a substring ("CAL", "AIL") matches only in the
  // case typed, so "gen" finds nothing. An empty name or one longer than any entry finds nothing.
  struct Case {
    const char* typed;
    const char* found;
  } cases[] = {
      {"GEN", "GENEALOG"}, {"CAL", "LOCAL"},  {"GENERAL", "GENERAL"}, {"general", "GENERAL"},
      {"MAI", "MAIL"},     {"AIL", "MAIL"},   {"gen", "-"},           {"", "-"},
      {"NOSUCH", "-"},     {"GENERALS", "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(Found(ListKind::kAreas, c.typed), c.found) << c.typed;
  AreaList& areas = Shared().Lists().List(ListKind::kAreas);
  // FindIndex returns the 1-based position and ignores case, but matches whole names only; 0 means
  // not found.
  EXPECT_EQ(areas.FindIndex("local"), 3);
  EXPECT_EQ(areas.FindIndex("LOC"), 0) << "the exact look-up takes no prefix";
  EXPECT_EQ(areas.FindIndex(""), 0);
  // The prefix step works the same way on the directory list.
  EXPECT_EQ(Found(ListKind::kDirectories, "UTIL"), "UTILS");
}

TEST_F(AreaListTest, OrderFilesReduceAndReorder) {
  DataSet ds;
  // The two order files name LOCAL before GENERAL and UTILS before UPLOADS, so each list keeps
  // only those names, in the file's order.
  ASSERT_TRUE(Load(ds, ds / "WEBKZ.SUB", ds / "WEBKZ.DIR"));
  EXPECT_EQ(Names(ListKind::kAreas), (std::vector<std::string>{"LOCAL", "GENERAL"}));
  EXPECT_EQ(Names(ListKind::kDirectories), (std::vector<std::string>{"UTILS", "UPLOADS"}));
  EXPECT_TRUE(Shared().Lists().List(ListKind::kAreas).Ordered());
  // Ordered lists take no exact step: the prefix scan still finds names.
  EXPECT_EQ(Found(ListKind::kAreas, "GENERAL"), "GENERAL");
  // The prefix scan only sees what the order file kept.
  EXPECT_EQ(Found(ListKind::kAreas, "GEN"), "GENERAL") << "GENEALOG is not in the ordered list";
  EXPECT_EQ(Shared().Lists().List(ListKind::kAreas).FindIndex("general"), 2);
}

TEST_F(AreaListTest, OrderFileNamesAreRelativeToTheCurrentFolder) {
  DataSet ds;
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // The order names are relative, so the folder is changed first. It is restored before any
  // assertion can end the test, so a failure cannot leave later tests in the temporary folder.
  ASSERT_EQ(::chdir(ds.dir().c_str()), 0);
  // The lower-case "webkz.sub" still loads the order of WEBKZ.SUB. COMMENT.SUB holds comments
  // only, so the directory list stays full and unordered.
  bool ok = Shared().Load(ds.dir(), "webkz.sub", "COMMENT.SUB");
  ASSERT_EQ(::chdir(cwd), 0);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Names(ListKind::kAreas), (std::vector<std::string>{"LOCAL", "GENERAL"}));
  EXPECT_EQ(Shared().Lists().List(ListKind::kDirectories).Count(), 3) << "comments only: unordered";
  EXPECT_FALSE(Shared().Lists().List(ListKind::kDirectories).Ordered());
}

TEST_F(AreaListTest, SqxIsStampedOnlyWhenTheListIsUnchangedAndUnordered) {
  struct Case {
    const char* what;
    bool order;
    bool change;
    bool removeStamp;
    bool stamped;
  } cases[] = {
      {"unchanged and unordered", false, false, false, true},
      {"ordered", true, false, false, false},
      {"changed", false, true, false, false},
      {"stamp file missing", false, false, true, false},
  };
  for (const Case& c : cases) {
    DataSet ds;
    ASSERT_TRUE(Load(ds, c.order ? ds / "WEBKZ.SUB" : ""));
    // 99 differs from LOCAL's loaded byte108, so the list is marked changed.
    if (c.change) Shared().Lists().RefreshEntry(ListKind::kAreas, "LOCAL", 99, 1003);
    if (c.removeStamp) ::unlink((ds / "SYS/SUBBOARD.SQX").c_str());
    // Both times are taken before Unload, which is where the stamp is written.
    int64_t listTime = MTime(ds / "SYS/SUBBOARD.KZ2");
    int64_t stampTime = MTime(ds / "SYS/SUBBOARD.SQX");
    Shared().Unload();
    if (c.removeStamp) {
      // MTime gives -1 for a missing file, so unloading never creates the stamp.
      EXPECT_EQ(MTime(ds / "SYS/SUBBOARD.SQX"), -1) << c.what << ": never created";
    } else {
      EXPECT_EQ(MTime(ds / "SYS/SUBBOARD.SQX"), c.stamped ? listTime : stampTime) << c.what;
    }
    // The directory list is neither ordered nor changed in any case, so its stamp always follows
    // FILEDIR.KZ2.
    EXPECT_EQ(MTime(ds / "SYS/FILEDIR.SQX"), MTime(ds / "SYS/FILEDIR.KZ2")) << c.what << ": the other list";
  }
}

TEST_F(AreaListTest, RefreshMarksChangedOnlyWhenAValueDiffers) {
  DataSet ds;
  ASSERT_TRUE(Load(ds));
  ListSet& lists = Shared().Lists();
  // 7 and 1003 are LOCAL's byte108 and value110 as loaded, so nothing changes.
  lists.RefreshEntry(ListKind::kAreas, "LOCAL", 7, 1003);
  EXPECT_FALSE(lists.List(ListKind::kAreas).Changed()) << "same values";
  ListRecord r, again;
  // Index 3 is LOCAL, and this read fills the record cache.
  ASSERT_TRUE(lists.GetListRecord(ListKind::kAreas, 3, r));
  // Another program rewrites the record: the cache still answers.
  auto file = ReadBytes(ds / "SYS/SUBBOARD.KZ2");
  // With a 24-byte header and 160-byte records, 24 + 160 starts file record 2, which holds LOCAL
  // (list entry 3). Offset 67 is the title's length byte, so offset 68 is its first character, the
  // byte checked as again[68].
  file[24 + 160 + 67 + 1] = 'X';
  WriteBytes(ds / "SYS/SUBBOARD.KZ2", file);
  ASSERT_TRUE(lists.GetListRecord(ListKind::kAreas, 3, again));
  EXPECT_EQ(again, r);
  // 8 differs from 7, so the entry changes, the list is marked changed and the record cache is
  // dropped.
  lists.RefreshEntry(ListKind::kAreas, "LOCAL", 8, 1003);
  EXPECT_TRUE(lists.List(ListKind::kAreas).Changed());
  EXPECT_EQ(lists.List(ListKind::kAreas).Entry(3)->byte108, 8);
  ASSERT_TRUE(lists.GetListRecord(ListKind::kAreas, 3, again));
  EXPECT_EQ(again[68], 'X') << "refreshing the entry emptied the cache";
}

TEST_F(AreaListTest, ListRecordsByIndexAndTheGoldenBytes) {
  DataSet ds;
  ASSERT_TRUE(Load(ds));
  ListRecord r;
  // Indexes 0, 5 (one past the four areas) and -1 are refused, and r is zero-filled each time.
  for (int32_t bad : {0, 5, -1}) {
    EXPECT_FALSE(Shared().Lists().GetListRecord(ListKind::kAreas, bad, r));
    EXPECT_EQ(r, ListRecord{}) << bad;
  }
  ASSERT_TRUE(Shared().Lists().GetListRecord(ListKind::kAreas, 2, r));
  // GENERAL's list record, written byte by byte from the layout.
  ListRecord golden{};
  golden[1] = 4;  // left: GENEALOG
  golden[5] = 2;  // right: LOCAL
  const std::string name = "GENERAL", path = "K:\\MSGS\\", title = "General discussion", s114 = "SYSOP";
  golden[17] = 7;
  std::copy(name.begin(), name.end(), golden.begin() + 18);
  golden[26] = 8;
  std::copy(path.begin(), path.end(), golden.begin() + 27);
  golden[67] = 18;
  std::copy(title.begin(), title.end(), golden.begin() + 68);
  golden[108] = 0x05;
  golden[109] = 0x01;
  // 0xE9, 0x03 is 1003 stored low byte first.
  golden[110] = 0xE9;
  golden[111] = 0x03;
  golden[114] = 5;
  std::copy(s114.begin(), s114.end(), golden.begin() + 115);
  golden[141] = 0x88;
  golden[142] = 0x13;
  golden[145] = 1;
  EXPECT_EQ(r, golden);
  // The tree header {root 1, list head 0, count 4} and the file header.
  auto file = ReadBytes(ds / "SYS/SUBBOARD.KZ2");
  // 0xA0 (160) and 0x18 (24) match the record size and header length that the other tests use for
  // offsets. They are followed by the root, list head and count as 32-bit little-endian values.
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 24),
            (std::vector<uint8_t>{0x0A, 0, 0xA0, 0, 0x18, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0}));
  // The 16-byte RAM entry.
  uint8_t raw[kRamEntrySize];
  // The RAM entry holds the two-byte record number (1, the tree root), the name as length byte 7
  // plus eight bytes (the last one zero), byte108 (5), and value110 as 0xE9 0x03, with two zero
  // bytes at the end.
  Shared().Lists().List(ListKind::kAreas).Entry(2)->ToBytes(raw);
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 16),
            (std::vector<uint8_t>{1, 0, 7, 'G', 'E', 'N', 'E', 'R', 'A', 'L', 0, 5, 0xE9, 3, 0, 0}));
}

TEST_F(AreaListTest, StaleListRecordsAreFoundAgainByNameOrRefused) {
  DataSet ds;
  ASSERT_TRUE(Load(ds));
  ListSet& lists = Shared().Lists();
  AreaList& areas = lists.List(ListKind::kAreas);
  // The board moves LOCAL from record 2 to the free record 3 (rewriting the
  // tree link in GENERAL) after the lists were loaded.
  auto file = ReadBytes(ds / "SYS/SUBBOARD.KZ2");
  // rec(n) points at file record n, counting from 1, after the 24-byte header, with 160 bytes per
  // record.
  auto rec = [&](int n) { return file.begin() + 24 + (n - 1) * 160; };
  std::copy(rec(2), rec(2) + 160, rec(3));
  // Record 2 is zeroed and its first byte set to 255, the mark of a free record. GENERAL's right
  // link (byte 5 of record 1) is pointed at 3.
  std::fill(rec(2), rec(2) + 160, 0);
  *rec(2) = 255;
  *(rec(1) + 5) = 3;
  WriteBytes(ds / "SYS/SUBBOARD.KZ2", file);
  ListRecord r;
  // The RAM entry still names the freed record 2, so the look-up finds LOCAL again by name through
  // the tree and moves the entry to record 3.
  EXPECT_EQ(Found(ListKind::kAreas, "LOCAL"), "LOCAL");
  EXPECT_EQ(areas.Entry(3)->record, 3) << "the RAM entry follows the tree";
  ASSERT_TRUE(areas.ReadRecord(3, r));
  // Now the board deletes LOCAL altogether.
  *(rec(1) + 5) = 0;
  *rec(3) = 255;
  WriteBytes(ds / "SYS/SUBBOARD.KZ2", file);
  // The record read just above is cached, and without this the cache would still answer.
  lists.InvalidateCache();
  // With the tree link cut and record 3 marked free, the stale entry is refused and r is
  // zero-filled.
  EXPECT_FALSE(areas.ReadRecord(3, r));
  EXPECT_EQ(r, ListRecord{});
  EXPECT_EQ(Found(ListKind::kAreas, "LOCAL"), "-");
}

TEST_F(AreaListTest, MixedCaseNamesAreFoundDespiteTheCaseSensitiveOrder) {
  lark::test::TempDir dir;
  {
    RecordFile f;
    // The inner scope ends f's life before the list opens the same file.
    ASSERT_TRUE(f.Create(dir / "LIST.KZ2", kListRecordSize, 12, 0, CreateMode::kTruncate));
    for (const char* name : {"aa", "Ab", "B"}) {
      ListRecord r{};
      ByteView(r).SetPStr(listrec::kName, listrec::kNameField, name);
      // The tree orders keys by byte value, with upper case before lower, so the list loads as
      // "Ab", "B", "aa".
      ASSERT_NE(TreeInsert(f, r, StringKeyCompare(listrec::kName, listrec::kNameField)), 0);
    }
  }
  AreaList l;
  ASSERT_TRUE(l.Load(dir / "LIST.KZ2", "", ""));
  ASSERT_EQ(l.Count(), 3);
  EXPECT_EQ(l.Entry(1)->name, "Ab") << "case-sensitive order";
  // Folded to one case, "AA" would sit before "Ab", where a binary search over this order looks;
  // FindIndex still finds "aa" at position 3.
  EXPECT_EQ(l.FindIndex("AA"), 3) << "found although the binary search misses it";
  EXPECT_EQ(l.FindIndex("ab"), 1);
  l.Close();
}

TEST_F(AreaListTest, AddingAndRemovingEntries) {
  DataSet ds;
  ASSERT_TRUE(Load(ds));
  ListSet& lists = Shared().Lists();
  ListRecord r;
  ASSERT_NE(lists.FindListRecord(ListKind::kAreas, "LOCAL", r), 0);
  // AddEntry refuses a name already present when case is ignored.
  EXPECT_FALSE(lists.AddEntry(ListKind::kAreas, "local", 9)) << "present ignoring case";
  ASSERT_TRUE(lists.AddEntry(ListKind::kAreas, "LOCAL2", 9));
  ASSERT_TRUE(lists.AddEntry(ListKind::kAreas, "AAA", 10));
  // New names go in at their sorted places: AAA first, LOCAL2 right after LOCAL.
  EXPECT_EQ(Names(ListKind::kAreas), (std::vector<std::string>{"AAA", "GENEALOG", "GENERAL", "LOCAL", "LOCAL2", "MAIL"}));
  EXPECT_TRUE(lists.List(ListKind::kAreas).Changed());
  ASSERT_TRUE(lists.RemoveEntry(ListKind::kAreas, "GENERAL"));
  EXPECT_FALSE(lists.RemoveEntry(ListKind::kAreas, "GENERAL"));
  EXPECT_EQ(Found(ListKind::kAreas, "GENERAL"), "-");
  // 4 loaded, 2 added and 1 removed leaves 5.
  EXPECT_EQ(lists.List(ListKind::kAreas).Count(), 5);
}

TEST(ListNumbering, TheTwoNumberingsOfTheLists) {
  // ListFromZeroOne maps 0 and 1, and ListFromOneTwo maps 1 and 2, to areas and directories; any
  // other number gives an empty result.
  EXPECT_EQ(ListFromZeroOne(0), ListKind::kAreas);
  EXPECT_EQ(ListFromZeroOne(1), ListKind::kDirectories);
  EXPECT_FALSE(ListFromZeroOne(2));
  EXPECT_FALSE(ListFromZeroOne(-1));
  EXPECT_EQ(ListFromOneTwo(1), ListKind::kAreas);
  EXPECT_EQ(ListFromOneTwo(2), ListKind::kDirectories);
  EXPECT_FALSE(ListFromOneTwo(0));
}

TEST_F(AreaListTest, AFailedLoadClosesEverythingAndTheNextOneRetries) {
  DataSet ds;
  ::rename((ds / "SYS/FILEDIR.KZ2").c_str(), (ds / "SYS/FILEDIR.OLD").c_str());
  std::string error;
  EXPECT_FALSE(Shared().Load(ds.dir(), "", "", &error));
  EXPECT_FALSE(Shared().Loaded());
  // A failed load leaves nothing open, neither the area list that had loaded nor the
  // configuration.
  EXPECT_FALSE(Shared().Lists().List(ListKind::kAreas).IsLoaded());
  EXPECT_FALSE(Shared().Config().ConfigOpen());
  ::rename((ds / "SYS/FILEDIR.OLD").c_str(), (ds / "SYS/FILEDIR.KZ2").c_str());
  EXPECT_TRUE(Load(ds));
  // Later loads keep what the first one loaded.
  EXPECT_TRUE(Shared().Load("/nowhere", ds / "WEBKZ.SUB", ""));
  EXPECT_EQ(Shared().Lists().List(ListKind::kAreas).Count(), 4);
}
