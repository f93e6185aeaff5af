// AddSubboard, AddDirectory, DeleteSubboard and DeleteDirectory: new files
// in their formats, listing in name order, a post at once, existing files
// kept, names and paths that do not fit refused with nothing created, and
// entries removed with or without their files, never while another handle
// or process has them open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <string>

#include "kz/directory.h"
#include "kz/engine_lock.h"
#include "kz/maintenance.h"
#include "kz/message_area.h"
#include "kz/posting.h"
#include "kz/shared_state.h"
#include "kzcheck/kzcheck.h"
#include "support/area_fixture.h"
#include "support/peer.h"
#include "support/posting.h"

using namespace lark::kz;
using kz_test::MTime;
using kz_test::Buffer;
using kz_test::DataSet;
using kz_test::ReadBytes;
using kz_test::TakeSnapshot;

namespace {

using SubtypeBytes = std::array<uint8_t, kSubtypeSize>;
using DirHeaderBytes = std::array<uint8_t, kDirHeaderBytes>;

// The counter fields get non-zero values so the tests can show that AddSubboard stores zeros in
// their place.
SubtypeBytes NewSubtype(const std::string& title) {
  SubtypeBytes s{};
  ByteView v(s);
  v.SetU16(subtype::kWord0, 0x0104);
  v.SetI32(subtype::kValue2, 4242);
  v.SetPStr(subtype::kTitle, subtype::kTitleField, title);
  v.SetI32(subtype::kMaximum, 100);
  // Counters a new area never takes over.
  v.SetI32(subtype::kCount, 9);
  v.SetI32(subtype::kHighest, 77);
  v.SetI32(subtype::kFirst, 3);
  v.SetI32(subtype::kLast, 77);
  v.SetI32(subtype::kLastRecord, 5);
  return s;
}

// Root and file count are non-zero so a test can show that AddDirectory starts the tree empty. The
// files path is passed without a trailing backslash, and the list record later shows one added.
DirHeaderBytes NewDirHeader(const std::string& title, const std::string& files) {
  DirHeaderBytes d{};
  ByteView v(d);
  v.SetI32(dirhdr::kRoot, 7);  // a tree header a new directory never takes over
  v.SetI32(dirhdr::kFileCount, 3);
  v.SetU8(dirhdr::kByte12, 5);
  v.SetI32(dirhdr::kValue13, 3003);
  v.SetPStr(dirhdr::kTitle, dirhdr::kTitleField, title);
  v.SetPStr(dirhdr::kFilesPath, dirhdr::kFilesPathField, files);
  return d;
}

// Holds the header fields every record file starts with, read by FormatOf: a u16 record size at
// offset 2, an i32 data start at 4 and an i32 free-list head at 8.
struct Format {
  uint16_t recordSize;
  int32_t dataStart;
  int32_t freeHead;
  int64_t records;
};

Format FormatOf(const std::string& path) {
  auto b = ReadBytes(path);
  EXPECT_GE(b.size(), 12u) << path;
  // A file shorter than 12 bytes fails the expectation and yields an all-zero Format rather than a
  // read past its end.
  if (b.size() < 12) return {};
  ConstByteView v(b);
  Format f{v.U16(2), v.I32(4), v.I32(8), 0};
  // A record size of 0 leaves records at 0 instead of dividing by zero.
  if (f.recordSize > 0) f.records = (static_cast<int64_t>(b.size()) - f.dataStart) / f.recordSize;
  return f;
}

// Loaded loads the data set into the shared state before making the handle, since the handle's
// calls work on that state.
class MaintenanceTest : public kz_test::AreaTest {
 protected:
  Handle* Loaded(const DataSet& ds) {
    Load(ds);
    return NewHandle();
  }
  // Reading the shared list needs the engine lock. FindIndex answers 0 for a name not listed, and
  // the tests use 0 to mean absent.
  static int32_t RamIndex(ListKind k, const std::string& name) {
    EngineLock lock;
    return Shared().Lists().List(k).FindIndex(name);
  }
  // kzcheck reports one problem per line, so an empty string means the whole data set checked
  // clean.
  static std::string CheckAll(const DataSet& ds) {
    std::string out;
    for (const auto& p : kzcheck::CheckDataSet(ds.dir(), {})) out += kzcheck::Format(p) + "\n";
    return out;
  }
};

}  // namespace

