// File directories on a handle: opening with its checks and the RAM entry
// refresh, the directory fields of the public block, reading and writing
// records, exact search, where files live, the download counter, adding
// and removing files with their descriptions, current record counts across
// handles, and ChangeDir.
#include "kz/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>

#include "kz/call_scope.h"
#include "kz/io_state.h"
#include "kz/msg_buffer.h"
#include "kz/shared_state.h"
#include "kz/tree.h"
#include "kzcheck/kzcheck.h"
#include "kzgen/packer.h"
#include "support/area_fixture.h"
#include "support/posting.h"

using namespace lark::kz;
using kz_test::Buffer;
using kz_test::MTime;
using kz_test::DataSet;
using kz_test::ReadBytes;
using kz_test::TakeSnapshot;
using kz_test::WriteBytes;

namespace {

using Rec = std::array<uint8_t, kDirRecordSize>;

// A caller's record for NewFile.
Rec FileRec(const std::string& name, const std::string& shortDesc, uint8_t y, uint8_t m, uint8_t d) {
  // Like the damage tests' builder but with a short description; links, size, downloads and the
  // missing flag start at zero.
  Rec r{};
  ByteView v(r);
  v.SetPStr(dirrec::kName, dirrec::kNameField, name);
  v.SetPStr(dirrec::kShortDesc, dirrec::kShortDescField, shortDesc);
  v.SetU8(dirrec::kDate, y);
  v.SetU8(dirrec::kDate + 1, m);
  v.SetU8(dirrec::kDate + 2, d);
  return r;
}

// Reads the name as a Pascal string bounded by the name field.
std::string NameOf(const Rec& r) { return std::string(ConstByteView(r).PStr(dirrec::kName, dirrec::kNameField)); }

}  // namespace

class DirectoryTest : public kz_test::AreaTest {
 protected:
  // Opens a new handle; a failed open is reported but the handle is still returned, so the test
  // goes on and fails on later checks.
  Handle* Open(const std::string& dir, bool descriptions = true) {
    Handle* h = NewHandle();
    EXPECT_TRUE(OpenDirByName(*h, dir, descriptions)) << dir;
    return h;
  }
  // A view of the header copy the handle keeps, which NewFile, KillFile and ChangeDir are checked
  // to keep in step with the file.
  static ConstByteView Header(Handle& h) { return ConstByteView(DirHeaderPtr(h), kDirHeaderBytes); }
  // Finds a file's manifest entry by name; on a miss it adds a failure and returns a static null
  // json, so the caller gets null rather than a dangling reference.
  static const nlohmann::json& File(const DataSet& ds, const std::string& dir, const std::string& name) {
    for (const auto& f : ds.manifest()["directories"][dir]["files"])
      if (f["name"] == name) return f;
    static const nlohmann::json none;
    ADD_FAILURE() << "no file " << name << " in " << dir;
    return none;
  }
  // The names on the date list, walked from the head by the file's links.
  static std::vector<std::string> DateList(Handle& h) {
    std::vector<std::string> names;
    Rec r;
    // Walks the list through ReadDir and each record's kNodeNext link; the cap of 100 steps and
    // the stop on a failed read keep a damaged list from running forever.
    for (int32_t n = Header(h).I32(dirhdr::kListHead), steps = 0; n != 0 && steps < 100; ++steps) {
      if (!ReadDir(h, r, n)) break;
      names.push_back(NameOf(r));
      n = ConstByteView(r).I32(kNodeNext);
    }
    return names;
  }
  // kzcheck's rules hold on the directory's files.
  static void ExpectChecked(const DataSet& ds, const std::string& dir) {
    // Formats every problem kzcheck finds, one per line, into the failure message.
    kzcheck::Report r = kzcheck::CheckDataSet(ds.dir(), {}, dir);
    std::string lines;
    for (const auto& p : r) lines += kzcheck::Format(p) + "\n";
    EXPECT_TRUE(r.empty()) << lines;
  }
  static const RamEntry* Entry(const std::string& name) {
    AreaList& list = Shared().Lists().List(ListKind::kDirectories);
    // Looks the name up by index in the RAM copy of the directories list.
    return list.Entry(list.FindIndex(name));
  }
};

