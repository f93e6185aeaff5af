// Message areas on a handle: opening with the list look-up and its checks,
// the area header copy and RAM entry, finding headers by number and id
// through hint, cache and chain, inserting and removing headers, marking
// logged, current record counts, texts, and ChangeSub.
#include "kz/message_area.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <climits>
#include <filesystem>

#include "kz/call_scope.h"
#include "kz/hash_index.h"
#include "kz/io_state.h"
#include "kz/message_text.h"
#include "kz/msg_buffer.h"
#include "kz/shared_state.h"
#include "kz/text_chain.h"
#include "support/area_fixture.h"
#include "support/posting.h"
#include "support/fault_file.h"

using namespace lark::kz;
using kz_test::Buffer;
using kz_test::MTime;
using kz_test::DataSet;
using kz_test::ReadBytes;
using kz_test::TakeSnapshot;
using kz_test::WriteBytes;

namespace {

using Header = std::array<uint8_t, kMsgHeaderSize>;

// Fixture over the shared area test base: it opens areas on fresh handles and turns list and
// header record numbers into byte offsets, so tests can patch or compare the files on disk
// directly.
class MessageAreaTest : public kz_test::AreaTest {
 protected:
  // The handle is returned even when OpenSub fails; the failure only shows as a test expectation
  // naming the area. The two true flags are always passed, and only the member-file flag varies.
  Handle* Open(const std::string& area, bool members = true) {
    Handle* h = NewHandle();
    EXPECT_TRUE(OpenSub(*h, area, true, true, members)) << area;
    return h;
  }
  // The list record of `name` in SUBBOARD.KZ2, by the manifest.
  static int32_t ListRecordOf(const DataSet& ds, const std::string& name) {
    for (const auto& e : ds.manifest()["lists"]["areas"]["entries"])
      if (e["name"] == name) return e["record"].get<int32_t>();
    // A name absent from the manifest gives record 0.
    return 0;
  }
  // List records are 160 bytes after a 24-byte file header and are numbered from 1, so record 3
  // starts at 24 + 2 * 160 = 344.
  static std::size_t ListOffset(int32_t record) { return 24 + static_cast<std::size_t>(record - 1) * 160; }
  // Header records are 256 bytes from offset 8332, which is 140 plus two 4096-byte tables of 1024
  // four-byte bucket heads. Record 1 is at 8332 and record 2 at 8588.
  static std::size_t HdrOffset(int32_t record) { return 8332 + static_cast<std::size_t>(record - 1) * 256; }
};

}  // namespace

// --- the handle ---------------------------------------------------------------

TEST_F(MessageAreaTest, PublicBlockHoldsOnlyTheNamedFields) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENERAL");
  // The subtype copy lies 1203 bytes into the handle block, right after the 9-byte area-name field
  // at 1194.
  EXPECT_EQ(h->SubtypeBytes() - h->Block(), 1203);
  EXPECT_EQ(SubtypePtr(*h), h->Block() + 1203);
  EXPECT_EQ(Handle::FromBlock(h->Block()), h);
  ByteView p = h->Public();
  EXPECT_EQ(p.PStr(1194, 9), "GENERAL");
  auto hdr = ReadBytes(ds / "MSGS/GENERAL.HDR");
  for (std::size_t i = 0; i < 128; ++i) {
    // The flag-80 byte is skipped because open recomputes it instead of copying it from the file
    // (see Byte80IsRecomputedAtOpen).
    if (i == subtype::kFlag80) continue;
    // In the header file the 128 subtype bytes start at offset 12.
    EXPECT_EQ(p.U8(1203 + i), hdr[12 + i]) << "subtype byte " << i;
  }
  // Everything else (file slots, pointers, flags, the directory part, the
  // error counter and the spare byte) is zero.
  for (std::size_t i = 0; i < kHandleSize; ++i) {
    // Skips bytes 1194 to 1330: the name field and the subtype copy.
    if ((i >= 1194 && i < 1203 + 128)) continue;
    EXPECT_EQ(p.U8(i), 0) << "byte " << i;
  }
  EXPECT_EQ(h->ErrorCount(), 0);
}

TEST_F(MessageAreaTest, CallScopeCountsOneFailurePerCallOnItsOwnHandle) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENERAL");
  Handle* other = Open("GENERAL");
  Header out;
  const int32_t n1 = 1, r1 = Record(ds, "GENERAL", 1);
  auto plan = std::make_shared<kz_test::FaultPlan>();
  plan->nameSuffix = "GENERAL.HDR";
  kz_test::FaultScope faults(plan);
  // Reopened after the fault scope starts, so the area files are opened while the plan applies to
  // GENERAL.HDR.
  ASSERT_TRUE(OpenSub(*h, "GENERAL", true, true, true));
  ASSERT_TRUE(OpenSub(*other, "GENERAL", true, true, true));
  struct Case {
    const char* what;
    int failingReads;
    bool nested;
  };
  // 121 queued read errors make one failing read and 242 make two; either way the handle's counter
  // must rise by exactly one per call.
  for (Case c : {Case{"one read failing 121 times", 121, false}, Case{"two failing reads", 242, false},
                 Case{"a failing read in a nested call", 121, true}}) {
    int32_t before = h->ErrorCount();
    int32_t otherBefore = other->ErrorCount();
    int32_t io = IoErrorCount();
    plan->reads.assign(static_cast<std::size_t>(c.failingReads), kErrAccess);
    if (c.nested) {
      // With an outer scope alive, the inner FindHeader's own scope must not count; the count
      // lands when this outer scope ends at the block's close.
      CallScope outer(*h);
      FindHeader(*h, out, kByNumber, n1, r1);
      EXPECT_EQ(h->ErrorCount(), before) << "counted only when the outermost scope ends";
    } else {
      FindHeader(*h, out, kByNumber, n1, r1);
    }
    EXPECT_TRUE(plan->reads.empty()) << c.what;
    EXPECT_GE(IoErrorCount() - io, 121) << c.what;
    EXPECT_EQ(h->ErrorCount(), before + 1) << c.what;
    // The second handle reads the same file through the same plan but had no call running, so its
    // counter stays put.
    EXPECT_EQ(other->ErrorCount(), otherBefore) << c.what;
  }
  // A call with no failure counts nothing.
  int32_t before = h->ErrorCount();
  // The queue is empty by now, so the hinted look-up succeeds and counts nothing.
  EXPECT_EQ(FindHeader(*h, out, kByNumber, n1, r1), r1);
  EXPECT_EQ(h->ErrorCount(), before);
}