TEST_F(MaintenanceTest, AddSubboardCreatesTheFilesListsTheAreaAndTakesAPostAtOnce) {
  DataSet ds;
  Handle* h = Loaded(ds);
  // The path is given without a trailing backslash. The list record below stores it with one.
  ASSERT_TRUE(AddSubboard(*h, "NEWAREA", NewSubtype("Brand new"), "K:\\MSGS"));
  // All three files start with 16 free records, with the free list starting at record 1. The .MBR
  // uses 128-byte records and the other two use 256-byte records.
  const std::pair<const char*, Format> expected[] = {{"MSGS/NEWAREA.HDR", {256, 8332, 1, 16}},
                                                     {"MSGS/NEWAREA.MSG", {256, 140, 1, 16}},
                                                     {"MSGS/NEWAREA.MBR", {128, 141, 1, 16}}};
  for (const auto& [file, f] : expected) {
    Format got = FormatOf(ds / file);
    EXPECT_EQ(got.recordSize, f.recordSize) << file;
    EXPECT_EQ(got.dataStart, f.dataStart) << file;
    EXPECT_EQ(got.freeHead, f.freeHead) << file;
    EXPECT_EQ(got.records, f.records) << file;
  }
  // The counters start at 0; the rest is the caller's.
  ConstByteView s = h->Subtype();
  // NewSubtype set these to non-zero values, so zeros here show that the counters were reset while
  // the title was kept.
  for (std::size_t at : {subtype::kCount, subtype::kHighest, subtype::kFirst, subtype::kLast, subtype::kLastRecord})
    EXPECT_EQ(s.I32(at), 0) << at;
  EXPECT_EQ(s.PStr(subtype::kTitle, subtype::kTitleField), "Brand new");
  auto hdr = ReadBytes(ds / "MSGS/NEWAREA.HDR");
  // The stored subtype is read at offset 12 of the .HDR, past the file fields that FormatOf reads.
  EXPECT_EQ(ConstByteView(hdr).I32(12 + subtype::kCount), 0) << "stored as 0 too";
  // Listed in name order (after MAIL), found by the RAM look-up.
  int32_t index = RamIndex(ListKind::kAreas, "NEWAREA");
  ASSERT_NE(index, 0);
  {
    EngineLock lock;
    AreaList& list = Shared().Lists().List(ListKind::kAreas);
    // The entry just before the new one is MAIL, which shows the insert kept the list in name
    // order.
    EXPECT_EQ(list.Entry(index - 1)->name, "MAIL");
    ListRecord rec;
    ASSERT_TRUE(Shared().Lists().GetListRecord(ListKind::kAreas, index, rec));
    ConstByteView v(rec);
    EXPECT_EQ(v.PStr(listrec::kDataPath, listrec::kDataPathField), "K:\\MSGS\\");
    EXPECT_EQ(v.PStr(listrec::kTitle, listrec::kTitleField), "Brand new");
    EXPECT_EQ(v.I32(listrec::kValue110), 4242);
  }
  EXPECT_EQ(h->AreaName(), "NEWAREA");
  Buffer text({"The first message."});
  kz_test::HeaderBytes hb = kz_test::NewHeader("SYSOP", "ALL", "Hello");
  // With the counters at 0, the first post into the new area gets number 1.
  EXPECT_NE(MsgPost(*h, text.msg, hb, 0, true, true, 0), 0);
  EXPECT_EQ(kz_test::Field(hb, msghdr::kNumber), 1);
  EXPECT_EQ(CheckAll(ds), "");
  // The list changed: the unload leaves SUBBOARD.SQX's time alone.
  int64_t stamp = MTime(ds / "SYS/SUBBOARD.SQX");
  Restart();
  EXPECT_EQ(MTime(ds / "SYS/SUBBOARD.SQX"), stamp);
}