TEST_F(DirectoryTest, OpenFillsThePublicBlockAndLeavesAMatchingListUnchanged) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("UPLOADS");
  auto file = ReadBytes(ds / "DIRS/UPLOADS.KZ2");
  ConstByteView p = h->Public();
  // The public block's directory header equals bytes 12 to 267 of NAME.KZ2, the 256-byte header
  // after the file's 12 leading bytes.
  EXPECT_TRUE(std::equal(file.begin() + 12, file.begin() + 268, p.data() + handle_layout::kDirHeader));
  EXPECT_EQ(p.PStr(handle_layout::kDirName, 9), "UPLOADS");
  EXPECT_EQ(p.PStr(handle_layout::kDataPath, 61), "K:\\DIRS\\");
  EXPECT_EQ(p.I32(handle_layout::kDriveNumber), 11) << "K: is drive 11";
  EXPECT_EQ(DirHeaderPtr(*h), h->Block() + 2142);
  const auto& m = ds.manifest()["directories"]["UPLOADS"];
  EXPECT_EQ(DirRecs(*h), m["records"].get<int32_t>());
  EXPECT_EQ(DescRecs(*h), m["edf_records"].get<int32_t>());
  EXPECT_EQ(Header(*h).I32(dirhdr::kFileCount), 8);
  // A header that matches the RAM entry leaves the directory list unchanged, which is what later
  // lets shutdown stamp FILEDIR.SQX.
  EXPECT_FALSE(Shared().Lists().List(ListKind::kDirectories).Changed());

  // Without descriptions NAME.EDF counts as closed, though it exists.
  Rec alpha;
  ASSERT_NE(Dsearch(*h, "ALPHA.ZIP", alpha), 0);
  ASSERT_TRUE(SearchDescription(*h, alpha, "A"));
  // Reopening the same handle without descriptions keeps the record count but sets the description
  // count to 0, so GetDescription returns no lines and the search that just matched now fails.
  ASSERT_TRUE(OpenDirByName(*h, "UPLOADS", false));
  EXPECT_EQ(DirRecs(*h), m["records"].get<int32_t>());
  EXPECT_EQ(DescRecs(*h), 0);
  KzMsgBuffer none;
  ClearMsg(none);
  GetDescription(*h, ConstByteView(alpha).I32(dirrec::kDescription), none);
  EXPECT_EQ(none.count, 0);
  EXPECT_FALSE(SearchDescription(*h, alpha, "A"));

  CloseDir(*h);
  EXPECT_EQ(DirRecs(*h), 0);
  EXPECT_EQ(DescRecs(*h), 0);
  EXPECT_EQ(DirName(*h), "");
  // ShutdownForTests gives FILEDIR.SQX the modification time of FILEDIR.KZ2 only when the list was
  // not changed; the next test checks the other case.
  ShutdownForTests();
  EXPECT_EQ(MTime(ds / "SYS/FILEDIR.SQX"), MTime(ds / "SYS/FILEDIR.KZ2")) << "an unchanged list stamps its .SQX";
}

// uploads-changed makes the RAM entry disagree with UPLOADS' header (2 against 9): opening copies
// the header's values, 9 and 9999, into the entry and marks the list changed.
TEST_F(DirectoryTest, OpenRefreshesTheRamEntryFromAHeaderThatDiffers) {
  DataSet ds({"uploads-changed"});
  Load(ds);
  const RamEntry* e = Entry("UPLOADS");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->byte108, 2);
  Handle* h = Open("UPLOADS");
  e = Entry("UPLOADS");
  EXPECT_EQ(e->byte108, 9);
  EXPECT_EQ(e->value110, 9999);
  EXPECT_TRUE(Shared().Lists().List(ListKind::kDirectories).Changed());
  CloseDir(*h);
  // The stamp is taken after CloseDir, so only shutdown could move it.
  const int64_t stamp = MTime(ds / "SYS/FILEDIR.SQX");
  ShutdownForTests();
  EXPECT_EQ(MTime(ds / "SYS/FILEDIR.SQX"), stamp) << "a changed list leaves FILEDIR.SQX unstamped";
}

