// RepairLibrary: every directory damage option repaired into a directory
// that kzcheck (lenient) accepts; names that are not plain and duplicated
// names dropped; description chains cut; the tree and date list rebuilt;
// another format, a node's lock and another handle's open refused with
// nothing changed; progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "kz/directory.h"
#include "kz/maintenance.h"
#include "kz/text_units.h"
#include "kz/tree.h"
#include "kzcheck/kzcheck.h"
#include "support/area_fixture.h"
#include "support/peer.h"
#include "support/posting.h"
#include "support/repair.h"

using namespace lark::kz;
using kz_test::DataSet;
using kz_test::ProgressLog;

namespace {

using Rec = std::array<uint8_t, kDirRecordSize>;
using TextBytes = std::array<uint8_t, kDescRecordSize>;

class RepairLibraryTest : public kz_test::AreaTest {
 protected:
  // Loads the data set into the fixture and opens the named directory on a new handle; a failed
  // open is only recorded as a test failure, and the handle is returned either way.
  Handle* Opened(const DataSet& ds, const std::string& dir) {
    Load(ds);
    Handle* h = NewHandle();
    EXPECT_TRUE(OpenDirByName(*h, dir, true)) << dir;
    return h;
  }
  // Runs kzcheck in lenient mode on one directory and puts each problem it reports on its own
  // line, so an empty result means kzcheck found nothing.
  static std::string Check(const DataSet& ds, const std::string& dir) {
    kzcheck::Options o;
    o.lenient = true;
    std::string out;
    for (const auto& p : kzcheck::CheckDataSet(ds.dir(), o, dir)) out += kzcheck::Format(p) + "\n";
    return out;
  }
  // The names on the date list from the head (at most 50).
  static std::vector<std::string> DateList(Handle& h) {
    CallScope scope(h);
    TreeHeader t;
    EXPECT_TRUE(h.Dir().kz2.ReadTreeHeader(t));
    std::vector<std::string> out;
    Rec r;
    // Follows the next links from the list head and stops at a zero link, at a failed read or
    // after 50 names, so a list that loops still ends here.
    for (int32_t n = t.listHead; n != 0 && out.size() < 50; n = ConstByteView(r).I32(kNodeNext)) {
      if (!h.Dir().kz2.Read(n, r)) break;
      out.emplace_back(ConstByteView(r).PStr(dirrec::kName, dirrec::kNameField));
    }
    return out;
  }
};

// The first entry is empty and runs the data set with no damage; each other entry runs the data
// set with that one damage option.
const char* const kDirDamage[] = {"",           "dir-tree-cycle", "dir-list-skip",  "dir-list-loop",
                                  "dir-dup-name", "dir-desc-loop", "dir-desc-range", "dir-lower-name"};

}  // namespace

TEST_F(RepairLibraryTest, EveryDamageIsRepairedIntoADirectoryKzcheckAccepts) {
  for (const char* damage : kDirDamage) {
    SCOPED_TRACE(damage);
    // An empty damage name gives an empty damage set, so the undamaged directory is repaired as
    // well.
    DataSet ds({}, *damage ? std::set<std::string>{damage} : std::set<std::string>{});
    Handle* h = Opened(ds, "UPLOADS");
    EXPECT_TRUE(RepairLibrary(*h, nullptr));
    // Both the directory file and its descriptions file must be open again once the repair ends.
    EXPECT_TRUE(h->Dir().kz2.IsOpen() && h->Dir().edf.IsOpen()) << "reopened with descriptions";
    EXPECT_EQ(DirName(*h), "UPLOADS");
    EXPECT_EQ(Check(ds, "UPLOADS"), "");
    // The plain names of the manifest are all found; the others are gone.
    Rec r;
    for (const auto& f : ds.manifest()["directories"]["UPLOADS"]["files"]) {
      std::string name = f["name"].get<std::string>();
      // notes.txt is never a plain name; with dir-lower-name, DELTA.ARC is the renamed entry, so
      // it is expected to be dropped too.
      bool plain = name != "notes.txt" && !(std::string(damage) == "dir-lower-name" && name == "DELTA.ARC");
      EXPECT_EQ(Dsearch(*h, name, r) != 0, plain) << name;
    }
    EXPECT_EQ(Dsearch(*h, "notes.txt", r), 0);
    EXPECT_EQ(Dsearch(*h, "delta.arc", r), 0);
    // The date list holds exactly the names of the tree, newest first.
    std::vector<std::string> list = DateList(*h);
    // The date list must be exactly as long as the header's file count, and every name on it must
    // be found in the tree.
    EXPECT_EQ(static_cast<int32_t>(list.size()), ConstByteView(DirHeaderPtr(*h), kDirHeaderBytes).I32(dirhdr::kFileCount));
    for (const std::string& name : list) EXPECT_NE(Dsearch(*h, name, r), 0) << name;
    // Restart clears the fixture's state so the next damage option starts from a freshly loaded
    // data set.
    Restart();
  }
}