// After every refused case the snapshot of the data set must be unchanged, so a refusal may not
// leave a partial file behind.
TEST_F(MaintenanceTest, AddSubboardRefusesWhatDoesNotFitAndCreatesNothing) {
  DataSet ds;
  Handle* h = Loaded(ds);
  auto before = TakeSnapshot(ds.dir());
  const std::string path41 = "K:\\MSGS\\" + std::string(32, 'P');  // 40 + "\" = 41
  struct Case {
    std::string name, path;
  } cases[] = {{"GENERAL", "K:\\MSGS\\"}, {"A\\B", "K:\\MSGS\\"}, {"..", "K:\\MSGS\\"}, {"", "K:\\MSGS\\"},
               {"NINECHARS", "K:\\MSGS\\"}, {"LONGPATH", path41}, {"DOTDOT", "K:\\MSGS\\..\\MSGS\\"},
               {"NODRIVE", "Q:\\MSGS\\"}, {"NOFOLDER", "K:\\NOSUCH\\"}};
  for (const Case& c : cases) {
    EXPECT_FALSE(AddSubboard(*h, c.name, NewSubtype("x"), c.path)) << c.name;
    EXPECT_EQ(TakeSnapshot(ds.dir()), before) << c.name;
  }
  // The nine-character name was not cut to eight and added under that shorter name.
  EXPECT_EQ(RamIndex(ListKind::kAreas, "NINECHAR"), 0);
}

// OLDAREA's .HDR is a copy of GENERAL's. AddSubboard takes it over byte for byte, and both the
// handle and the list show the stored title instead of the one passed in.
TEST_F(MaintenanceTest, AddSubboardKeepsAnExistingHeaderAndRefusesAWrongFormat) {
  DataSet ds;
  Handle* h = Loaded(ds);
  // An area whose files exist but which is not listed.
  std::filesystem::copy_file(ds / "MSGS/GENERAL.HDR", ds / "MSGS/OLDAREA.HDR");
  auto stored = ReadBytes(ds / "MSGS/OLDAREA.HDR");
  ASSERT_TRUE(AddSubboard(*h, "OLDAREA", NewSubtype("Ignored"), "K:\\MSGS\\"));
  EXPECT_EQ(ReadBytes(ds / "MSGS/OLDAREA.HDR"), stored);
  EXPECT_EQ(h->Subtype().PStr(subtype::kTitle, subtype::kTitleField), "General discussion");
  EXPECT_NE(RamIndex(ListKind::kAreas, "OLDAREA"), 0);
  {
    EngineLock lock;
    ListRecord rec;
    ASSERT_NE(Shared().Lists().FindListRecord(ListKind::kAreas, "OLDAREA", rec), 0);
    EXPECT_EQ(ConstByteView(rec).PStr(listrec::kTitle, listrec::kTitleField), "General discussion");
  }

  // A .MSG in another format: refused, left as it is, nothing else created.
  std::vector<uint8_t> bad = ReadBytes(ds / "MSGS/GENERAL.MSG");
  // Writes 128 into the record-size field at offset 2, so the .MSG no longer has the 256-byte
  // records the format needs.
  StoreLe16(bad.data() + 2, 128);
  kz_test::WriteBytes(ds / "MSGS/BADAREA.MSG", bad);
  auto before = TakeSnapshot(ds.dir());
  EXPECT_FALSE(AddSubboard(*h, "BADAREA", NewSubtype("x"), "K:\\MSGS\\"));
  EXPECT_EQ(TakeSnapshot(ds.dir()), before);
  EXPECT_EQ(RamIndex(ListKind::kAreas, "BADAREA"), 0);
}