TEST_F(DirectoryTest, OpenRefusesBadListRecordsAndNeverCreatesOverAnExistingEdf) {
  DataSet ds;
  Load(ds);
  Handle* h = NewHandle();
  EXPECT_FALSE(OpenDirByName(*h, "NOSUCH", true));
  EXPECT_FALSE(OpenDirByName(*h, "", true));

  // List records handed in by a caller.
  ListRecord good{};
  // UTILS' real list record is the base each bad case is made from.
  ASSERT_NE(Shared().Lists().FindListRecord(ListKind::kDirectories, "UTILS", good), 0);
  struct Case {
    const char* what;
    void (*change)(ByteView);
  } cases[] = {
      {"free", [](ByteView v) { v.SetU8(listrec::kStatus, kFreeMark); }},
      {"empty name", [](ByteView v) { v.SetPStr(listrec::kName, listrec::kNameField, ""); }},
      {"dot-dot name", [](ByteView v) { v.SetPStr(listrec::kName, listrec::kNameField, ".."); }},
      {"slash in name", [](ByteView v) { v.SetPStr(listrec::kName, listrec::kNameField, "A/B"); }},
      {"dot-dot path", [](ByteView v) { v.SetPStr(listrec::kDataPath, listrec::kDataPathField, "K:\\..\\DIRS\\"); }},
      {"unmapped drive", [](ByteView v) { v.SetPStr(listrec::kDataPath, listrec::kDataPathField, "Q:\\DIRS\\"); }},
  };
  // Every refused record leaves DirRecs at 0 and no file in the data set touched; afterwards the
  // unaltered record still opens.
  auto before = TakeSnapshot(ds.dir());
  for (const Case& c : cases) {
    ListRecord bad = good;
    c.change(ByteView(bad));
    EXPECT_FALSE(OpenDir(*h, bad, true)) << c.what;
    EXPECT_EQ(DirRecs(*h), 0) << c.what;
  }
  EXPECT_EQ(TakeSnapshot(ds.dir()), before);
  EXPECT_TRUE(OpenDir(*h, good, true));

  // EMPTY has no NAME.EDF: made only when descriptions are asked for.
  EXPECT_TRUE(OpenDirByName(*h, "EMPTY", false));
  EXPECT_FALSE(std::filesystem::exists(ds / "DIRS/EMPTY.EDF"));
  EXPECT_EQ(DescRecs(*h), 0) << "without descriptions open";
  // NAME.EDF is created only on an open that asks for descriptions; the new file is just its
  // 140-byte head, with 256 at offset 2 (the record size the EDF reads in this file use) and its
  // own length at offset 4.
  EXPECT_TRUE(OpenDirByName(*h, "EMPTY", true));
  auto edf = ReadBytes(ds / "DIRS/EMPTY.EDF");
  ASSERT_EQ(edf.size(), 140u);
  EXPECT_EQ(ConstByteView(edf).U16(2), 256);
  EXPECT_EQ(ConstByteView(edf).I32(4), 140);

  // An existing NAME.EDF of another format stays as it is; the open fails.
  auto utils = ReadBytes(ds / "DIRS/UTILS.EDF");
  // Setting the word at offset 2 to 128 makes UTILS.EDF another format: the open with descriptions
  // fails and leaves the file as written, while without descriptions it still opens.
  utils[2] = 128;
  utils[3] = 0;
  WriteBytes(ds / "DIRS/UTILS.EDF", utils);
  EXPECT_FALSE(OpenDirByName(*h, "UTILS", true));
  EXPECT_EQ(ReadBytes(ds / "DIRS/UTILS.EDF"), utils);
  EXPECT_EQ(DirRecs(*h), 0);
  EXPECT_TRUE(OpenDirByName(*h, "UTILS", false));
}

TEST_F(DirectoryTest, DsearchIsExactAndCaseSensitive) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("UPLOADS");
  struct Case {
    const char* name;
    const char* found;  // nullptr: absent
  } cases[] = {
      {"ALPHA.ZIP", "ALPHA.ZIP"},      {"alpha.zip", nullptr},         {"notes.txt", "notes.txt"},
      {"NOTES.TXT", nullptr},          {"ALPHA", nullptr},             {"ALPHA.ZIPX", nullptr},
      {"EMPTYALT.DATXYZ", "EMPTYALT.DAT"},  // cut to 12 characters
      {"", nullptr},
  };
  for (const Case& c : cases) {
    Rec out;
    // Prefilled with 0xAA so a miss is seen to zero the whole buffer rather than leave it.
    out.fill(0xAA);
    int32_t n = Dsearch(*h, c.name, out);
    if (c.found) {
      EXPECT_EQ(n, File(ds, "UPLOADS", c.found)["record"].get<int32_t>()) << c.name;
      EXPECT_EQ(NameOf(out), c.found);
    } else {
      EXPECT_EQ(n, 0) << c.name;
      EXPECT_EQ(out, Rec{}) << c.name;
    }
  }
}

TEST_F(DirectoryTest, FilePathUsesTheAlternatePathOnlyWhenItHoldsAFile) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("UPLOADS");
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {{"FULL.DAT", "K:\\ALT\\FULL\\"},
               {"EMPTYALT.DAT", "K:\\FILES\\UPLOADS\\"},
               {"ALPHA.ZIP", "K:\\FILES\\UPLOADS\\"}};
  // FULL.DAT's alternate folder holds a file, so that path is used; the others fall back to the
  // directory's files path.
  for (const Case& c : cases) {
    Rec r;
    ASSERT_NE(Dsearch(*h, c.name, r), 0);
    EXPECT_EQ(FilePath(*h, r), c.path) << c.name;
  }
  // A folder holding only a folder holds no file.
  std::filesystem::create_directory(ds / "ALT/EMPTY/SUB");
  Rec r;
  Dsearch(*h, "EMPTYALT.DAT", r);
  EXPECT_EQ(FilePath(*h, r), "K:\\FILES\\UPLOADS\\");
  // The path ending in ":" gets no "\".
  ByteView(r).SetPStr(dirrec::kAltPath, dirrec::kAltPathField, "Q:");
  EXPECT_EQ(FilePath(*h, r), "K:\\FILES\\UPLOADS\\") << "an unmapped drive holds no file";
}

