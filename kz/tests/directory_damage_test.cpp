// kzgen's damage to directories: walks of the tree, the date list and the
// description chains stay bounded; NewFile and KillFile end with one error
// and no write where their walk meets damage, and otherwise remove exactly
// the record the tree names.
#include <gtest/gtest.h>

#include <array>

#include "kz/directory.h"
#include "kz/msg_buffer.h"
#include "kz/tree.h"
#include "kzcheck/kzcheck.h"
#include "support/area_fixture.h"

using namespace lark::kz;
using kz_test::DataSet;
using kz_test::ReadBytes;

namespace {

using Rec = std::array<uint8_t, kDirRecordSize>;

// Builds a record with only the name and the three date bytes (year, month, day) set; every link
// and count stays zero, so NewFile gets no description link or tree link from it.
Rec FileRec(const std::string& name, uint8_t y, uint8_t m, uint8_t d) {
  Rec r{};
  ByteView v(r);
  v.SetPStr(dirrec::kName, dirrec::kNameField, name);
  v.SetU8(dirrec::kDate, y);
  v.SetU8(dirrec::kDate + 1, m);
  v.SetU8(dirrec::kDate + 2, d);
  return r;
}

// Open asks for descriptions, so NAME.EDF is open and a stray description write would show up when
// Files compares the bytes.
class DirectoryDamageTest : public kz_test::AreaTest {
 protected:
  Handle* Open(const std::string& dir) {
    Handle* h = NewHandle();
    EXPECT_TRUE(OpenDirByName(*h, dir, true)) << dir;
    return h;
  }
  // Files holds the whole of NAME.KZ2 and NAME.EDF, and the defaulted == compares them byte for
  // byte, which is how the tests prove that nothing was written.
  struct Files {
    std::vector<uint8_t> kz2, edf;
    bool operator==(const Files&) const = default;
  };
  static Files Both(const DataSet& ds) {
    return {ReadBytes(ds / "DIRS/UPLOADS.KZ2"), ReadBytes(ds / "DIRS/UPLOADS.EDF")};
  }
  // Record numbers on the date list from the head, at most 20.
  static std::vector<int32_t> ListOf(const DataSet& ds) {
    auto f = ReadBytes(ds / "DIRS/UPLOADS.KZ2");
    ConstByteView v(f);
    std::vector<int32_t> out;
    // Record n starts at 268 + (n-1)*256, past 12 leading bytes and the 256-byte header, and its
    // next link is read at offset 13 in it, so record 3's link is at 793; the head comes from file
    // offset 16, and the cap of 20 stops a looping list.
    for (int32_t n = v.I32(16); n != 0 && out.size() < 20; n = v.I32(268 + static_cast<std::size_t>(n - 1) * 256 + 13))
      out.push_back(n);
    return out;
  }
};

}  // namespace

// Points BETA.TXT's next date-list link at `to`.
void SetBetaNext(const DataSet& ds, int32_t to) {
  // Looks BETA.TXT's record number up in the manifest; ASSERT_NE in this void helper returns from
  // the helper only, so the caller goes on with the file unchanged.
  int32_t beta = 0;
  for (const auto& f : ds.manifest()["directories"]["UPLOADS"]["files"])
    if (f["name"] == "BETA.TXT") beta = f["record"].get<int32_t>();
  ASSERT_NE(beta, 0);
  auto kz2 = ReadBytes(ds / "DIRS/UPLOADS.KZ2");
  ByteView(kz2).SetI32(268 + static_cast<std::size_t>(beta - 1) * 256 + kNodeNext, to);
  kz_test::WriteBytes(ds / "DIRS/UPLOADS.KZ2", kz2);
}

TEST_F(DirectoryDamageTest, DamagedWalksEndNewFileAndKillFileWithOneErrorAndNoWrite) {
  struct Case {
    const char* damage;  // kzgen's, or nullptr
    const char* what;
    bool kill;
    const char* name;
    int32_t betaNext = 0;  // without kzgen damage: BETA.TXT's next link
  } cases[] = {
      {"dir-list-loop", "a new file dated before every listed one", false, "OLD.ZIP"},
      {"dir-list-loop", "a file the loop cuts off from the head", true, "DELTA.ARC"},
      {"dir-list-loop", "the file whose next link closes the loop", true, "BETA.TXT"},
      {"dir-tree-cycle", "a new name whose search runs into the cycle", false, "ZZZ.ZIP"},
      {"dir-tree-cycle", "a name whose search runs into the cycle", true, "ZZZ.ZIP"},
      {nullptr, "a file whose next link lies outside the file", true, "BETA.TXT", 999},
      {nullptr, "a file whose next link names a free record", true, "BETA.TXT", 3},
  };
  // Each case gets a fresh data set: either kzgen's damage, or BETA.TXT's next link set to 999
  // (past the end of NAME.KZ2) or to 3 (a free record).
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.damage ? c.damage : "") + ": " + c.what);
    DataSet ds({}, c.damage ? std::set<std::string>{c.damage} : std::set<std::string>{});
    // The link is rewritten before Load, so the loaded state already sees the damaged file.
    if (c.betaNext != 0) SetBetaNext(ds, c.betaNext);
    Load(ds);
    Handle* h = Open("UPLOADS");
    Files before = Both(ds);
    const int32_t errors = h->ErrorCount();
    KzMsgBuffer desc;
    ClearMsg(desc);
    // A description is handed in so that any write to NAME.EDF would change its bytes.
    AddLine(desc, "A description that must not be written.");
    if (c.kill)
      KillFile(*h, c.name, true);
    else
      NewFile(*h, FileRec(c.name, 90, 1, 1), &desc);
    DisposeMsg(desc);
    // Exactly one error is counted, whether the walk hits a loop, a cycle, an out-of-range link or
    // a free record.
    EXPECT_EQ(h->ErrorCount(), errors + 1);
    EXPECT_TRUE(Both(ds) == before) << "NAME.KZ2 and NAME.EDF byte for byte as they were";
    Restart();
  }
}

