// TallowbrookInit and TallowbrookDone, the handle's documented layout and
// its three accessors, the shared state's life across handles, the error
// counter, and what happens when the work of an export throws.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "kz/file_backend.h"
#include "kz/io_state.h"
#include "kz/shared_state.h"
#include "kzcheck/kzcheck.h"
#include "kzgen/generator.h"
#include "support/counting_alloc.h"
#include "support/export_fixture.h"
#include "support/fault_file.h"

using namespace kz_test;
namespace fs = std::filesystem;

namespace {

class EngineExportsTest : public ExportTest {};

// Answers an empty vector when the file is shorter than offset plus n, so the size comparison
// after it fails instead of reading past the end.
std::vector<uint8_t> FileBytes(const std::string& path, std::size_t offset, std::size_t n) {
  std::vector<uint8_t> all = ReadBytes(path);
  if (all.size() < offset + n) return {};
  return std::vector<uint8_t>(all.begin() + static_cast<long>(offset), all.begin() + static_cast<long>(offset + n));
}

// The RAM list k (1 areas, 2 directories) as the exports show it.
std::vector<std::string> RamNames(HandleRec* h, int32_t k) {
  std::vector<std::string> names;
  // SubListCount numbers the lists from 0 while GetListRAMNo numbers them from 1, hence k - 1;
  // entries are fetched by index 1 through n.
  const int32_t n = SubListCount(h, k - 1);
  for (int32_t i = 1; i <= n; ++i) {
    uint8_t e[KZ_RAMENTRY_SIZE];
    GetListRAMNo(h, i, k, e);
    names.push_back(StrOf(e + KZ_RAMENTRY_NAME));
  }
  return names;
}

}  // namespace

// Pins the public block: 2477 bytes, the Subtype copy at offset 1203, the DirHeader copy at 2142
// and an aligned error counter at 2472, starting at 0.
TEST_F(EngineExportsTest, TheHandleFollowsItsLayoutAndTheAccessorsPointIntoIt) {
  DataSet ds;
  EXPECT_EQ(HandleSize(), 2477);
  HandleRec* h = Init(ds);
  ASSERT_NE(h, nullptr);
  auto* base = reinterpret_cast<uint8_t*>(h);
  EXPECT_EQ(GetSubtypePtr(h), base + 1203);
  EXPECT_EQ(GetDirHeaderPtr(h), base + 2142);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetErrorCountPtr(h)), base + 2472);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(GetErrorCountPtr(h)) % alignof(int32_t), 0u);
  EXPECT_EQ(*GetErrorCountPtr(h), 0);

  ASSERT_EQ(OpenSub(h, PStr("GENERAL"), 1, 1, 1), 1);
  // The Subtype copy mirrors GENERAL.HDR starting at byte 12 of the file, for KZ_SUBTYPE_SIZE
  // bytes.
  std::vector<uint8_t> file = FileBytes(ds / "MSGS/GENERAL.HDR", 12, KZ_SUBTYPE_SIZE);
  std::vector<uint8_t> copy(GetSubtypePtr(h), GetSubtypePtr(h) + KZ_SUBTYPE_SIZE);
  ASSERT_EQ(file.size(), copy.size());
  // Byte 80 is recomputed whenever the area header is read: GENERAL's file
  // holds 0 with word 101 set, so the copy holds 1.
  EXPECT_EQ(file[80], 0);
  EXPECT_EQ(copy[80], 1);
  // With the recomputed byte put back, every other byte must equal the file.
  copy[80] = file[80];
  EXPECT_EQ(copy, file);

  ASSERT_EQ(OpenDirByName(h, PStr("UPLOADS"), 1), 1);
  std::vector<uint8_t> dirFile = FileBytes(ds / "DIRS/UPLOADS.KZ2", 12, KZ_DIRHEADER_SIZE);
  // The DirHeader copy has no recomputed byte, so it must match UPLOADS.KZ2 from byte 12 exactly.
  EXPECT_EQ(std::vector<uint8_t>(GetDirHeaderPtr(h), GetDirHeaderPtr(h) + KZ_DIRHEADER_SIZE), dirFile);
  TallowbrookDone(h);
}