TEST_F(DirectoryTest, ReadAndWriteTakeRecordNumbersOneToCountOnly) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("UPLOADS");
  const int32_t count = DirRecs(*h);
  Rec r;
  ASSERT_TRUE(ReadDir(*h, r, 1));
  EXPECT_EQ(NameOf(r), "ALPHA.ZIP");
  auto before = TakeSnapshot(ds.dir());
  std::array<uint8_t, kDirHeaderBytes> header;
  std::copy_n(DirHeaderPtr(*h), kDirHeaderBytes, header.begin());
  // Each bad number (0, negative, one past the count, INT32_MIN) fails both calls, each failure
  // adds one error, and neither the buffer, the files nor the header copy change.
  for (int32_t bad : {0, -1, count + 1, INT32_MIN}) {
    const int32_t errors = h->ErrorCount();
    Rec out;
    out.fill(0x5A);
    EXPECT_FALSE(ReadDir(*h, out, bad)) << bad;
    EXPECT_EQ(out[0], 0x5A) << "the buffer stays as it was";
    EXPECT_FALSE(WriteDir(*h, r, bad)) << bad;
    EXPECT_EQ(h->ErrorCount(), errors + 2) << bad;
  }
  EXPECT_EQ(TakeSnapshot(ds.dir()), before);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), DirHeaderPtr(*h)));
  // A valid number then round-trips a changed short description through the file.
  ByteView(r).SetPStr(dirrec::kShortDesc, dirrec::kShortDescField, "Written");
  EXPECT_TRUE(WriteDir(*h, r, 1));
  Rec back;
  ReadDir(*h, back, 1);
  EXPECT_EQ(ConstByteView(back).PStr(dirrec::kShortDesc, dirrec::kShortDescField), "Written");
}

TEST_F(DirectoryTest, UpdateFileCountAddsOneAndSkipsFreeRecords) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("UPLOADS");
  Rec r{};
  // ALPHA.ZIP's downloads go from 5 to 6, and the caller's buffer receives the record as written,
  // equal to what ReadDir reads back.
  UpdateFileCount(*h, r, 1);
  EXPECT_EQ(NameOf(r), "ALPHA.ZIP") << "the buffer receives the updated record";
  EXPECT_EQ(ConstByteView(r).I32(dirrec::kDownloads), 6);
  Rec back;
  ReadDir(*h, back, 1);
  EXPECT_EQ(back, r);

  auto before = ReadBytes(ds / "DIRS/UPLOADS.KZ2");
  // For a free record and numbers out of range the buffer is not touched at all (byte 5 keeps 7,
  // the name stays empty) and NAME.KZ2 is unchanged, so a caller can tell a skipped count by the
  // empty name.
  for (int32_t n : {3, 0, DirRecs(*h) + 1}) {  // free, and out of range
    Rec mine{};
    mine[5] = 7;
    UpdateFileCount(*h, mine, n);
    EXPECT_EQ(mine[5], 7) << n;
    EXPECT_EQ(NameOf(mine), "") << n;
  }
  EXPECT_EQ(ReadBytes(ds / "DIRS/UPLOADS.KZ2"), before);
  ExpectChecked(ds, "UPLOADS");
}

