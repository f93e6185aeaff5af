// One table over every export that takes a handle. With a null pointer and
// with a handle already done, each answers its failure value, leaves every
// buffer and every file as it was and reads nothing through the pointer
// (AddressSanitizer would see a read of the freed handle). On a live
// handle, no export returns with a header lock on any file: a second open
// file description takes each one at once.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "support/export_fixture.h"

using namespace kz_test;

namespace {

// Every buffer an export may read or write, filled with a pattern or with
// the records of the data set.
struct Buffers {
  // Each array is sized by its record's constant, so a call that writes a whole record lands
  // inside its own member and any stray write shows up in the byte comparison.
  uint8_t header[KZ_MSGHEADER_SIZE];
  uint8_t dirRec[KZ_DIRREC_SIZE];
  uint8_t listRec[KZ_LISTREC_SIZE];
  uint8_t ramEntry[KZ_RAMENTRY_SIZE];
  uint8_t member[KZ_MEMBERREC_SIZE];
  uint8_t out[KZ_STRING_SIZE];
  // Record number that Dsearch returns through its last argument. It is part of the compared
  // bytes, so a write to it on a bad handle counts as a changed buffer.
  int32_t record;
  // The line list that UnpackMsg and GetDescription fill. Its count and line pointers are compared
  // byte for byte like the arrays.
  MsgBuffer msg;