// AddDirectory creates a .KZ2 with 32 free 256-byte records after a 268-byte start, and an empty
// .EDF whose data starts at 140.
TEST_F(MaintenanceTest, AddDirectoryCreatesItsFilesAndNeverRecreatesAnExistingEdf) {
  DataSet ds;
  Handle* h = Loaded(ds);
  ASSERT_TRUE(AddDirectory(*h, "NEWDIR", NewDirHeader("New files", "K:\\FILES\\NEWDIR"), "K:\\DIRS\\"));
  Format kz2 = FormatOf(ds / "DIRS/NEWDIR.KZ2");
  EXPECT_EQ(kz2.recordSize, 256);
  EXPECT_EQ(kz2.dataStart, 268);
  EXPECT_EQ(kz2.records, 32);
  EXPECT_EQ(kz2.freeHead, 1);
  Format edf = FormatOf(ds / "DIRS/NEWDIR.EDF");
  EXPECT_EQ(edf.recordSize, 256);
  EXPECT_EQ(edf.dataStart, 140);
  EXPECT_EQ(edf.records, 0);
  // The handle's directory header shows the tree root and file count set to zero, although
  // NewDirHeader passed 7 and 3.
  ConstByteView d(DirHeaderPtr(*h), kDirHeaderBytes);
  EXPECT_EQ(d.I32(dirhdr::kRoot), 0) << "a new tree starts empty";
  EXPECT_EQ(d.I32(dirhdr::kFileCount), 0);
  EXPECT_EQ(DirName(*h), "NEWDIR") << "the directory stays open";
  EXPECT_NE(RamIndex(ListKind::kDirectories, "NEWDIR"), 0);
  {
    EngineLock lock;
    ListRecord rec;
    ASSERT_NE(Shared().Lists().FindListRecord(ListKind::kDirectories, "NEWDIR", rec), 0);
    // The files path was passed without a trailing backslash and is stored with one.
    EXPECT_EQ(ConstByteView(rec).PStr(listrec::kString114, listrec::kFilesPathField), "K:\\FILES\\NEWDIR\\");
  }
  EXPECT_EQ(CheckAll(ds), "");

  // An existing NAME.EDF (with a description in it) stays byte for byte.
  std::filesystem::copy_file(ds / "DIRS/UPLOADS.EDF", ds / "DIRS/KEEPEDF.EDF");
  auto kept = ReadBytes(ds / "DIRS/KEEPEDF.EDF");
  ASSERT_TRUE(AddDirectory(*h, "KEEPEDF", NewDirHeader("Keeps", "K:\\FILES\\UPLOADS\\"), "K:\\DIRS\\"));
  EXPECT_EQ(ReadBytes(ds / "DIRS/KEEPEDF.EDF"), kept);

  // An existing NAME.KZ2 keeps its header; names and paths that do not fit.
  std::filesystem::copy_file(ds / "DIRS/UPLOADS.KZ2", ds / "DIRS/OLDDIR.KZ2");
  ASSERT_TRUE(AddDirectory(*h, "OLDDIR", NewDirHeader("Ignored", "K:\\X\\"), "K:\\DIRS\\"));
  // The existing .KZ2 copied from UPLOADS keeps its title, "New uploads", instead of the "Ignored"
  // title passed in.
  EXPECT_EQ(ConstByteView(DirHeaderPtr(*h), kDirHeaderBytes).PStr(dirhdr::kTitle, dirhdr::kTitleField), "New uploads");
  auto before = TakeSnapshot(ds.dir());
  // In turn these are refused: a name already listed, a name of nine characters, a name with a
  // slash, a files path too long, and a files path through "..". The snapshot check shows none of
  // them created a file.
  EXPECT_FALSE(AddDirectory(*h, "UPLOADS", NewDirHeader("x", "K:\\X\\"), "K:\\DIRS\\"));
  EXPECT_FALSE(AddDirectory(*h, "NINECHARS", NewDirHeader("x", "K:\\X\\"), "K:\\DIRS\\"));
  EXPECT_FALSE(AddDirectory(*h, "A/B", NewDirHeader("x", "K:\\X\\"), "K:\\DIRS\\"));
  EXPECT_FALSE(AddDirectory(*h, "FILES38", NewDirHeader("x", "K:\\" + std::string(35, 'F')), "K:\\DIRS\\"))
      << "a files path of 38 characters with its \\ is 39";
  EXPECT_FALSE(AddDirectory(*h, "BADFILES", NewDirHeader("x", "K:\\A\\..\\B\\"), "K:\\DIRS\\"));
  EXPECT_EQ(TakeSnapshot(ds.dir()), before);
}