TEST_F(DirectoryTest, NewFileOfAnExistingNameKeepsDateAndDownloads) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("UPLOADS");
  Rec stored;
  const int32_t n = Dsearch(*h, "ALPHA.ZIP", stored);
  // The caller's downloads, size, missing flag and extra line are all overridden; only the short
  // description is taken from it.
  Rec mine = FileRec("ALPHA.ZIP", "New short description", 125, 6, 7);
  ByteView(mine).SetI32(dirrec::kDownloads, 99);
  ByteView(mine).SetI32(dirrec::kSize, 12345);
  ByteView(mine).SetU8(dirrec::kMissing, 1);
  ByteView(mine).SetPStr(dirrec::kExtraLine, 61, "Not taken");
  const int32_t edfBefore = DescRecs(*h);
  Buffer desc({"A new description for alpha.", "Second line."});
  NewFile(*h, mine, &desc.msg);

  Rec after;
  ASSERT_EQ(Dsearch(*h, "ALPHA.ZIP", after), n);
  ConstByteView a(after), s(stored);
  EXPECT_EQ(a.PStr(dirrec::kShortDesc, dirrec::kShortDescField), "New short description");
  // Size is the disk file's length in 128-byte units, rounded down: ALPHA.ZIP's 1000 bytes give 7.
  EXPECT_EQ(a.I32(dirrec::kSize), 1000 / 128) << "size from the disk";
  EXPECT_EQ(a.U8(dirrec::kMissing), 0);
  EXPECT_EQ(a.I32(dirrec::kDownloads), s.I32(dirrec::kDownloads));
  for (std::size_t i : {dirrec::kDate, dirrec::kDate + 1, dirrec::kDate + 2}) EXPECT_EQ(a.U8(i), s.U8(i));
  EXPECT_EQ(a.PStr(dirrec::kExtraLine, 61), s.PStr(dirrec::kExtraLine, 61));
  EXPECT_EQ(Header(*h).I32(dirhdr::kFileCount), 8);
  Buffer read;
  GetDescription(*h, a.I32(dirrec::kDescription), read.msg);
  EXPECT_EQ(read.Lines(), (std::vector<std::string>{"A new description for alpha.", "Second line."}));
  // The old chain was freed after the new one was written.
  auto edf = ReadBytes(ds / "DIRS/UPLOADS.EDF");
  EXPECT_GE(DescRecs(*h), edfBefore);
  for (const auto& old : ds.manifest()["directories"]["UPLOADS"]["description_chains"][0])
    EXPECT_EQ(edf[140 + static_cast<std::size_t>(old.get<int32_t>() - 1) * 256], kFreeMark) << old;

  // The file gone from disk: missing set, size kept; no description given
  // keeps the description.
  std::filesystem::remove(ds / "FILES/UPLOADS/ALPHA.ZIP");
  NewFile(*h, mine, nullptr);
  Dsearch(*h, "ALPHA.ZIP", stored);
  EXPECT_EQ(ConstByteView(stored).U8(dirrec::kMissing), 1);
  EXPECT_EQ(ConstByteView(stored).I32(dirrec::kSize), 1000 / 128);
  EXPECT_EQ(ConstByteView(stored).I32(dirrec::kDescription), a.I32(dirrec::kDescription));

  // A description without lines clears it; on a shared chain only the
  // count goes down.
  Rec gamma;
  Dsearch(*h, "GAMMA.ARC", gamma);
  // GAMMA.ARC and DELTA.ARC share this chain; its first record's byte 0 is the sharing count,
  // which drops to 1 instead of the chain being freed.
  const int32_t shared = ConstByteView(gamma).I32(dirrec::kDescription);
  Buffer none;
  NewFile(*h, FileRec("GAMMA.ARC", "Gamma", 124, 3, 1), &none.msg);
  Dsearch(*h, "GAMMA.ARC", gamma);
  EXPECT_EQ(ConstByteView(gamma).I32(dirrec::kDescription), 0);
  edf = ReadBytes(ds / "DIRS/UPLOADS.EDF");
  EXPECT_EQ(edf[140 + static_cast<std::size_t>(shared - 1) * 256], 1) << "DELTA's chain keeps count 1";
  Buffer delta;
  Rec d;
  Dsearch(*h, "DELTA.ARC", d);
  GetDescription(*h, ConstByteView(d).I32(dirrec::kDescription), delta.msg);
  EXPECT_EQ(delta.Lines().size(), 2u);
  ExpectChecked(ds, "UPLOADS");
}