// dir-list-skip leaves BETA.TXT in the tree but off the date list: KillFile takes it out of the
// tree and marks its first byte free, yet has nothing to unlink from the list, and counts no
// error.
TEST_F(DirectoryDamageTest, AListThatSkipsARecordIsLeftAloneWhenThatRecordIsKilled) {
  DataSet ds({}, {"dir-list-skip"});
  Load(ds);
  Handle* h = Open("UPLOADS");
  const int32_t beta = ds.manifest()["directories"]["UPLOADS"]["damage"]["dir-list-skip"]["record"].get<int32_t>();
  std::vector<int32_t> list = ListOf(ds);
  KillFile(*h, "BETA.TXT", false);
  Rec r;
  EXPECT_EQ(Dsearch(*h, "BETA.TXT", r), 0) << "out of the tree";
  auto f = ReadBytes(ds / "DIRS/UPLOADS.KZ2");
  EXPECT_EQ(f[268 + static_cast<std::size_t>(beta - 1) * 256], kFreeMark) << "and freed";
  EXPECT_EQ(ListOf(ds), list) << "the list stays as it was";
  EXPECT_EQ(ConstByteView(DirHeaderPtr(*h), 12).I32(8), 7);
  EXPECT_EQ(h->ErrorCount(), 0);
  EXPECT_TRUE(kzcheck::CheckDataSet(ds.dir(), {}, "UPLOADS").empty()) << "the list skipped only BETA.TXT";
}

// dir-dup-name puts a second ALPHA.ZIP record (dup) on the date list beside the one the tree names
// (inTree); the kill must unlink and free inTree only, leaving dup's first byte at 0 and its place
// in the list.
TEST_F(DirectoryDamageTest, KillFileUnlinksTheRecordTheTreeNamesNotAnotherOfTheSameName) {
  DataSet ds({}, {"dir-dup-name"});
  Load(ds);
  Handle* h = Open("UPLOADS");
  const auto& info = ds.manifest()["directories"]["UPLOADS"]["damage"]["dir-dup-name"];
  const int32_t dup = info["record"].get<int32_t>(), inTree = info["tree_record"].get<int32_t>();
  std::vector<int32_t> list = ListOf(ds);
  ASSERT_NE(std::find(list.begin(), list.end(), dup), list.end());
  KillFile(*h, "ALPHA.ZIP", false);
  std::vector<int32_t> expected;
  for (int32_t n : list)
    if (n != inTree) expected.push_back(n);
  EXPECT_EQ(ListOf(ds), expected) << "the other record keeps its place";
  auto f = ReadBytes(ds / "DIRS/UPLOADS.KZ2");
  EXPECT_EQ(f[268 + static_cast<std::size_t>(inTree - 1) * 256], kFreeMark);
  EXPECT_EQ(f[268 + static_cast<std::size_t>(dup - 1) * 256], 0);
  EXPECT_EQ(h->ErrorCount(), 0);
}

// For both kinds of description damage, reading stops at 10 lines or fewer, a search that cannot
// match ends false, and KillFile still ends with the name out of the tree.
TEST_F(DirectoryDamageTest, DamagedDescriptionsAreReadBoundedAndFreedBounded) {
  for (const char* damage : {"dir-desc-loop", "dir-desc-range"}) {
    SCOPED_TRACE(damage);
    DataSet ds({}, {damage});
    Load(ds);
    Handle* h = Open("UPLOADS");
    for (const char* name : {"ALPHA.ZIP", "BETA.TXT"}) {
      Rec r;
      ASSERT_NE(Dsearch(*h, name, r), 0);
      KzMsgBuffer msg;
      ClearMsg(msg);
      GetDescription(*h, ConstByteView(r).I32(dirrec::kDescription), msg);
      EXPECT_LE(msg.count, 10) << name;
      DisposeMsg(msg);
      EXPECT_FALSE(SearchDescription(*h, r, "NOT THERE"));
      KillFile(*h, name, false);
      EXPECT_EQ(Dsearch(*h, name, r), 0);
    }
    Restart();
  }
}