// Without the files flag only the list entry goes. With the flag the .HDR, .MSG and .WMB go too,
// while GENERAL's files, whose names share a prefix, stay.
TEST_F(MaintenanceTest, DeleteRemovesTheEntryAndOnlyOnRequestItsFiles) {
  DataSet ds;
  Handle* h = Loaded(ds);
  ASSERT_TRUE(OpenSub(*h, "LOCAL", true, true, true));
  EXPECT_TRUE(DeleteSubboard(*h, "LOCAL", false));
  EXPECT_EQ(h->AreaName(), "") << "the handle's own area of that name is closed";
  EXPECT_EQ(RamIndex(ListKind::kAreas, "LOCAL"), 0);
  for (const char* f : {"MSGS/LOCAL.HDR", "MSGS/LOCAL.MSG", "MSGS/LOCAL.WMB"})
    EXPECT_TRUE(std::filesystem::exists(ds / f)) << f;
  // The files remain, but the area can no longer be opened once it is unlisted.
  EXPECT_FALSE(OpenSub(*h, "LOCAL", true, true, true));

  EXPECT_TRUE(DeleteSubboard(*h, "GENEALOG", true));
  for (const char* f : {"MSGS/GENEALOG.HDR", "MSGS/GENEALOG.MSG", "MSGS/GENEALOG.WMB"})
    EXPECT_FALSE(std::filesystem::exists(ds / f)) << f;
  EXPECT_TRUE(std::filesystem::exists(ds / "MSGS/GENERAL.HDR"));
  // A second delete fails because the name is no longer in the list, whether or not its files
  // exist.
  EXPECT_FALSE(DeleteSubboard(*h, "GENEALOG", true)) << "no longer listed";
  EXPECT_FALSE(DeleteSubboard(*h, "NOSUCH", true));
  EXPECT_FALSE(DeleteSubboard(*h, "GEN", false)) << "exact names only";

  ASSERT_TRUE(OpenDirByName(*h, "UTILS", true));
  // Deleting a directory with its files removes only the .KZ2 and the .EDF, never the files the
  // directory lists.
  EXPECT_TRUE(DeleteDirectory(*h, "UTILS", true));
  EXPECT_EQ(DirName(*h), "");
  EXPECT_FALSE(std::filesystem::exists(ds / "DIRS/UTILS.KZ2"));
  EXPECT_FALSE(std::filesystem::exists(ds / "DIRS/UTILS.EDF"));
  EXPECT_TRUE(std::filesystem::exists(ds / "FILES/UTILS/EDITOR.ZIP")) << "the files of the directory stay";
  EXPECT_TRUE(DeleteDirectory(*h, "EMPTY", false));
  EXPECT_TRUE(std::filesystem::exists(ds / "DIRS/EMPTY.KZ2"));
  EXPECT_FALSE(DeleteDirectory(*h, "EMPTY", false));
  EXPECT_EQ(RamIndex(ListKind::kDirectories, "EMPTY"), 0);
  EXPECT_EQ(CheckAll(ds), "");

  // A deleted name can be added again.
  ASSERT_TRUE(AddSubboard(*h, "LOCAL", NewSubtype("Again"), "K:\\MSGS\\"));
  EXPECT_NE(RamIndex(ListKind::kAreas, "LOCAL"), 0);
}