TEST_F(DirectoryTest, NewFileOfANewNameEntersTreeAndDateList) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("UPLOADS");
  // NEW1.ZIP is 1300 bytes (10 units of 128, rounded down) and NEW2.ZIP exactly 128 (1 unit).
  WriteBytes(ds / "FILES/UPLOADS/NEW1.ZIP", std::vector<uint8_t>(1300, 1));
  WriteBytes(ds / "FILES/UPLOADS/NEW2.ZIP", std::vector<uint8_t>(128, 2));
  // Dated like ALPHA and GAMMA: each new one goes before the equal dates.
  const std::vector<std::string> lines = {"the new archive and the tools", "  indented ==========="};
  Buffer desc(lines);
  const int32_t edfBefore = DescRecs(*h);
  Rec mine = FileRec("NEW1.ZIP", "First new", 124, 3, 1);
  ByteView(mine).SetI32(dirrec::kDescription, 1);  // a stale link is never used
  // The left tree link, like the description link, is the caller's stale value and is replaced by
  // NewFile's own.
  ByteView(mine).SetI32(kNodeLeft, 5);
  NewFile(*h, mine, &desc.msg);
  Rec second = FileRec("NEW2.ZIP", "Second new", 124, 3, 1);
  ByteView(second).SetI32(dirrec::kDescription, 3);
  NewFile(*h, second, nullptr);

  Rec r1, r2;
  const int32_t n1 = Dsearch(*h, "NEW1.ZIP", r1), n2 = Dsearch(*h, "NEW2.ZIP", r2);
  ASSERT_NE(n1, 0);
  ASSERT_NE(n2, 0);
  EXPECT_EQ(n1, 3) << "the free record is taken first";
  EXPECT_EQ(ConstByteView(r1).I32(dirrec::kSize), 1300 / 128);
  EXPECT_EQ(ConstByteView(r2).I32(dirrec::kSize), 1);
  EXPECT_EQ(ConstByteView(r2).I32(dirrec::kDescription), 0) << "no description link but its own";
  // All four files share the date 124/3/1; each newcomer goes before the equal dates, so NEW2,
  // added last, heads the list ahead of NEW1, then GAMMA and ALPHA in their old order.
  EXPECT_EQ(DateList(*h), (std::vector<std::string>{"NEW2.ZIP", "NEW1.ZIP", "GAMMA.ARC", "ALPHA.ZIP", "FULL.DAT",
                                                    "BETA.TXT", "DELTA.ARC", "EMPTYALT.DAT", "notes.txt",
                                                    "MISSING.ZIP"}));
  EXPECT_EQ(Header(*h).I32(dirhdr::kFileCount), 10);
  EXPECT_EQ(Header(*h).I32(dirhdr::kListHead), n2);
  auto file = ReadBytes(ds / "DIRS/UPLOADS.KZ2");
  // Bytes 12 to 23 of NAME.KZ2, the start of the header, match the copy, so the file count and
  // list head written to the file reached the copy too.
  EXPECT_TRUE(std::equal(file.begin() + 12, file.begin() + 24, DirHeaderPtr(*h))) << "the copy follows the file";

  // The description is stored packed, and reads back unpacked.
  const int32_t head = ConstByteView(r1).I32(dirrec::kDescription);
  ASSERT_GT(head, 0);
  // The description fits one record: NAME.EDF's one free record takes it,
  // and taking the last free record grows the file by 32 (the growth rule
  // of every record file), so the file has 32 records more.
  EXPECT_EQ(head, ds.manifest()["directories"]["UPLOADS"]["edf_free"][0].get<int32_t>());
  EXPECT_EQ(DescRecs(*h), edfBefore + 32);
  auto edf = ReadBytes(ds / "DIRS/UPLOADS.EDF");
  ConstByteView rec(edf.data() + 140 + static_cast<std::size_t>(head - 1) * 256, 256);
  EXPECT_EQ(rec.U8(0), 1);
  // The record's byte 0 is the sharing count 1, and from byte 1 the text is each line packed by
  // PackLine and ended by a carriage return, read as a Pascal string of up to 251 characters.
  EXPECT_EQ(rec.PStr(1, 251), kzgen::PackLine(lines[0]) + "\r" + kzgen::PackLine(lines[1]) + "\r");
  Buffer read;
  GetDescription(*h, head, read.msg);
  EXPECT_EQ(read.Lines(), lines);
  EXPECT_EQ(desc.Lines(), lines) << "the caller's buffer is not packed in place";
  EXPECT_TRUE(SearchDescription(*h, r1, "TOOLS"));
  EXPECT_FALSE(SearchDescription(*h, r1, "tools")) << "lines are upper-cased, the pattern is not";
  // NEW2.ZIP has no chain, so nothing in it matches.
  EXPECT_FALSE(SearchDescription(*h, r2, "TOOLS"));

  // A file not on disk is added, missing.
  NewFile(*h, FileRec("ABSENT.ZIP", "Not there", 124, 1, 1), nullptr);
  Rec absent;
  ASSERT_NE(Dsearch(*h, "ABSENT.ZIP", absent), 0);
  EXPECT_EQ(ConstByteView(absent).U8(dirrec::kMissing), 1);
  ExpectChecked(ds, "UPLOADS");
}

TEST_F(DirectoryTest, NewFileRefusesNamesThatAreNotPlain) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("UPLOADS");
  auto before = TakeSnapshot(ds.dir());
  Buffer desc({"text"});
  // Refused: a path, lower case, leading or trailing spaces, empty, "..", a base name of nine
  // characters and a wildcard. Each is dropped silently: no file changes and the error count stays
  // 0.
  for (const char* name : {"..\\X", "readme.txt", " A.ZIP", "A.ZIP ", "", "..", "ABCDEFGHI.TX", "A*.ZIP"}) {
    NewFile(*h, FileRec(name, "Refused", 124, 1, 1), &desc.msg);
    Rec r;
    EXPECT_EQ(Dsearch(*h, name, r), 0) << name;
  }
  EXPECT_EQ(TakeSnapshot(ds.dir()), before);
  EXPECT_EQ(h->ErrorCount(), 0);
}