// --- OpenSub ----------------------------------------------------------------------

TEST_F(MessageAreaTest, OpenFindsAreasByPrefixAndSubstring) {
  DataSet ds;
  Load(ds);
  Handle* h = NewHandle();
  struct Case {
    const char* typed;
    const char* area;
  };
  // "GEN" opens GENEALOG rather than GENERAL, "CAL" matches LOCAL only as a substring, and exact
  // names open themselves.
  for (Case c : {Case{"GEN", "GENEALOG"}, Case{"CAL", "LOCAL"}, Case{"GENERAL", "GENERAL"}, Case{"MAIL", "MAIL"}}) {
    ASSERT_TRUE(OpenSub(*h, c.typed, true, true, true)) << c.typed;
    EXPECT_EQ(h->AreaName(), c.area);
    EXPECT_EQ(h->Subtype().PStr(subtype::kTitle, subtype::kTitleField),
              ds.manifest()["areas"][c.area]["subtype"]["title"].get<std::string>());
  }
  // An unmatched name fails.
  EXPECT_FALSE(OpenSub(*h, "NOSUCH", true, true, true));
}

TEST_F(MessageAreaTest, MailUsesItsMbrFileAndNoWmbIsMade) {
  DataSet ds;
  Load(ds);
  kz_test::FileWatch watch;
  Handle* h = Open("MAIL");
  // live counts files open now, opened counts every open ever made; MAIL must hold its .MBR and
  // never touch a .WMB.
  EXPECT_EQ(watch.Of("MAIL.MBR").live, 1);
  EXPECT_EQ(watch.Of("MAIL.WMB").opened, 0);
  EXPECT_FALSE(std::filesystem::exists(ds / "MSGS/MAIL.WMB"));
  (void)h;
}

TEST_F(MessageAreaTest, MissingMemberFileIsCreatedEmpty) {
  DataSet ds;
  Load(ds);
  std::filesystem::remove(ds / "MSGS/LOCAL.WMB");
  Handle* h = Open("LOCAL");
  auto bytes = ReadBytes(ds / "MSGS/LOCAL.WMB");
  // A recreated member file holds only its 12-byte header and the 129-byte user header, with no
  // records.
  ASSERT_EQ(bytes.size(), 141u) << "header, 129-byte user header, no records";
  ConstByteView v(bytes);
  // The four header fields are: 10, the record size 128, the data start 141 (equal to the file
  // size here), and a record count of 0.
  EXPECT_EQ(v.U16(0), 10);
  EXPECT_EQ(v.U16(2), 128);
  EXPECT_EQ(v.I32(4), 141);
  EXPECT_EQ(v.I32(8), 0);
  EXPECT_EQ(h->Area().mbr.RecordCount(), 0);
}

TEST_F(MessageAreaTest, ExistingMemberFileOfAnotherFormatIsLeftAlone) {
  DataSet ds;
  Load(ds);
  auto bytes = ReadBytes(ds / "MSGS/LOCAL.WMB");
  // Byte 2 is the record size field; a size other than 128 makes open fail and leaves the file as
  // it was.
  bytes[2] = 64;  // record size 64
  WriteBytes(ds / "MSGS/LOCAL.WMB", bytes);
  Handle* h = NewHandle();
  EXPECT_FALSE(OpenSub(*h, "LOCAL", true, true, true));
  EXPECT_EQ(h->AreaName(), "LOCAL") << "the area is named before its files are opened";
  EXPECT_EQ(ReadBytes(ds / "MSGS/LOCAL.WMB"), bytes);
}

TEST_F(MessageAreaTest, HeaderFileWithAnotherDataStartIsRefused) {
  // The variant gives GENERAL.HDR a data start other than the expected one; the snapshot
  // comparison proves open wrote nothing anywhere.
  DataSet ds({}, {"hdr-datastart-140"});
  Load(ds);
  auto before = TakeSnapshot(ds.dir());
  Handle* h = NewHandle();
  EXPECT_FALSE(OpenSub(*h, "GENERAL", true, true, true));
  EXPECT_EQ(h->AreaName(), "GENERAL");
  // The header file must be closed again after the refusal, while the name stays set.
  EXPECT_FALSE(h->Area().hdr.IsOpen());
  EXPECT_EQ(TakeSnapshot(ds.dir()), before);
}