// With CONFIG.KZ2 moved away the init fails; the 0x5A fill shows the banner bytes compared were
// really written, including the trailing zero.
TEST_F(EngineExportsTest, AnInitWithoutConfigurationFailsCopiesTheBannerAndTheNextInitRetries) {
  DataSet ds;
  fs::rename(ds / "CONFIG.KZ2", ds / "CONFIG.OLD");
  uint8_t banner[KZ_BANNER_SIZE];
  std::memset(banner, 0x5A, sizeof banner);
  EXPECT_EQ(TallowbrookInit(PStr(ds.dir()), PStr(), PStr(), banner), nullptr);
  EXPECT_EQ(std::memcmp(banner, "Tallowbrook Message DLL 2.0\0", KZ_BANNER_SIZE), 0);
  // A failed init leaves no handle counted and no load mark, so the retry after the file is
  // restored succeeds and finds the four areas.
  EXPECT_EQ(GetHandleCount(), 0);
  EXPECT_EQ(TallowbrookInit(PStr(ds.dir()), PStr(), PStr(), nullptr), nullptr) << "a null banner is skipped";
  EXPECT_EQ(GetHandleCount(), 0);

  fs::rename(ds / "CONFIG.OLD", ds / "CONFIG.KZ2");
  HandleRec* h = TallowbrookInit(PStr(ds.dir()), PStr(), PStr(), nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetHandleCount(), 1);
  EXPECT_EQ(SubListCount(h, 0), 4);
  TallowbrookDone(h);
}