// Another handle in this process and, separately, another process each block both kinds of delete,
// with either files flag. Every refusal leaves the data set and the list as they were.
TEST_F(MaintenanceTest, ADeleteIsRefusedWhileAnotherHandleOrProcessHasTheFilesOpen) {
  DataSet ds;
  Handle* h = Loaded(ds);
  Handle* other = NewHandle();
  ASSERT_TRUE(OpenSub(*other, "GENEALOG", true, true, true));
  ASSERT_TRUE(OpenDirByName(*other, "UTILS", true));
  const auto before = TakeSnapshot(ds.dir());
  // Both values of the files flag are refused, so the check is made before the flag is considered.
  for (bool files : {true, false}) {
    EXPECT_FALSE(DeleteSubboard(*h, "GENEALOG", files)) << "another handle has the area open";
    EXPECT_FALSE(DeleteDirectory(*h, "UTILS", files)) << "another handle has the directory open";
  }
  EXPECT_EQ(TakeSnapshot(ds.dir()), before);
  EXPECT_NE(RamIndex(ListKind::kAreas, "GENEALOG"), 0);
  // The other handle keeps its area open through the refused deletes.
  EXPECT_EQ(other->AreaName(), "GENEALOG");
  CloseSub(*other);
  CloseDir(*other);

  {
    // A board node between calls: its files open, no lock held.
    kz_test::Peer node({"open", ds / "MSGS/GENEALOG.MSG", ds / "DIRS/UTILS.EDF"});
    // Waiting for "opened" ensures the files are held open before the deletes are tried.
    ASSERT_EQ(node.Line(), "opened");
    EXPECT_FALSE(DeleteSubboard(*h, "GENEALOG", true));
    EXPECT_FALSE(DeleteDirectory(*h, "UTILS", true));
    EXPECT_EQ(TakeSnapshot(ds.dir()), before);
    EXPECT_EQ(node.Release(), "closed");
  }
  // The caller's own open is no obstacle: the delete closes it.
  ASSERT_TRUE(OpenSub(*h, "GENEALOG", true, true, true));
  EXPECT_TRUE(DeleteSubboard(*h, "GENEALOG", true));
  EXPECT_EQ(h->AreaName(), "");
  EXPECT_FALSE(std::filesystem::exists(ds / "MSGS/GENEALOG.HDR"));
  EXPECT_TRUE(DeleteDirectory(*h, "UTILS", true));
  EXPECT_FALSE(std::filesystem::exists(ds / "DIRS/UTILS.KZ2"));
  EXPECT_EQ(CheckAll(ds), "");
}

namespace {

// Collect is passed as a plain function pointer with no context, so its reports go to this global,
// which is cleared before use.
std::vector<std::pair<std::string, int32_t>> g_reports;
void Collect(const char* text, int32_t percent) { g_reports.emplace_back(text, percent); }

}  // namespace

TEST(MaintenanceProgress, PercentagesStayWithinZeroToHundredOnAnyCounts) {
  struct Case {
    int64_t total, counter;
    int32_t percent;
  } cases[] = {{0, 0, 100},  {-5, 3, 100},          {3, 1, 33},
               {3, 7, 100},  {3, -2, 0},            {INT64_C(3) * INT32_MAX + INT32_MAX, INT32_MAX, 25},
               {1, INT64_MAX, 100}};
  for (const Case& c : cases) {
    Progress p(nullptr, c.total);
    p.SetCounter(c.counter);
    EXPECT_EQ(p.Percent(), c.percent) << c.total << " " << c.counter;
  }
  g_reports.clear();
  Progress p(&Collect, 4);
  p.BeginStep("One");
  // With a total of 4, the fifth and sixth advances stay at 100 and add no reports.
  for (int i = 0; i < 6; ++i) p.Advance();  // 25, 50, 75, 100, then past the total
  // The three calls for step Two add a single entry at 100. So BeginStep does not reset the
  // counter, and the same text and percent are not reported twice.
  p.BeginStep("Two");
  p.Report();
  p.Report();
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"One", 25}, {"One", 50}, {"One", 75}, {"One", 100}, {"Two", 100}};
  EXPECT_EQ(g_reports, expected);
}