TEST_F(RepairLibraryTest, TheCasesOfEachDamageHold) {
  {
    SCOPED_TRACE("of a duplicated name the lower record stays");
    DataSet ds({}, {"dir-dup-name"});
    Handle* h = Opened(ds, "UPLOADS");
    const auto& d = ds.manifest()["directories"]["UPLOADS"]["damage"]["dir-dup-name"];
    ASSERT_TRUE(RepairLibrary(*h, nullptr));
    Rec r;
    // Dsearch answers the record number it found, which must be the tree's record named in the
    // manifest; the other copy is expected to be freed.
    EXPECT_EQ(Dsearch(*h, "ALPHA.ZIP", r), d["tree_record"].get<int32_t>());
    ReadDir(*h, r, d["record"].get<int32_t>());
    EXPECT_EQ(r[0], kFreeMark);
    std::vector<std::string> list = DateList(*h);
    EXPECT_EQ(std::count(list.begin(), list.end(), "ALPHA.ZIP"), 1);
    Restart();
  }
  {
    SCOPED_TRACE("the description loop is cut at the link that closes it");
    DataSet ds({}, {"dir-desc-loop"});
    Handle* h = Opened(ds, "UPLOADS");
    auto chain = ds.manifest()["directories"]["UPLOADS"]["damage"]["dir-desc-loop"]["chain"].get<std::vector<int32_t>>();
    ASSERT_TRUE(RepairLibrary(*h, nullptr));
    for (std::size_t i = 0; i < chain.size(); ++i) {
      TextBytes t = kz_test::ReadRecord<kDescRecordSize>(*h, h->Dir().edf, chain[i]);
      // Each link of the recorded chain must point to the next record of the chain, and the last
      // link must be 0, so the loop is cut where it closed.
      EXPECT_EQ(ConstByteView(t).I32(textblock::kNext), i + 1 < chain.size() ? chain[i + 1] : 0);
    }
    Restart();
  }
  {
    SCOPED_TRACE("a description head beyond NAME.EDF becomes 0");
    DataSet ds({}, {"dir-desc-range"});
    Handle* h = Opened(ds, "UPLOADS");
    ASSERT_TRUE(RepairLibrary(*h, nullptr));
    Rec r;
    ASSERT_NE(Dsearch(*h, "BETA.TXT", r), 0);
    EXPECT_EQ(ConstByteView(r).I32(dirrec::kDescription), 0);
    Restart();
  }
  {
    SCOPED_TRACE("the tree with a cycle is rebuilt, and a new file enters it");
    DataSet ds({}, {"dir-tree-cycle"});
    Handle* h = Opened(ds, "UPLOADS");
    ASSERT_TRUE(RepairLibrary(*h, nullptr));
    Rec r{};
    ByteView v(r);
    // A new record with only a name and date is inserted after the rebuild; it must be found in
    // the tree and must head the date list, so both structures still accept inserts.
    v.SetPStr(dirrec::kName, dirrec::kNameField, "ZZZ.ZIP");
    v.SetU8(dirrec::kDate, 124);
    v.SetU8(dirrec::kDate + 1, 5);
    v.SetU8(dirrec::kDate + 2, 5);
    NewFile(*h, r, nullptr);
    Rec found;
    EXPECT_NE(Dsearch(*h, "ZZZ.ZIP", found), 0);
    EXPECT_EQ(DateList(*h).front(), "ZZZ.ZIP");
    EXPECT_EQ(Check(ds, "UPLOADS"), "");
    Restart();
  }
}

TEST_F(RepairLibraryTest, TheDateListFollowsTheQuicksortOfTheKeptRecords) {
  DataSet ds;
  Handle* h = Opened(ds, "UPLOADS");
  // The kept records in record order, sorted by date as the rebuild sorts
  // them; the list runs from the last to the first.
  std::vector<int32_t> kept;
  // The records are indexed by record number, so every record number in the manifest must be below
  // 64.
  std::vector<Rec> recs(64);
  for (const auto& f : ds.manifest()["directories"]["UPLOADS"]["files"]) {
    if (f["name"] == "notes.txt") continue;
    int32_t n = f["record"].get<int32_t>();
    kept.push_back(n);
    ReadDir(*h, recs[static_cast<std::size_t>(n)], n);
  }
  // The numbers are put into record order before the quicksort, so the expected order comes from
  // the same starting order the rebuild uses.
  std::sort(kept.begin(), kept.end());
  const NodeCompare byDate = DateKeyCompare(dirrec::kDate);
  QuickSort(std::span<int32_t>(kept), [&](int32_t a, int32_t b) {
    return byDate(ConstByteView(recs[static_cast<std::size_t>(a)]), ConstByteView(recs[static_cast<std::size_t>(b)])) + 1;
  });
  std::vector<std::string> expected;
  // The sorted order is read backwards, because the list runs from the last sorted record to the
  // first.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it)
    expected.emplace_back(ConstByteView(recs[static_cast<std::size_t>(*it)]).PStr(dirrec::kName, dirrec::kNameField));
  ASSERT_TRUE(RepairLibrary(*h, nullptr));
  EXPECT_EQ(DateList(*h), expected);
}