// The first init's area and directory files decide the lists; a second init naming other files
// still sees the first init's lists.
TEST_F(EngineExportsTest, ALaterInitKeepsTheListsOfTheFirstAndTheStateOutlivesEveryHandle) {
  DataSet ds;
  HandleRec* first = TallowbrookInit(PStr(ds.dir()), PStr(ds / "WEBKZ.SUB"), PStr(ds / "WEBKZ.DIR"), nullptr);
  ASSERT_NE(first, nullptr);
  const auto areas = RamNames(first, 1), dirs = RamNames(first, 2);
  ASSERT_FALSE(areas.empty());
  HandleRec* second = TallowbrookInit(PStr(ds.dir()), PStr(ds / "COMMENT.SUB"), PStr(), nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(RamNames(second, 1), areas);
  EXPECT_EQ(RamNames(second, 2), dirs);
  EXPECT_EQ(GetHandleCount(), 2);

  TallowbrookDone(first);
  TallowbrookDone(second);
  EXPECT_EQ(GetHandleCount(), 0);
  // After the last handle is done the shared state stays loaded with the configuration open.
  EXPECT_TRUE(lark::kz::Shared().Loaded());
  EXPECT_TRUE(lark::kz::Shared().Config().ConfigOpen());
  // Loaded once: a later init ignores its strings.
  HandleRec* third = TallowbrookInit(PStr("/nowhere"), PStr("/nowhere/X.SUB"), PStr(), nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(RamNames(third, 1), areas);
  EXPECT_EQ(GetHandleCount(), 1);
  TallowbrookDone(third);
  // A handle already done and a null pointer are not live, so both calls do nothing and the count
  // stays 0.
  TallowbrookDone(third);  // no longer live: ignored
  TallowbrookDone(nullptr);
  EXPECT_EQ(GetHandleCount(), 0);
}

// Board folders of exactly 200 and 255 characters must work whole; folderOf pads the temporary
// path with 'b' up to the requested length.
TEST_F(EngineExportsTest, BoardFoldersAreTakenWholeUpTo255Characters) {
  lark::test::TempDir tmp;
  auto folderOf = [&](std::size_t length) {
    std::string dir = tmp.path() + "/";
    dir += std::string(length - dir.size(), 'b');
    return dir;
  };
  for (std::size_t length : {200u, 255u}) {
    std::string board = folderOf(length);
    ASSERT_EQ(board.size(), length);
    kzgen::Options o;
    o.outDir = board;
    std::string error;
    ASSERT_TRUE(kzgen::Generate(o, &error)) << error;
    ::setenv("KZDRIVES", ("K=" + board).c_str(), 1);
    lark::kz::DriveMap::ReloadForTests();

    HandleRec* h = TallowbrookInit(PStr(board), PStr(), PStr(), nullptr);
    ASSERT_NE(h, nullptr) << length;
    EXPECT_EQ(OpenSub(h, PStr("GENERAL"), 1, 1, 1), 1);
    TallowbrookDone(h);
    // Restart brings the engine back to its state after load before the next length is tried.
    Restart();

    if (length == 255) {
      // KZBBS (used when the caller gives no folder) is never cut either: a
      // folder below the board's is not the board's.
      ::setenv("KZBBS", (board + "/NOT-THERE").c_str(), 1);
      // A folder below the board's is refused, so the init answers null; the exact board folder
      // then succeeds.
      EXPECT_EQ(TallowbrookInit(PStr(), PStr(), PStr(), nullptr), nullptr);
      ::setenv("KZBBS", board.c_str(), 1);
      h = TallowbrookInit(PStr(), PStr(), PStr(), nullptr);
      EXPECT_NE(h, nullptr);
      TallowbrookDone(h);
      ::unsetenv("KZBBS");
    }
    fs::remove_all(board);
  }
}

// With one node the first load leaves locking off; any later export call, here SubListCount, turns
// it on whatever the node count.
TEST_F(EngineExportsTest, TheFirstLoadLocksOnlyForSeveralNodesAndEveryCallTurnsLockingOn) {
  for (int nodes : {1, 2}) {
    DataSet ds({}, {}, nodes);
    HandleRec* h = Init(ds);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(lark::kz::LockingEnabled(), nodes > 1) << nodes;
    SubListCount(h, 0);
    EXPECT_TRUE(lark::kz::LockingEnabled()) << nodes;
    TallowbrookDone(h);
    Restart();
  }
}

// After the first header read passes, every read of GENERAL.MSG fails; UnpackMsg tries 1 + 120 =
// 121 times, the handle counts one error, and the buffer stays empty.
TEST_F(EngineExportsTest, AReadThatFailsOnEveryAttemptCountsOnceOnTheHandle) {
  DataSet ds;
  auto plan = std::make_shared<FaultPlan>();
  plan->nameSuffix = "GENERAL.MSG";
  FaultScope faults(plan);
  HandleRec* h = Init(ds);
  ASSERT_EQ(OpenSub(h, PStr("GENERAL"), 1, 1, 1), 1);
  uint8_t header[KZ_MSGHEADER_SIZE];
  ASSERT_NE(FindHeader(h, header, KZ_BY_NUMBER, 1, 0), 0);
  // Taken after the successful open and search, so only the failing unpack is counted.
  const int32_t before = *GetErrorCountPtr(h);
  plan->readCount = 0;
  plan->failAllReads = lark::kz::kErrAccess;
  MsgBuffer msg;
  ClearMsg(&msg);
  UnpackMsg(h, kz_get_i32(header, KZ_MSGHDR_TEXT), &msg, 0);
  EXPECT_EQ(plan->readCount, 121) << "one read and its 120 retries";
  EXPECT_EQ(*GetErrorCountPtr(h), before + 1);
  EXPECT_EQ(msg.count, 0);
  DisposeMsg(&msg);
  TallowbrookDone(h);
}

// KillMsgId answers what it did: 1 deleted; 0 for a number no message has
// (the counter unchanged) and 0 for a kill the files refused (counted).
TEST_F(EngineExportsTest, KillMsgIdAnswersWhetherItDeleted) {
  DataSet ds;
  auto plan = std::make_shared<FaultPlan>();
  plan->nameSuffix = "GENERAL.HDR";
  FaultScope faults(plan);
  HandleRec* h = Init(ds);
  ASSERT_EQ(OpenSub(h, PStr("GENERAL"), 1, 1, 1), 1);
  uint8_t header[KZ_MSGHEADER_SIZE];
  const int32_t errors = *GetErrorCountPtr(h);
  // The first kill deletes message 1; a second kill of the same number answers 0 without counting
  // an error.
  EXPECT_EQ(KillMsgId(h, 1), 1);
  EXPECT_EQ(FindHeader(h, header, KZ_BY_NUMBER, 1, 0), 0);
  EXPECT_EQ(KillMsgId(h, 1), 0);
  EXPECT_EQ(*GetErrorCountPtr(h), errors);
  ASSERT_NE(FindHeader(h, header, KZ_BY_NUMBER, 2, 0), 0);
  // The area's header lock stays with another node for every retry.
  plan->locks.assign(200, lark::kz::kErrLockViolation);
  EXPECT_EQ(KillMsgId(h, 2), 0);
  plan->locks.clear();
  EXPECT_EQ(*GetErrorCountPtr(h), errors + 1);
  EXPECT_NE(FindHeader(h, header, KZ_BY_NUMBER, 2, 0), 0);
  TallowbrookDone(h);
}

// A flush to disk that fails after a call's writes went in: the call is
// done (what it wrote reads back) and counts once on the handle, so that a
// client that stored a change can tell; the process counter the engine's
// loops watch stays, and the same call with its flushes passing counts
// nothing. For a message (MsgPost) and a file's record (NewFile).
TEST_F(EngineExportsTest, ACallWhoseFlushToDiskFailsIsDoneAndCountsOnceOnTheHandle) {
  // Each case names the file whose flushes fail, how to open it, how to store a change, and how to
  // read that change back.
  DataSet ds;
  struct Case {
    const char* file;
    std::function<bool(HandleRec*)> open;
    std::function<bool(HandleRec*, const std::string&)> store;  // true when the call answered done
    std::function<bool(HandleRec*, const std::string&)> readBack;
  } cases[] = {
      {"GENERAL.HDR", [](HandleRec* h) { return OpenSub(h, PStr("GENERAL"), 1, 1, 1) == 1; },
       [](HandleRec* h, const std::string& text) {
         MsgBuffer msg;
         ClearMsg(&msg);
         AddLine(&msg, PStr(text));
         uint8_t hdr[KZ_MSGHEADER_SIZE] = {};
         std::memcpy(hdr + KZ_MSGHDR_SUBJECT, PStr(text), text.size() + 1);
         const bool posted = MsgPost(h, &msg, hdr, 0, 1, 1, 0) != 0;
         DisposeMsg(&msg);
         return posted;
       },
       [](HandleRec* h, const std::string& text) {
         uint8_t found[KZ_MSGHEADER_SIZE];
         // The newest message is found by the last number held in the handle's Subtype copy, which
         // the post just updated.
         const int32_t last = kz_get_i32(GetSubtypePtr(h), KZ_SUBTYPE_LAST);
         if (FindHeader(h, found, KZ_BY_NUMBER, last, 0) == 0) return false;
         MsgBuffer msg;
         ClearMsg(&msg);
         UnpackMsg(h, kz_get_i32(found, KZ_MSGHDR_TEXT), &msg, 0);
         const bool same = StrOf(found + KZ_MSGHDR_SUBJECT) == text && msg.count == 1 && StrOf(msg.lines[0]) == text;
         DisposeMsg(&msg);
         return same;
       }},
      {"UPLOADS.KZ2", [](HandleRec* h) { return OpenDirByName(h, PStr("UPLOADS"), 1) == 1; },
       [](HandleRec* h, const std::string& name) {
         uint8_t rec[KZ_DIRREC_SIZE] = {};
         std::memcpy(rec + KZ_DIRREC_NAME, PStr(name), name.size() + 1);
         NewFile(h, rec, nullptr);
         // NewFile answers nothing, so whether the record went in is checked only by readBack.
         return true;
       },
       [](HandleRec* h, const std::string& name) {
         uint8_t rec[KZ_DIRREC_SIZE];
         int32_t record = 0;
         Dsearch(h, PStr(name), rec, &record);
         return record != 0;
       }},
  };
  for (const Case& c : cases) {
    auto plan = std::make_shared<FaultPlan>();
    plan->nameSuffix = c.file;
    FaultScope faults(plan);
    HandleRec* h = Init(ds);
    ASSERT_TRUE(c.open(h)) << c.file;
    // Flushes are turned on so the store really reaches the sync path; the pass without failures
    // runs first as the control.
    lark::kz::SetSyncEnabled(true);
    for (const bool fail : {false, true}) {
      const std::string change = fail ? "FAILED.ZIP" : "PASSED.ZIP";
      const int32_t errors = *GetErrorCountPtr(h);
      const int32_t io = lark::kz::IoErrorCount();
      // 100 queued flush failures; the check after the store shows at least one was taken.
      if (fail) plan->syncs.assign(100, lark::kz::MapErrno(EIO));
      EXPECT_TRUE(c.store(h, change)) << c.file;
      EXPECT_TRUE(!fail || plan->syncs.size() < 100) << c.file << ": a flush was tried";
      plan->syncs.clear();
      // The handle's counter rises only on the failing pass, while the process counter
      // IoErrorCount stays put in both passes.
      EXPECT_EQ(*GetErrorCountPtr(h), errors + (fail ? 1 : 0)) << c.file << " " << change;
      EXPECT_EQ(lark::kz::IoErrorCount(), io) << c.file << " " << change;
      EXPECT_TRUE(c.readBack(h, change)) << c.file << " " << change;
    }
    lark::kz::SetSyncEnabled(false);
    TallowbrookDone(h);
  }
}

namespace {

// A file whose reads throw, to stand for any failure that escapes the core.
class ThrowingFile final : public lark::kz::ForwardingFile {
 public:
  // armed points at the test's flag, so setting it later makes files already opened through this
  // wrapper throw on every read.
  ThrowingFile(std::unique_ptr<lark::kz::IFile> inner, bool* armed) : ForwardingFile(std::move(inner)), armed_(armed) {}
  int ReadAt(int64_t pos, std::span<uint8_t> out) override {
    if (*armed_) throw std::runtime_error("injected");
    return Inner().ReadAt(pos, out);
  }

 private:
  bool* armed_;
};

}  // namespace

// Once armed, each of FindHeader, Dsearch and MsgPost answers its failure value, leaves the
// caller's buffers as they were, and counts exactly one error.
TEST_F(EngineExportsTest, AnExceptionInsideAnExportAnswersTheFailureValueAndCountsOnce) {
  DataSet ds;
  bool armed = false;
  lark::kz::SetFileWrapperForTests([&armed](std::unique_ptr<lark::kz::IFile> f) -> std::unique_ptr<lark::kz::IFile> {
    return std::make_unique<ThrowingFile>(std::move(f), &armed);
  });
  HandleRec* h = Init(ds);
  ASSERT_EQ(OpenSub(h, PStr("GENERAL"), 1, 1, 1), 1);
  ASSERT_EQ(OpenDirByName(h, PStr("UPLOADS"), 1), 1);
  armed = true;

  uint8_t header[KZ_MSGHEADER_SIZE];
  std::memset(header, 0x77, sizeof header);
  int32_t count = *GetErrorCountPtr(h);
  EXPECT_EQ(FindHeader(h, header, KZ_BY_NUMBER, 2, 0), 0);
  EXPECT_EQ(header[0], 0x77) << "the caller's buffer is unchanged";
  EXPECT_EQ(*GetErrorCountPtr(h), ++count);

  uint8_t rec[KZ_DIRREC_SIZE];
  std::memset(rec, 0x66, sizeof rec);
  int32_t record = -5;
  Dsearch(h, PStr("ALPHA.ZIP"), rec, &record);
  EXPECT_EQ(rec[KZ_DIRREC_NAME], 0x66);
  EXPECT_EQ(record, -5);
  EXPECT_EQ(*GetErrorCountPtr(h), ++count);

  MsgBuffer msg;
  ClearMsg(&msg);
  AddLine(&msg, PStr("a new message"));
  uint8_t hdr[KZ_MSGHEADER_SIZE] = {};
  EXPECT_EQ(MsgPost(h, &msg, hdr, 0, 1, 1, 0), 0);
  EXPECT_EQ(*GetErrorCountPtr(h), ++count);
  DisposeMsg(&msg);
  EXPECT_FALSE(logLines_.empty());
  // The allocator name shows the load step ran at the first export call, not through
  // LarkModuleInit.
  EXPECT_EQ(lark::mem::AllocatorName(), "KZ.DLL") << "the load step ran at the first call";

  // After the exceptions no header lock of an open file is left held.
  for (const std::string& path : OpenFilesOf(h)) EXPECT_TRUE(HeaderLockFree(path)) << path;
  armed = false;
  EXPECT_NE(FindHeader(h, header, KZ_BY_NUMBER, 2, 0), 0) << "the handle works on";
  TallowbrookDone(h);
  // The wrapper is cleared so later tests open plain files.
  lark::kz::SetFileWrapperForTests(nullptr);
}

// A generated area of 400 messages: every fourth is a reply, 100 in all, each text has five lines,
// and the data set must still pass kzcheck afterwards.
TEST_F(EngineExportsTest, TheBenchmarksBigAreaReadsThroughTheExports) {
  lark::test::TempDir tmp;
  kzgen::Options o;
  o.outDir = tmp.path();
  o.bigMessages = 400;
  std::string error;
  ASSERT_TRUE(kzgen::Generate(o, &error)) << error;
  ::setenv("KZDRIVES", ("K=" + tmp.path()).c_str(), 1);
  lark::kz::DriveMap::ReloadForTests();
  HandleRec* h = TallowbrookInit(PStr(tmp.path()), PStr(), PStr(), nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(OpenSub(h, PStr("BIG"), 1, 1, 0), 1);
  EXPECT_EQ(kz_get_i32(GetSubtypePtr(h), KZ_SUBTYPE_COUNT), 400);
  int replies = 0;
  for (int32_t n = 1; n <= 400; ++n) {
    uint8_t header[KZ_MSGHEADER_SIZE];
    ASSERT_NE(FindHeader(h, header, KZ_BY_NUMBER, n, 0), 0) << n;
    if (kz_get_i32(header, KZ_MSGHDR_PARENT) != 0) ++replies;
    EXPECT_EQ(kz_get_i32(header, KZ_MSGHDR_PARENT) != 0, n % 4 == 0) << n;
    MsgBuffer msg;
    ClearMsg(&msg);
    UnpackMsg(h, kz_get_i32(header, KZ_MSGHDR_TEXT), &msg, 0);
    ASSERT_EQ(msg.count, 5) << n;
    // rfind at position 0 tests that the first line starts with the expected prefix.
    EXPECT_EQ(StrOf(msg.lines[0]).rfind("Line 1 of message " + std::to_string(n) + " ", 0), 0u);
    DisposeMsg(&msg);
  }
  EXPECT_EQ(replies, 100);
  EXPECT_EQ(*GetErrorCountPtr(h), 0);
  TallowbrookDone(h);
  for (const kzcheck::Problem& p : kzcheck::CheckDataSet(tmp.path(), {})) ADD_FAILURE() << kzcheck::Format(p);
}