  void Fill() {
    // The memset also covers padding, such as any gap before `record`, so the raw memcmp in
    // operator== compares known bytes. ClearMsg then runs so that msg holds an empty list rather
    // than pattern bytes.
    std::memset(static_cast<void*>(this), 0x5A, sizeof *this);
    ClearMsg(&msg);
  }
  // Raw byte comparison: every array, `record`, padding and msg's count and pointers must match
  // exactly.
  bool operator==(const Buffers& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

// The name is used only to label failures; the call runs one export with fixed arguments on the
// given handle and buffers.
struct Case {
  const char* name;
  // The call; its answer as a number (pointers as their value).
  std::function<intptr_t(HandleRec*, Buffers&)> call;
};

// Turns a pointer result into a number, so a null pointer compares equal to the failure value 0
// like the other exports.
intptr_t P(const void* p) { return reinterpret_cast<intptr_t>(p); }

// Built once on first use. Exports that return nothing answer 0 through the comma operator, so for
// them only the buffer, file and memory checks matter. The lock test runs the table in this order
// on one live handle, so pairs depend on it: CAROL is added before UpdateHighMsg and DeleteMember,
// TABLE before DeleteSubboard, TABLE.ZIP before KillFile and TABLEDIR before DeleteDirectory.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"SubListCount", [](HandleRec* h, Buffers&) { return intptr_t(SubListCount(h, 0)); }},
      {"GetListRAMNo", [](HandleRec* h, Buffers& b) { return GetListRAMNo(h, 1, 1, b.ramEntry), intptr_t(0); }},
      {"GetListIndexNo", [](HandleRec* h, Buffers& b) { return GetListIndexNo(h, 1, 1, b.listRec), intptr_t(0); }},
      {"GetRamIndex", [](HandleRec* h, Buffers&) { return intptr_t(GetRamIndex(h, PStr("GENERAL"), 1)); }},
      {"OpenSub", [](HandleRec* h, Buffers&) { return intptr_t(OpenSub(h, PStr("GENERAL"), 1, 1, 1)); }},
      {"GetSubtypePtr", [](HandleRec* h, Buffers&) { return P(GetSubtypePtr(h)); }},
      {"FindHeader", [](HandleRec* h, Buffers& b) { return intptr_t(FindHeader(h, b.header, KZ_BY_NUMBER, 2, 0)); }},
      {"UnpackMsg",
       [](HandleRec* h, Buffers& b) {
         // The text position comes from message 2's header as Inputs read it. On a bad handle msg
         // must stay empty, so the answer is its count, 0.
         UnpackMsg(h, kz_get_i32(b.header, KZ_MSGHDR_TEXT), &b.msg, 0);
         return intptr_t(b.msg.count);
       }},
      {"GetIAddress",
       [](HandleRec* h, Buffers& b) { return GetIAddress(h, kz_get_i32(b.header, KZ_MSGHDR_TEXT), b.out), intptr_t(0); }},
      {"SearchText", [](HandleRec* h, Buffers& b) { return intptr_t(SearchText(h, b.header, PStr("GLAD"))); }},
      {"SetLogged", [](HandleRec* h, Buffers&) { return SetLogged(h, 2, KZ_BY_NUMBER), intptr_t(0); }},
      {"ChangeSub", [](HandleRec* h, Buffers&) { return ChangeSub(h), intptr_t(0); }},
      {"MsgPost",
       [](HandleRec* h, Buffers& b) {
         // Posted with message 2's header as the caller's header.
         MsgBuffer text;
         ClearMsg(&text);
         AddLine(&text, PStr("A line of the table."));
         // MsgPost writes the new message number into the header it is given (kzclient reads it
         // back from there). On a bad handle the buffer check therefore shows that nothing was
         // written into b.header.
         intptr_t r = MsgPost(h, &text, b.header, 0, 1, 1, 0);
         // The local list is released here, so the memory comparison at the end of the first test
         // sees nothing held by the test's own lines.
         DisposeMsg(&text);
         return r;
       }},
      {"KillMsgId", [](HandleRec* h, Buffers&) { return KillMsgId(h, 5), intptr_t(0); }},
      {"AutoTrim", [](HandleRec* h, Buffers&) { return AutoTrim(h), intptr_t(0); }},
      {"MSearch", [](HandleRec* h, Buffers& b) { return intptr_t(MSearch(h, PStr("ALICE"), b.member)); }},
      {"AddMember", [](HandleRec* h, Buffers& b) { return intptr_t(AddMember(h, PStr("CAROL"), b.member)); }},
      {"UpdateHighMsg", [](HandleRec* h, Buffers&) { return UpdateHighMsg(h, PStr("CAROL"), 5), intptr_t(0); }},
      {"DeleteMember", [](HandleRec* h, Buffers&) { return intptr_t(DeleteMember(h, PStr("CAROL"))); }},
      {"RepairSubboard", [](HandleRec* h, Buffers&) { return intptr_t(RepairSubboard(h, nullptr)); }},
      {"AddSubboard",
       [](HandleRec* h, Buffers& b) { return intptr_t(AddSubboard(h, PStr("TABLE"), b.header, PStr("K:\\MSGS\\"))); }},
      {"DeleteSubboard", [](HandleRec* h, Buffers&) { return intptr_t(DeleteSubboard(h, PStr("TABLE"), 1)); }},
      {"CloseSub", [](HandleRec* h, Buffers&) { return CloseSub(h), intptr_t(0); }},
      {"OpenDirByName", [](HandleRec* h, Buffers&) { return intptr_t(OpenDirByName(h, PStr("UPLOADS"), 1)); }},
      {"GetDirHeaderPtr", [](HandleRec* h, Buffers&) { return P(GetDirHeaderPtr(h)); }},
      {"DirRecs", [](HandleRec* h, Buffers&) { return intptr_t(DirRecs(h)); }},
      {"DescRecs", [](HandleRec* h, Buffers&) { return intptr_t(DescRecs(h)); }},
      {"Dsearch", [](HandleRec* h, Buffers& b) { return Dsearch(h, PStr("ALPHA.ZIP"), b.dirRec, &b.record), intptr_t(0); }},
      {"ReadDir", [](HandleRec* h, Buffers& b) { return ReadDir(h, b.dirRec, 1), intptr_t(0); }},
      {"WriteDir", [](HandleRec* h, Buffers& b) { return WriteDir(h, b.dirRec, 1), intptr_t(0); }},
      {"FilePath", [](HandleRec* h, Buffers& b) { return FilePath(h, b.dirRec, b.out), intptr_t(0); }},
      {"UpdateFileCount", [](HandleRec* h, Buffers& b) { return UpdateFileCount(h, b.dirRec, 1), intptr_t(0); }},
      {"GetDescription",
       [](HandleRec* h, Buffers& b) {
         // The description position comes from ALPHA.ZIP's directory record that Inputs filled.
         GetDescription(h, kz_get_i32(b.dirRec, KZ_DIRREC_DESCRIPTION), &b.msg);
         return intptr_t(b.msg.count);
       }},
      {"SearchDescription",
       [](HandleRec* h, Buffers& b) { return intptr_t(SearchDescription(h, b.dirRec, PStr("ALPHA"))); }},
      {"ChangeDir", [](HandleRec* h, Buffers&) { return ChangeDir(h), intptr_t(0); }},
      {"NewFile",
       [](HandleRec* h, Buffers& b) {
         // NewFile gets a copy, so b.dirRec keeps the record that later cases such as WriteDir and
         // FilePath read.
         uint8_t rec[KZ_DIRREC_SIZE];
         std::memcpy(rec, b.dirRec, sizeof rec);
         std::memcpy(rec + KZ_DIRREC_NAME, "\010TABLE.ZIP", 9);
         NewFile(h, rec, nullptr);
         return intptr_t(0);
       }},
      {"KillFile", [](HandleRec* h, Buffers&) { return KillFile(h, PStr("TABLE.ZIP"), 1), intptr_t(0); }},
      {"RepairLibrary", [](HandleRec* h, Buffers&) { return intptr_t(RepairLibrary(h, nullptr)); }},
      {"AddDirectory",
       [](HandleRec* h, Buffers& b) { return intptr_t(AddDirectory(h, PStr("TABLEDIR"), b.dirRec, PStr("K:\\DIRS\\"))); }},
      {"DeleteDirectory", [](HandleRec* h, Buffers&) { return intptr_t(DeleteDirectory(h, PStr("TABLEDIR"), 1)); }},
      {"CloseDir", [](HandleRec* h, Buffers&) { return CloseDir(h), intptr_t(0); }},
      {"OpenDir", [](HandleRec* h, Buffers& b) { return intptr_t(OpenDir(h, b.listRec, 1)); }},
      {"GetErrorCountPtr", [](HandleRec* h, Buffers&) { return P(GetErrorCountPtr(h)); }},
      {"TallowbrookDone", [](HandleRec* h, Buffers&) { return TallowbrookDone(h), intptr_t(0); }},
  };
  // The same vector is returned on every call, so both tests see one order.
  return cases;
}

class HandleTableTest : public ExportTest {
 protected:
  // Buffers holding real records: message 2 of GENERAL, ALPHA.ZIP of
  // UPLOADS and UPLOADS's list record.
  Buffers Inputs(HandleRec* h) {
    // The helper returns a value, so it uses EXPECT_ and not ASSERT_, because gtest's ASSERT_
    // macros need a function returning void.
    Buffers b;
    b.Fill();
    EXPECT_EQ(OpenSub(h, PStr("GENERAL"), 1, 1, 1), 1);
    EXPECT_NE(FindHeader(h, b.header, KZ_BY_NUMBER, 2, 0), 0);
    EXPECT_EQ(OpenDirByName(h, PStr("UPLOADS"), 1), 1);
    // Dsearch returns nothing; the record number it leaves in b.record is the only sign that
    // ALPHA.ZIP was found, and the next line checks it.
    Dsearch(h, PStr("ALPHA.ZIP"), b.dirRec, &b.record);
    EXPECT_NE(b.record, 0);
    // GetRamIndex's answer for UPLOADS is passed straight on as GetListIndexNo's index, which
    // fills listRec.
    GetListIndexNo(h, GetRamIndex(h, PStr("UPLOADS"), 2), 1, b.listRec);
    return b;
  }
};

}  // namespace