TEST_F(RepairLibraryTest, ProgressGivesTheStepsInOrderWithinZeroToHundred) {
  DataSet ds({}, {"dir-desc-loop"});
  Handle* h = Opened(ds, "UPLOADS");
  ProgressLog log;
  ASSERT_TRUE(RepairLibrary(*h, &ProgressLog::Record));
  // The step names must match the library repair's steps in order; the log must also check as well
  // formed for UPLOADS.
  EXPECT_EQ(log.Steps(), kz_test::LibraryRepairSteps());
  log.ExpectWellFormed("UPLOADS");
}

TEST_F(RepairLibraryTest, AnotherFormatIsRefusedWithEveryByteUnchanged) {
  DataSet ds;
  Handle* h = Opened(ds, "UPLOADS");
  // Another node rewrote the header: record size 128.
  kz_test::PatchBytes(ds / "DIRS/UPLOADS.KZ2", 2, {128, 0});
  auto before = kz_test::TakeSnapshot(ds.dir());
  EXPECT_FALSE(RepairLibrary(*h, nullptr));
  EXPECT_EQ(kz_test::TakeSnapshot(ds.dir()), before);
  // The directory stays closed, because reopening it after the refusal rejects the changed format
  // as well.
  EXPECT_FALSE(h->Dir().kz2.IsOpen()) << "the shared reopen refuses the format too";
}

// The bool parameter is passed to the peer and chooses which of the two lock styles it holds, as
// the instantiation's name gives.
class RepairLibraryLockTest : public RepairLibraryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RepairLibraryLockTest, AFileHeldByANodeRefusesTheRepairAndChangesNothing) {
  DataSet ds({}, {"dir-desc-loop"});
  Handle* h = Opened(ds, "UPLOADS");
  auto before = kz_test::TakeSnapshot(ds.dir());
  {
    // While the peer holds its lock on the descriptions file, the repair must fail, leave every
    // byte unchanged and leave the handle open in shared mode.
    kz_test::Peer peer(ds / "DIRS/UPLOADS.EDF", GetParam());
    ASSERT_EQ(peer.Line(), "locked");
    EXPECT_FALSE(RepairLibrary(*h, nullptr));
    EXPECT_EQ(kz_test::TakeSnapshot(ds.dir()), before);
    EXPECT_TRUE(h->Dir().kz2.IsOpen() && h->Dir().edf.IsOpen());
    EXPECT_FALSE(h->Dir().kz2.IsExclusive()) << "reopened shared";
  }
  Handle* other = NewHandle();
  ASSERT_TRUE(OpenDirByName(*other, "UPLOADS", false));
  // A second handle in this same process that has the directory open is enough to refuse the
  // repair.
  EXPECT_FALSE(RepairLibrary(*h, nullptr)) << "another handle has UPLOADS.KZ2 open";
  EXPECT_EQ(kz_test::TakeSnapshot(ds.dir()), before);
  CloseDir(*other);
  {
    // A board node between calls: the file open, no lock held.
    kz_test::Peer node({"open", ds / "DIRS/UPLOADS.KZ2"});
    ASSERT_EQ(node.Line(), "opened");
    EXPECT_FALSE(RepairLibrary(*h, nullptr)) << "another process has UPLOADS.KZ2 open";
    EXPECT_EQ(kz_test::TakeSnapshot(ds.dir()), before);
    EXPECT_EQ(node.Release(), "closed");
  }
  // Once the peers and the other handle are gone, the same repair succeeds, so each refusal above
  // came only from the holder in place at that moment.
  EXPECT_TRUE(RepairLibrary(*h, nullptr));
}

INSTANTIATE_TEST_SUITE_P(OfdAndClassic, RepairLibraryLockTest, ::testing::Bool());

TEST_F(RepairLibraryTest, AHandleWithoutADirectoryIsRefused) {
  DataSet ds;
  Load(ds);
  // A new handle that never opened a directory must be refused, and the data set must stay byte
  // for byte the same.
  Handle* h = NewHandle();
  auto before = kz_test::TakeSnapshot(ds.dir());
  EXPECT_FALSE(RepairLibrary(*h, nullptr));
  EXPECT_EQ(kz_test::TakeSnapshot(ds.dir()), before);
}