TEST_F(MessageAreaTest, OpeningAnotherAreaClosesTheFirstAreasFiles) {
  DataSet ds;
  Load(ds);
  kz_test::FileWatch watch;
  Handle* h = Open("LOCAL");
  for (const char* f : {"LOCAL.HDR", "LOCAL.MSG", "LOCAL.WMB"}) EXPECT_EQ(watch.Of(f).live, 1) << f;
  ASSERT_TRUE(OpenSub(*h, "GENERAL", true, true, true));
  // Opening a second area on the same handle must close all three files of the first.
  for (const char* f : {"LOCAL.HDR", "LOCAL.MSG", "LOCAL.WMB"}) EXPECT_EQ(watch.Of(f).live, 0) << f;
  for (const char* f : {"GENERAL.HDR", "GENERAL.MSG", "GENERAL.WMB"}) EXPECT_EQ(watch.Of(f).live, 1) << f;
  CloseSub(*h);
  // CloseSub clears the name and closes every file.
  EXPECT_EQ(h->AreaName(), "");
  for (const char* f : {"GENERAL.HDR", "GENERAL.MSG", "GENERAL.WMB"}) EXPECT_EQ(watch.Of(f).live, 0) << f;
}

TEST_F(MessageAreaTest, Byte80IsRecomputedAtOpen) {
  DataSet ds;
  Load(ds);
  Handle* h = NewHandle();
  for (const char* area : {"GENERAL", "LOCAL"}) {
    const auto& s = ds.manifest()["areas"][area]["subtype"];
    // The data set stores the opposite of the expected value on purpose, so a plain copy would
    // fail.
    ASSERT_NE(s["flag80_stored"], s["flag80"]) << "the data set stores the other value";
    // Opened without member files; the recomputation does not depend on them.
    ASSERT_TRUE(OpenSub(*h, area, true, false, false));
    EXPECT_EQ(h->Subtype().U8(subtype::kFlag80), s["flag80"].get<int>()) << area;
  }
}

TEST_F(MessageAreaTest, OpenRefreshesTheRamEntryAndTheStampFollows) {
  struct Case {
    std::set<std::string> variants;
    std::vector<const char*> areas;
    bool stamped;
  };
  // With general-changed the header differs from the list, so open rewrites the list and its stamp
  // moves; when nothing differs, the stamp keeps the manifest's mtime.
  for (const Case& c : {Case{{"general-changed"}, {"GENERAL"}, false},
                        Case{{}, {"GENERAL", "GENEALOG", "LOCAL", "MAIL"}, true}}) {
    DataSet ds(c.variants);
    Load(ds);
    Handle* h = NewHandle();
    for (const char* area : c.areas) ASSERT_TRUE(OpenSub(*h, area, true, false, false)) << area;
    AreaList& list = Shared().Lists().List(ListKind::kAreas);
    const RamEntry* e = list.Entry(list.FindIndex("GENERAL"));
    ASSERT_NE(e, nullptr);
    const auto& s = ds.manifest()["areas"]["GENERAL"]["subtype"];
    // The RAM entry keeps only the low byte of word0, plus value2 as value110.
    EXPECT_EQ(e->byte108, s["word0"].get<int>() & 0xFF);
    EXPECT_EQ(e->value110, s["value2"].get<int32_t>());
    Restart();  // unloads: the lists close with their stamps
    const auto& m = ds.manifest()["lists"]["areas"];
    // MTime is in nanoseconds and the manifest's mtime in whole seconds.
    EXPECT_EQ(MTime(ds / m["stamp"].get<std::string>()) / 1000000000LL == m["mtime"].get<int64_t>(), c.stamped);
  }
}

TEST_F(MessageAreaTest, RefusedListRecordsTouchNoFile) {
  // These variants add list records whose names or paths point outside the message directory.
  DataSet ds({}, {"list-dotdot", "list-slash", "list-path-dotdot", "list-unmapped-drive"});
  Load(ds);
  // Records the board freed or renamed after the load.
  auto list = ReadBytes(ds / "SYS/SUBBOARD.KZ2");
  // A first byte of 255 marks a list record as freed.
  list[ListOffset(ListRecordOf(ds, "LOCAL"))] = 255;
  // The name is a length-prefixed string at offset 17, so offset 21 is its fourth letter.
  list[ListOffset(ListRecordOf(ds, "MAIL")) + 17 + 4] = 'X';  // "MAIX"
  WriteBytes(ds / "SYS/SUBBOARD.KZ2", list);
  std::filesystem::remove(ds / "MSGS/LOCAL.WMB");
  std::filesystem::remove(ds / "MSGS/MAIL.MBR");
  // Without invalidating, the open would answer from list records cached at load and never see the
  // patched file.
  Shared().Lists().InvalidateCache();
  auto before = TakeSnapshot(ds.dir());
  Handle* h = NewHandle();
  kz_test::FileWatch watch;
  // Each name must be refused before any file under MSGS is opened; the removed member files would
  // otherwise be recreated, and the snapshot would differ.
  for (const char* name : {"..", "A/B", "DOTPATH", "QDRIVE", "LOCAL", "MAIL"}) {
    EXPECT_FALSE(OpenSub(*h, name, true, true, true)) << name;
    for (const auto& opened : watch.Opened())
      EXPECT_EQ(opened.find("/MSGS/"), std::string::npos) << name << " opened " << opened;
  }
  EXPECT_EQ(TakeSnapshot(ds.dir()), before);
}

// --- FindHeader -----------------------------------------------------------------------