TEST_F(HandleTableTest, NullAndDoneHandlesAnswerFailureAndChangeNothing) {
  DataSet ds;
  HandleRec* live = Init(ds);
  ASSERT_NE(live, nullptr);
  const Buffers inputs = Inputs(live);
  // A second session on the same data set. It opens GENERAL so that it holds state, then ends,
  // leaving `done` as a pointer to a finished handle.
  HandleRec* done = Init(ds);
  ASSERT_NE(done, nullptr);
  ASSERT_EQ(OpenSub(done, PStr("GENERAL"), 1, 1, 1), 1);
  TallowbrookDone(done);
  // A count of 1 shows that the finished handle is gone and only `live` remains.
  ASSERT_EQ(GetHandleCount(), 1);

  // The snapshot and the memory figure are taken after all setup, so only the table's calls on bad
  // pointers are measured.
  const Snapshot files = TakeSnapshot(ds.dir());
  const int32_t memory = GetMemory();
  for (HandleRec* bad : {static_cast<HandleRec*>(nullptr), done}) {
    for (const Case& c : Cases()) {
      Buffers b;
      // memcpy instead of assignment copies the padding too; each case starts from the same bytes
      // that Inputs produced.
      std::memcpy(static_cast<void*>(&b), &inputs, sizeof b);
      // 0 is the failure answer for every export in the table, pointer accessors included.
      EXPECT_EQ(c.call(bad, b), 0) << c.name << (bad ? " (done)" : " (null)");
      EXPECT_TRUE(b == inputs) << c.name << (bad ? " (done)" : " (null)") << ": a buffer changed";
    }
  }
  EXPECT_EQ(TakeSnapshot(ds.dir()), files);
  EXPECT_EQ(GetMemory(), memory);
  EXPECT_EQ(GetHandleCount(), 1);
  // No error was counted on the live handle, neither by Inputs nor by any call on the other
  // pointers.
  EXPECT_EQ(*GetErrorCountPtr(live), 0);
  TallowbrookDone(live);
}