TEST_F(DirectoryTest, KillFileRemovesEntriesAndDeletesOnlyPlainNames) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("UPLOADS");
  // Absent on disk: the entry goes all the same.
  KillFile(*h, "MISSING.ZIP", true);
  Rec r;
  EXPECT_EQ(Dsearch(*h, "MISSING.ZIP", r), 0);
  // Not a plain name: the entry goes, the file stays.
  KillFile(*h, "notes.txt", true);
  EXPECT_EQ(Dsearch(*h, "notes.txt", r), 0);
  EXPECT_TRUE(std::filesystem::exists(ds / "FILES/UPLOADS/notes.txt"));
  // Deleted where it lives: the alternate folder.
  KillFile(*h, "FULL.DAT", true);
  EXPECT_FALSE(std::filesystem::exists(ds / "ALT/FULL/FULL.DAT"));
  // Without delete the file stays.
  KillFile(*h, "BETA.TXT", false);
  EXPECT_TRUE(std::filesystem::exists(ds / "FILES/UPLOADS/BETA.TXT"));
  // One of two records sharing a description.
  Rec gamma;
  Dsearch(*h, "GAMMA.ARC", gamma);
  const int32_t shared = ConstByteView(gamma).I32(dirrec::kDescription);
  KillFile(*h, "GAMMA.ARC", true);
  EXPECT_FALSE(std::filesystem::exists(ds / "FILES/UPLOADS/GAMMA.ARC"));
  auto edf = ReadBytes(ds / "DIRS/UPLOADS.EDF");
  // Killing GAMMA.ARC drops the shared chain's count to 1, and DELTA.ARC still reads both of its
  // lines.
  EXPECT_EQ(edf[140 + static_cast<std::size_t>(shared - 1) * 256], 1);
  Rec delta;
  Dsearch(*h, "DELTA.ARC", delta);
  Buffer lines;
  GetDescription(*h, ConstByteView(delta).I32(dirrec::kDescription), lines.msg);
  EXPECT_EQ(lines.Lines().size(), 2u);

  // Five of the eight files were killed, leaving ALPHA, DELTA and EMPTYALT in date order and a
  // count of 3.
  EXPECT_EQ(DateList(*h), (std::vector<std::string>{"ALPHA.ZIP", "DELTA.ARC", "EMPTYALT.DAT"}));
  EXPECT_EQ(Header(*h).I32(dirhdr::kFileCount), 3);
  EXPECT_EQ(h->ErrorCount(), 0);
  // An unknown name changes nothing.
  auto before = TakeSnapshot(ds.dir());
  KillFile(*h, "NOSUCH.ZIP", true);
  // Names match by case, so "alpha.zip" is not ALPHA.ZIP and neither kill finds a record.
  KillFile(*h, "alpha.zip", true);
  EXPECT_EQ(TakeSnapshot(ds.dir()), before);
  ExpectChecked(ds, "UPLOADS");
}

TEST_F(DirectoryTest, TheHeaderCopyFollowsNewFileAndKillFile) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("EMPTY");
  NewFile(*h, FileRec("FIRST.ZIP", "The first", 124, 5, 5), nullptr);
  Rec r;
  const int32_t n = Dsearch(*h, "FIRST.ZIP", r);
  ASSERT_NE(n, 0);
  // In an empty directory the first file becomes both tree root and list head; killing it puts
  // root, head and count back to 0 in the copy too.
  EXPECT_EQ(Header(*h).I32(dirhdr::kRoot), n);
  EXPECT_EQ(Header(*h).I32(dirhdr::kListHead), n);
  EXPECT_EQ(Header(*h).I32(dirhdr::kFileCount), 1);
  KillFile(*h, "FIRST.ZIP", false);
  EXPECT_EQ(Header(*h).I32(dirhdr::kRoot), 0);
  EXPECT_EQ(Header(*h).I32(dirhdr::kListHead), 0);
  EXPECT_EQ(Header(*h).I32(dirhdr::kFileCount), 0);
  ExpectChecked(ds, "EMPTY");
}