TEST_F(MessageAreaTest, EveryMessageIsFoundByNumberAndById) {
  DataSet ds;
  Load(ds);
  for (const char* area : {"GENERAL", "GENEALOG", "MAIL"}) {
    Handle* h = Open(area);
    for (const auto& m : ds.manifest()["areas"][area]["messages"]) {
      Header out{};
      int32_t number = m["number"], id = m["id"], record = m["record"];
      // Hint 0 forces the search through the cache and the bucket chain instead of a direct record
      // read.
      EXPECT_EQ(FindHeader(*h, out, kByNumber, number, 0), record) << area << " " << number;
      EXPECT_EQ(ConstByteView(out).I32(msghdr::kNumber), number);
      EXPECT_EQ(ConstByteView(out).I32(msghdr::kText), m["text"].get<int32_t>());
      out.fill(0);
      EXPECT_EQ(FindHeader(*h, out, kById, id, 0), record) << area << " id of " << number;
      EXPECT_EQ(ConstByteView(out).I32(msghdr::kId), id);
    }
    // Killed messages must be found neither by number nor by id.
    for (const auto& k : ds.manifest()["areas"][area]["killed"]) {
      Header out{};
      EXPECT_EQ(FindHeader(*h, out, kByNumber, k["number"], 0), 0);
      EXPECT_EQ(FindHeader(*h, out, kById, k["id"], 0), 0);
    }
    EXPECT_EQ(h->ErrorCount(), 0) << area;
  }
}

TEST_F(MessageAreaTest, MatchingHintAnswersWithOneRead) {
  DataSet ds;
  Load(ds);
  kz_test::FileWatch watch;
  Handle* h = Open("GENERAL");
  Header out;
  for (const auto& m : ds.manifest()["areas"]["GENERAL"]["messages"]) {
    int before = watch.Of("GENERAL.HDR").reads;
    EXPECT_EQ(FindHeader(*h, out, kByNumber, m["number"], m["record"]), m["record"].get<int32_t>());
    // A hint naming the right record is checked with that single record read, and no bucket is
    // read.
    EXPECT_EQ(watch.Of("GENERAL.HDR").reads, before + 1) << "no bucket read";
  }
}

TEST_F(MessageAreaTest, BucketZeroHolds2048Before1024) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENERAL");
  CallScope scope(*h);
  int32_t first = 0;
  // Table 0 is the number table and bucket 0 its first head; the chain is walked through kNext[0].
  ASSERT_TRUE(ReadBucket(*h, 0, 0, first));
  EXPECT_EQ(first, Record(ds, "GENERAL", 2048));
  Header rec;
  ASSERT_TRUE(h->Area().hdr.Read(first, rec));
  EXPECT_EQ(ConstByteView(rec).I32(msghdr::kNext[0]), Record(ds, "GENERAL", 1024));
  // Ids 2 and 4 share a bucket, so the id table also has a chain of two to walk.
  EXPECT_EQ(BucketOf(Id(ds, "GENERAL", 2)), BucketOf(Id(ds, "GENERAL", 4))) << "two ids equal mod 1024";
}

TEST_F(MessageAreaTest, OtherTypesAndKeyZeroAnswerZeroWithoutReading) {
  DataSet ds;
  Load(ds);
  kz_test::FileWatch watch;
  Handle* h = Open("GENERAL");
  Header out{};
  // Types 3 and 0 are neither kByNumber nor kById, and both answer 0.
  EXPECT_EQ(FindHeader(*h, out, 3, 1, 0), 0);
  EXPECT_EQ(FindHeader(*h, out, 0, 1, 0), 0);
  int before = watch.Of("GENERAL.HDR").reads;
  EXPECT_EQ(FindHeader(*h, out, kByNumber, 0, 0), 0);
  EXPECT_EQ(FindHeader(*h, out, kById, 0, 0), 0);
  // Key 0 answers before any file read.
  EXPECT_EQ(watch.Of("GENERAL.HDR").reads, before);
  EXPECT_EQ(h->ErrorCount(), 0);
  // A fresh handle's cache slots are zero: a key in slot 0 reads no record 0.
  EXPECT_EQ(CacheSlotOf(127), 0);
  // Slot 0 of a fresh cache holds record 0, so key 127 must not read record 0 and must fall
  // through to an honest miss.
  EXPECT_EQ(FindHeader(*h, out, kByNumber, 127, 0), 0);
  EXPECT_EQ(h->ErrorCount(), 0);
}

TEST_F(MessageAreaTest, RemovedMessageIsNotFoundThroughItsStaleCacheSlot) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENERAL");
  Handle* other = Open("GENERAL");
  const int32_t number = 5, id = Id(ds, "GENERAL", 5), record = Record(ds, "GENERAL", 5);
  Header out;
  ASSERT_EQ(FindHeader(*h, out, kByNumber, number, 0), record);
  ASSERT_EQ(FindHeader(*h, out, kById, id, 0), record);
  {
    CallScope scope(*h);
    // RemoveHeader runs under a held area inside a call scope.
    AreaHold hold(*h);
    ASSERT_TRUE(hold);
    ASSERT_TRUE(RemoveHeader(*h, record, number, id));
  }
  // After removal, the id cache slot still names the freed record, so the later look-ups prove
  // that a cached record is checked before it is answered.
  ASSERT_EQ(h->Area().caches[1]->slots[static_cast<std::size_t>(CacheSlotOf(id))].record, record);
  EXPECT_EQ(FindHeader(*h, out, kByNumber, number, 0), 0);
  EXPECT_EQ(FindHeader(*h, out, kById, id, 0), 0);
  EXPECT_EQ(FindHeader(*h, out, kById, id, record), 0) << "nor through a hint naming the free record";

  // Another handle gives the id to a new message at another record.
  int32_t fresh = 0;
  {
    CallScope scope(*other);
    AreaHold hold(*other);
    ASSERT_TRUE(hold);
    // The other handle takes the freed record for something else, so the reinserted id must land
    // on a different record.
    ASSERT_EQ(other->Area().hdr.Allocate(), record) << "the freed record, taken by something else";
    Header hdr{};
    ByteView v(hdr);
    v.SetI32(msghdr::kNumber, 3000);
    v.SetI32(msghdr::kId, id);
    fresh = InsertHeader(*other, hdr, 0);
    ASSERT_NE(fresh, 0);
    ASSERT_NE(fresh, record);
  }
  // The first handle's stale slot must not hide the id's new record.
  EXPECT_EQ(FindHeader(*h, out, kById, id, 0), fresh);
  EXPECT_EQ(ConstByteView(out).I32(msghdr::kNumber), 3000);
  EXPECT_EQ(h->ErrorCount(), 0);
  EXPECT_EQ(other->ErrorCount(), 0);
}