TEST_F(HandleTableTest, NoExportReturnsWithAHeaderLock) {
  DataSet ds;
  // The files of GENERAL and UPLOADS and the system lists, any of which an export might leave
  // locked.
  const std::vector<std::string> files = {
      ds / "MSGS/GENERAL.HDR", ds / "MSGS/GENERAL.MSG", ds / "MSGS/GENERAL.WMB", ds / "DIRS/UPLOADS.KZ2",
      ds / "DIRS/UPLOADS.EDF", ds / "SYS/SUBBOARD.KZ2", ds / "SYS/FILEDIR.KZ2",  ds / "SYS/USER.KZ2",
      ds / "SYS/ALIAS.KZ2"};
  HandleRec* h = Init(ds);
  ASSERT_NE(h, nullptr);
  Buffers b = Inputs(h);
  // One handle and one shared Buffers run through the whole table in order, so later cases see
  // what earlier ones wrote.
  for (const Case& c : Cases()) {
    // Skipped here because it would end the handle that the remaining cases use; it runs after the
    // loop.
    if (std::string_view(c.name) == "TallowbrookDone") continue;
    // Both open before each call, so every call has files to leave locked.
    ASSERT_EQ(OpenSub(h, PStr("GENERAL"), 1, 1, 1), 1);
    ASSERT_EQ(OpenDirByName(h, PStr("UPLOADS"), 1), 1);
    c.call(h, b);
    for (const std::string& f : files) EXPECT_TRUE(HeaderLockFree(f)) << c.name << " left " << f << " locked";
    // Any file the handle has open that is not in the fixed list is checked too.
    for (const std::string& f : OpenFilesOf(h)) EXPECT_TRUE(HeaderLockFree(f)) << c.name << " left " << f << " locked";
  }
  // Whatever UnpackMsg and GetDescription put into b.msg during the table is released once, here.
  DisposeMsg(&b.msg);
  EXPECT_EQ(*GetErrorCountPtr(h), 0) << "every call of the table succeeds on a live handle";
  TallowbrookDone(h);
  // Ending the session must also leave every listed file unlocked.
  for (const std::string& f : files) EXPECT_TRUE(HeaderLockFree(f)) << f;
}