TEST_F(DirectoryTest, AHandleThatStaysOpenSeesFilesAnotherHandleAdded) {
  DataSet ds;
  Load(ds);
  Handle* early = Open("UPLOADS");
  const int32_t count = DirRecs(*early);
  Handle* other = Open("UPLOADS");
  // Fill the free record first, so the next file grows the file.
  NewFile(*other, FileRec("FILL.ZIP", "Fills record 3", 124, 1, 1), nullptr);
  Buffer desc({"Added by another handle.", "With a second line."});
  NewFile(*other, FileRec("LATE.ZIP", "Late", 124, 4, 1), &desc.msg);

  Rec r;
  const int32_t n = Dsearch(*early, "LATE.ZIP", r);
  // The early handle's search and read reach a record past the count it saw at open, so its record
  // and description counts are refreshed from the files, ending equal to the other handle's.
  EXPECT_GT(n, count) << "a record beyond the count at the open";
  Rec read;
  EXPECT_TRUE(ReadDir(*early, read, n));
  EXPECT_EQ(NameOf(read), "LATE.ZIP");
  Buffer lines;
  GetDescription(*early, ConstByteView(read).I32(dirrec::kDescription), lines.msg);
  EXPECT_EQ(lines.Lines(), (std::vector<std::string>{"Added by another handle.", "With a second line."}));
  EXPECT_EQ(DirRecs(*early), DirRecs(*other));
  EXPECT_EQ(DescRecs(*early), DescRecs(*other));
  ExpectChecked(ds, "UPLOADS");
}

TEST_F(DirectoryTest, ChangeDirKeepsTheFilesTreeHeaderAndUpdatesTheList) {
  DataSet ds;
  Load(ds);
  Handle* early = Open("UPLOADS");
  Handle* other = Open("UPLOADS");
  NewFile(*other, FileRec("ADDED.ZIP", "Added", 124, 4, 1), nullptr);
  ASSERT_EQ(Header(*early).I32(dirhdr::kFileCount), 8) << "the early copy is stale";

  // Edits go straight into early's header copy, which ChangeDir then writes.
  ByteView copy(DirHeaderPtr(*early), kDirHeaderBytes);
  copy.SetPStr(dirhdr::kTitle, dirhdr::kTitleField, "Renamed uploads");
  copy.SetU8(dirhdr::kByte12, 7);
  copy.SetI32(dirhdr::kValue13, 777);
  copy.SetU16(dirhdr::kWord140, 4242);
  copy.SetU8(dirhdr::kDownloadCopy, 1);
  // ChangeDir writes the edited title and settings but keeps the file's own file count and tree,
  // so ADDED.ZIP stays counted and found, then refreshes early's copy from the file.
  ChangeDir(*early);

  auto file = ReadBytes(ds / "DIRS/UPLOADS.KZ2");
  ConstByteView hdr(file.data() + 12, kDirHeaderBytes);
  EXPECT_EQ(hdr.I32(dirhdr::kFileCount), 9) << "the added file stays counted";
  Rec r;
  EXPECT_NE(Dsearch(*early, "ADDED.ZIP", r), 0) << "and in the tree";
  EXPECT_EQ(hdr.PStr(dirhdr::kTitle, dirhdr::kTitleField), "Renamed uploads");
  EXPECT_EQ(hdr.U8(dirhdr::kDownloadCopy), 1);
  EXPECT_TRUE(std::equal(file.begin() + 12, file.begin() + 268, DirHeaderPtr(*early)))
      << "the copy takes the file's tree header";

  ListRecord rec;
  ASSERT_NE(Shared().Lists().FindListRecord(ListKind::kDirectories, "UPLOADS", rec), 0);
  ConstByteView l(rec);
  // The same edits land in the list record under other names: byte 12 in kWord108, the value at 13
  // in kValue110, word 140 in kWord157 and the download copy flag in kByte153; the RAM entry takes
  // 7 and 777 as well.
  EXPECT_EQ(l.PStr(listrec::kTitle, listrec::kTitleField), "Renamed uploads");
  EXPECT_EQ(l.U8(listrec::kWord108), 7);
  EXPECT_EQ(l.I32(listrec::kValue110), 777);
  EXPECT_EQ(l.U16(listrec::kWord157), 4242);
  EXPECT_EQ(l.PStr(listrec::kString114, listrec::kFilesPathField), "K:\\FILES\\UPLOADS\\");
  EXPECT_EQ(l.U8(listrec::kByte153), 1);
  EXPECT_EQ(l.U16(listrec::kWord155), 300);
  const RamEntry* e = Entry("UPLOADS");
  EXPECT_EQ(e->byte108, 7);
  EXPECT_EQ(e->value110, 777);
  // The list file holds it too.
  AreaList& list = Shared().Lists().List(ListKind::kDirectories);
  auto listFile = ReadBytes(ds / "SYS/FILEDIR.KZ2");
  // List records on disk are 160 bytes each from offset 24, found by the RAM entry's record
  // number; the list also stays marked changed.
  ConstByteView onDisk(listFile.data() + 24 + static_cast<std::size_t>(e->record - 1) * 160, 160);
  EXPECT_EQ(onDisk.PStr(listrec::kTitle, listrec::kTitleField), "Renamed uploads");
  EXPECT_TRUE(list.Changed());
}