TEST_F(MessageAreaTest, HintNamingAFreeRecordIsNeverAnswered) {
  DataSet ds;
  Load(ds);
  const auto& killed = ds.manifest()["areas"]["GENERAL"]["killed"][0];
  int32_t r = killed["record"], number = killed["number"], id = killed["id"];
  // A free record whose key fields still match.
  auto hdr = ReadBytes(ds / "MSGS/GENERAL.HDR");
  // A view onto record r inside the raw file image, patched before the area is opened.
  ByteView v(hdr.data() + HdrOffset(r), 256);
  ASSERT_EQ(v.U8(0), kFreeMark);
  v.SetI32(msghdr::kNumber, number);
  v.SetI32(msghdr::kId, id);
  WriteBytes(ds / "MSGS/GENERAL.HDR", hdr);
  Handle* h = Open("GENERAL");
  Header out;
  // Both keys match, but the free mark at byte 0 must make the hint fail.
  EXPECT_EQ(FindHeader(*h, out, kByNumber, number, r), 0);
  EXPECT_EQ(FindHeader(*h, out, kById, id, r), 0);
}

// --- insertion, removal, message ids ---------------------------------------------------

TEST_F(MessageAreaTest, CollidingKeysAreRenumbered) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENERAL");
  CallScope scope(*h);
  AreaHold hold(*h);
  ASSERT_TRUE(hold);
  const int32_t id1 = Id(ds, "GENERAL", 1);
  Header hdr{};
  ByteView v(hdr);
  // Number 2 is taken, so insertion moves on to the free number 3.
  v.SetI32(msghdr::kNumber, 2);  // 2 is taken, 3 is free (killed)
  v.SetI32(msghdr::kId, id1);
  int32_t r = InsertHeader(*h, hdr, 0);
  ASSERT_NE(r, 0);
  // InsertHeader writes the new keys back into the caller's buffer.
  EXPECT_EQ(v.I32(msghdr::kNumber), 3);
  // A taken id is stepped down: id1 becomes id1 - 1.
  EXPECT_EQ(v.I32(msghdr::kId), id1 - 1);
  Header out;
  EXPECT_EQ(FindHeader(*h, out, kByNumber, 3, 0), r);
  EXPECT_EQ(FindHeader(*h, out, kById, id1 - 1, 0), r);
  // The existing messages keep their keys and records.
  EXPECT_EQ(FindHeader(*h, out, kById, id1, 0), Record(ds, "GENERAL", 1));
  EXPECT_EQ(FindHeader(*h, out, kByNumber, 2, 0), Record(ds, "GENERAL", 2));
}

TEST_F(MessageAreaTest, InsertionBeyondItsBoundsChangesNothing) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENERAL");
  CallScope scope(*h);
  struct Case {
    const char* what;
    int32_t number;
  };
  // Number 1024 is taken, and the next candidate would lie more than 10 above the count; INT32_MAX
  // is taken by the insert just before, and the number cannot be stepped past the limit.
  for (Case c : {Case{"1024 is taken and above count + 10", 1024}, Case{"a number at the limit", INT32_MAX}}) {
    if (c.number == INT32_MAX) {
      AreaHold hold(*h);
      Header first{};
      ByteView(first).SetI32(msghdr::kNumber, INT32_MAX);
      ASSERT_NE(InsertHeader(*h, first, 0), 0);
    }
    auto before = ReadBytes(ds / "MSGS/GENERAL.HDR");
    {
      AreaHold hold(*h);
      Header hdr{};
      ByteView(hdr).SetI32(msghdr::kNumber, c.number);
      ByteView(hdr).SetI32(msghdr::kId, 12345);
      EXPECT_EQ(InsertHeader(*h, hdr, 0), 0) << c.what;
    }
    auto after = ReadBytes(ds / "MSGS/GENERAL.HDR");
    // The record allocated for it went back to the free chain: the file
    // may have grown, but no record in use was added or changed.
    ASSERT_GE(after.size(), before.size());
    // Compares the id table (4236 to 8332) and then the number table (140 to 4236) with their
    // state before the refused insert.
    EXPECT_TRUE(std::equal(before.begin() + 4236, before.begin() + 8332, after.begin() + 4236)) << c.what;
    EXPECT_TRUE(std::equal(before.begin() + 140, before.begin() + 4236, after.begin() + 140)) << c.what;
  }
}

TEST_F(MessageAreaTest, MessageIdsPackDateAndTime) {
  struct Case {
    int year, month, day, hour, minute, random;
    int32_t id;
  };
  for (Case c : {Case{2026, 3, 15, 10, 5, 17, 968704657}, Case{2010, 6, 1, 0, 0, 0, 1157365760}}) {
    Header hdr{};
    hdr[msghdr::kDate] = static_cast<uint8_t>(c.year - 1900);
    hdr[msghdr::kDate + 1] = static_cast<uint8_t>(c.month);
    hdr[msghdr::kDate + 2] = static_cast<uint8_t>(c.day);
    hdr[msghdr::kHour] = static_cast<uint8_t>(c.hour);
    hdr[msghdr::kMinute] = static_cast<uint8_t>(c.minute);
    EXPECT_EQ(ComputeMessageId(hdr, c.random), c.id);
    SetMessageIdRandomForTests([&] { return c.random; });
    EXPECT_EQ(NewMessageId(hdr), c.id);
  }
  SetMessageIdRandomForTests(nullptr);
  // Fields are masked: an hour of 200 does not reach the day bits.
  Header hdr{};
  hdr[msghdr::kHour] = 200;
  // The hour is masked to 5 bits at bit 13: 200 & 31 = 8, and 8 << 13 = 65536, with nothing above
  // bit 17.
  EXPECT_EQ(ComputeMessageId(hdr, 0) & ((1 << 18) - 1), (200 & 31) << 13);
  // Negative keys still map to buckets and cache slots in range: BucketOf(-1025) is 1, and
  // INT32_MIN gives bucket 0 and slot 8.
  EXPECT_EQ(BucketOf(INT32_MIN), 0);
  EXPECT_EQ(CacheSlotOf(INT32_MIN), 8);
  EXPECT_EQ(BucketOf(-1025), 1);
  EXPECT_EQ(CacheSlotOf(-128), 1);
}

TEST_F(MessageAreaTest, SetLoggedChangesOneByteOfOneHeader) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENERAL");
  struct Case {
    int32_t number;
    int32_t type;
  };
  for (Case c : {Case{4, 1}, Case{5, 2}, Case{1024, 3}}) {
    // Type 1 takes a message number; types 2 and 3 take an id.
    int32_t key = c.type == 1 ? c.number : Id(ds, "GENERAL", c.number);
    auto before = ReadBytes(ds / "MSGS/GENERAL.HDR");
    SetLogged(*h, key, c.type);
    auto after = ReadBytes(ds / "MSGS/GENERAL.HDR");
    ASSERT_EQ(after.size(), before.size());
    std::size_t at = HdrOffset(Record(ds, "GENERAL", c.number)) + msghdr::kLogged;
    EXPECT_EQ(after[at], 1) << c.number;
    // The one expected byte is put back so the whole file can be compared.
    after[at] = before[at];
    EXPECT_EQ(after, before) << "nothing else changed, type " << c.type;
  }
  auto before = ReadBytes(ds / "MSGS/GENERAL.HDR");
  // Key 0 and a number with no message must leave the file byte-for-byte unchanged.
  SetLogged(*h, 0, 1);
  SetLogged(*h, 999, 1);
  EXPECT_EQ(ReadBytes(ds / "MSGS/GENERAL.HDR"), before);
}

// --- texts ------------------------------------------------------------------------------

TEST_F(MessageAreaTest, TextsReadPackedOrNotAsTheManifestSays) {
  DataSet ds;
  Load(ds);
  for (const char* area : {"GENERAL", "GENEALOG", "MAIL"}) {
    Handle* h = Open(area);
    for (const auto& m : ds.manifest()["areas"][area]["messages"]) {
      int32_t number = m["number"];
      Buffer b;
      // The manifest says whether each text is stored packed; UnpackMsg must give the same lines
      // either way.
      UnpackMsg(*h, m["text"], b.msg, false);
      EXPECT_EQ(b.Lines(), ExpectedLines(ds, area, number)) << area << " " << number;
    }
    EXPECT_EQ(h->ErrorCount(), 0);
  }
}

TEST_F(MessageAreaTest, SearchAndFirstLine) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENEALOG");
  Header hdr;
  ASSERT_NE(FindHeader(*h, hdr, kByNumber, 1, 0), 0);
  // The search is case-sensitive: "END" matches and "end" does not.
  EXPECT_TRUE(SearchText(*h, hdr, "END"));
  EXPECT_FALSE(SearchText(*h, hdr, "end"));
  // An empty pattern never matches.
  EXPECT_FALSE(SearchText(*h, hdr, ""));
  EXPECT_TRUE(SearchText(*h, hdr, "PARISH"));
  // Message 2 yields its manifest address, and message 1 falls back to its first text line.
  EXPECT_EQ(GetIAddress(*h, Text(ds, "GENEALOG", 2)), Message(ds, "GENEALOG", 2)["address"].get<std::string>());
  EXPECT_EQ(GetIAddress(*h, Text(ds, "GENEALOG", 1)), Message(ds, "GENEALOG", 1)["lines"][0].get<std::string>());
  // Text 0 and a text past the file both give an empty string.
  EXPECT_EQ(GetIAddress(*h, 0), "");
  EXPECT_EQ(GetIAddress(*h, 9999), "");
  EXPECT_EQ(h->ErrorCount(), 0);
}

TEST_F(MessageAreaTest, HandleOpenedBeforeAPeerGrewTheFilesFindsTheNewMessage) {
  DataSet ds;
  Load(ds);
  Handle* first = Open("GENERAL");
  // Counts taken before the peer writes; the new records must lie past both.
  const int32_t hdrCount = first->Area().hdr.RecordCount();
  const int32_t msgCount = first->Area().msg.RecordCount();
  Handle* writer = Open("GENERAL");
  int32_t record = 0, text = 0;
  {
    CallScope scope(*writer);
    AreaHold hold(*writer);
    ASSERT_TRUE(hold);
    // Take the free records, so that both files grow past the first
    // handle's counts.
    ASSERT_NE(writer->Area().hdr.Allocate(), 0);
    ASSERT_NE(writer->Area().msg.Allocate(), 0);
    Buffer b;
    for (int i = 0; i < 3; ++i) AddLine(b.msg, "new text line " + std::to_string(i) + std::string(100, '#'));
    text = WriteTextChain(writer->Area().msg, b.msg, false);
    ASSERT_GT(text, msgCount);
    Header hdr{};
    ByteView v(hdr);
    v.SetI32(msghdr::kNumber, 2049);
    v.SetI32(msghdr::kId, 4242);
    v.SetI32(msghdr::kText, text);
    record = InsertHeader(*writer, hdr, 0);
    ASSERT_GT(record, hdrCount);
  }
  Header out;
  // The first handle must find a record beyond the count it saw at open, and read its text chain.
  EXPECT_EQ(FindHeader(*first, out, kByNumber, 2049, 0), record);
  Buffer b;
  UnpackMsg(*first, ConstByteView(out).I32(msghdr::kText), b.msg, false);
  ASSERT_EQ(b.Lines().size(), 3u);
  EXPECT_EQ(b.Lines()[2], "new text line 2" + std::string(100, '#'));
  EXPECT_EQ(first->ErrorCount(), 0);
}

// --- ChangeSub ----------------------------------------------------------------------------

TEST_F(MessageAreaTest, ChangeSubCopiesTheHeaderIntoListRecordAndRamEntry) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENERAL");
  ByteView s = h->Subtype();
  s.SetPStr(subtype::kTitle, subtype::kTitleField, "Renamed discussion");
  // word0 goes to the list's word at 108, and its low byte 0x11 to the RAM entry.
  s.SetU16(subtype::kWord0, 0x0311);
  s.SetI32(subtype::kValue2, 4711);
  s.SetPStr(subtype::kString47, subtype::kString47Field, "MODERATOR");
  s.SetI32(subtype::kValue108, 6000);
  s.SetU8(subtype::kByte112, 9);
  ChangeSub(*h);
  auto list = ReadBytes(ds / "SYS/SUBBOARD.KZ2");
  ConstByteView r(list.data() + ListOffset(ListRecordOf(ds, "GENERAL")), 160);
  EXPECT_EQ(r.PStr(listrec::kTitle, listrec::kTitleField), "Renamed discussion");
  EXPECT_EQ(r.U16(listrec::kWord108), 0x0311);
  EXPECT_EQ(r.I32(listrec::kValue110), 4711);
  EXPECT_EQ(r.PStr(listrec::kString114, listrec::kAreaString114Field), "MODERATOR");
  EXPECT_EQ(r.I32(listrec::kValue141), 6000);
  EXPECT_EQ(r.U8(listrec::kByte145), 9);
  AreaList& l = Shared().Lists().List(ListKind::kAreas);
  const RamEntry* e = l.Entry(l.FindIndex("GENERAL"));
  EXPECT_EQ(e->byte108, 0x11);
  EXPECT_EQ(e->value110, 4711);
  auto hdr = ReadBytes(ds / "MSGS/GENERAL.HDR");
  // ChangeSub also writes the handle's subtype copy back to bytes 12 to 140 of the header file.
  EXPECT_TRUE(std::equal(hdr.begin() + 12, hdr.begin() + 140, h->SubtypeBytes())) << "the header is written";
  ListRecord rec;
  ASSERT_NE(Shared().Lists().FindListRecord(ListKind::kAreas, "GENERAL", rec), 0);
  // FindListRecord must return the rewritten record, not one cached earlier.
  EXPECT_EQ(ConstByteView(rec).PStr(listrec::kTitle, listrec::kTitleField), "Renamed discussion")
      << "the list-record cache holds nothing stale";
}

TEST_F(MessageAreaTest, ChangeSubKeepsCountersAnotherHandleRaised) {
  DataSet ds;
  Load(ds);
  Handle* stale = Open("GENERAL");
  Handle* poster = Open("GENERAL");
  {
    CallScope scope(*poster);
    AreaHold hold(*poster);
    ASSERT_TRUE(hold);
    ByteView s = poster->Subtype();
    s.SetI32(subtype::kCount, 7);
    s.SetI32(subtype::kHighest, 2049);
    s.SetI32(subtype::kLast, 2049);
    s.SetI32(subtype::kLastRecord, 8);
    // SubtypeChanged under the hold writes the counters when the hold is released at the block's
    // end.
    SubtypeChanged(*poster);
  }
  ByteView s = stale->Subtype();
  // The stale handle still has the count from its own open.
  ASSERT_EQ(s.I32(subtype::kCount), 6) << "the stale copy";
  s.SetPStr(subtype::kTitle, subtype::kTitleField, "New title");
  ChangeSub(*stale);
  auto hdr = ReadBytes(ds / "MSGS/GENERAL.HDR");
  ConstByteView f(hdr.data() + 12, 128);
  EXPECT_EQ(f.PStr(subtype::kTitle, subtype::kTitleField), "New title");
  // ChangeSub keeps the counters already on disk and writes only the title from the stale copy.
  EXPECT_EQ(f.I32(subtype::kCount), 7);
  EXPECT_EQ(f.I32(subtype::kHighest), 2049);
  EXPECT_EQ(f.I32(subtype::kLast), 2049);
  EXPECT_EQ(f.I32(subtype::kFirst), 1);
  EXPECT_EQ(f.I32(subtype::kLastRecord), 8);
  // After writing, the stale handle's copy matches the file, counters included.
  EXPECT_TRUE(std::equal(hdr.begin() + 12, hdr.begin() + 140, stale->SubtypeBytes()))
      << "the handle's copy holds what was written";
}

TEST_F(MessageAreaTest, ChangeSubWritesNoStaleListRecord) {
  for (const char* change : {"freed", "renamed"}) {
    DataSet ds;
    Load(ds);
    Handle* h = Open("GENERAL");
    auto list = ReadBytes(ds / "SYS/SUBBOARD.KZ2");
    std::size_t at = ListOffset(ListRecordOf(ds, "GENERAL"));
    // Either the record is freed (first byte 255) or its name's seventh letter is changed.
    if (std::string(change) == "freed")
      list[at] = 255;
    else
      list[at + 17 + 7] = 'X';  // "GENERAX"
    WriteBytes(ds / "SYS/SUBBOARD.KZ2", list);
    h->Subtype().SetPStr(subtype::kTitle, subtype::kTitleField, "Changed");
    ChangeSub(*h);
    // With the list record no longer GENERAL's, ChangeSub must leave the list file untouched.
    EXPECT_EQ(ReadBytes(ds / "SYS/SUBBOARD.KZ2"), list) << change;
    // Restart unloads, so the next case loads its own fresh data set.
    Restart();
  }
}

// --- the area hold ------------------------------------------------------------------------

TEST_F(MessageAreaTest, AreaHeaderIsWrittenAtOnceOrAtTheOutermostRelease) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENERAL");
  auto title = [&] {
    auto hdr = ReadBytes(ds / "MSGS/GENERAL.HDR");
    return std::string(ConstByteView(hdr.data() + 12, 128).PStr(subtype::kTitle, subtype::kTitleField));
  };
  CallScope scope(*h);
  h->Subtype().SetPStr(subtype::kTitle, subtype::kTitleField, "Outside");
  SubtypeChanged(*h);
  // With no hold, SubtypeChanged writes at once.
  EXPECT_EQ(title(), "Outside") << "no lock: written at once";
  ASSERT_TRUE(HoldArea(*h));
  // Holds nest: the second HoldArea only deepens the count.
  ASSERT_TRUE(HoldArea(*h));
  h->Subtype().SetPStr(subtype::kTitle, subtype::kTitleField, "Inside");
  SubtypeChanged(*h);
  EXPECT_EQ(title(), "Outside");
  ReleaseArea(*h);
  EXPECT_EQ(title(), "Outside") << "an inner release writes nothing";
  ReleaseArea(*h);
  // Only the release that ends the outermost hold writes the header.
  EXPECT_EQ(title(), "Inside");
  // The outermost hold rereads the header into the handle.
  h->Subtype().SetPStr(subtype::kTitle, subtype::kTitleField, "Not written");
  // The outermost hold rereads the header, dropping the unwritten change.
  ASSERT_TRUE(HoldArea(*h));
  EXPECT_EQ(h->Subtype().PStr(subtype::kTitle, subtype::kTitleField), "Inside");
  ReleaseArea(*h);
}

TEST_F(MessageAreaTest, RamIndexTablesTakeBucketChangesUntilTheOutermostRelease) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENERAL");
  CallScope scope(*h);
  auto before = ReadBytes(ds / "MSGS/GENERAL.HDR");
  // Outside a hold there are no RAM index tables to use.
  EXPECT_FALSE(UseIndexTables(*h)) << "only while the area is held";
  int32_t r = 0;
  {
    AreaHold hold(*h);
    ASSERT_TRUE(hold);
    ASSERT_TRUE(UseIndexTables(*h));
    Header hdr{};
    ByteView(hdr).SetI32(msghdr::kNumber, 700);
    ByteView(hdr).SetI32(msghdr::kId, 7007);
    r = InsertHeader(*h, hdr, 0);
    ASSERT_NE(r, 0);
    int32_t bucket = 0;
    // While held, bucket reads see the new head in the RAM tables, though the file's tables are
    // unchanged.
    ASSERT_TRUE(ReadBucket(*h, 0, BucketOf(700), bucket));
    EXPECT_EQ(bucket, r);
    auto during = ReadBytes(ds / "MSGS/GENERAL.HDR");
    EXPECT_TRUE(std::equal(before.begin() + 140, before.begin() + 8332, during.begin() + 140))
        << "the tables in the file are untouched while held";
  }
  // The outermost release writes the tables out and frees them.
  EXPECT_EQ(h->Area().indexTables, nullptr);
  auto after = ReadBytes(ds / "MSGS/GENERAL.HDR");
  // The number and id bucket heads in the file now name the new record.
  EXPECT_EQ(ConstByteView(after).I32(140 + 4 * BucketOf(700)), r);
  EXPECT_EQ(ConstByteView(after).I32(4236 + 4 * BucketOf(7007)), r);
  Header out;
  EXPECT_EQ(FindHeader(*h, out, kByNumber, 700, 0), r);
}
