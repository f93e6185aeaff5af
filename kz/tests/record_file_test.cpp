// Record files: header checks, records by number, the free chain and its
// growth, retries by error code, locks and holds.
#include "kz/record_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "kz/io_state.h"
#include "platform/file_lock.h"
#include "platform/unique_fd.h"
#include "support/dataset.h"
#include "support/fault_file.h"

using namespace lark::kz;
using kz_test::ReadBytes;
using kz_test::WriteBytes;

namespace {

// A fresh file of 16 free records of 160 bytes with a 12-byte user header,
// written byte by byte from the layout.
std::vector<uint8_t> Golden16() {
  // Bytes 2–3 give the record size (160) and bytes 4–5 the data start (24), the same layout the
  // open test writes. The vector is then zero-padded to the 24-byte data start, 12 bytes of which
  // are the user header.
  std::vector<uint8_t> b = {0x0A, 0x00, 0xA0, 0x00, 0x18, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  b.resize(24, 0);
  // Each record starts with the free mark 255 at byte 0 and the next record's number at byte 2. So
  // record 1 links to 2, record 15 links to 16, and record 16 holds 0, which ends the chain.
  for (int n = 1; n <= 16; ++n) {
    std::vector<uint8_t> r(160, 0);
    r[0] = 0xFF;
    r[2] = n < 16 ? static_cast<uint8_t>(n + 1) : 0;
    b.insert(b.end(), r.begin(), r.end());
  }
  return b;
}

// Byte 0 is cleared so the record never carries the free mark 255. The rest of the record is the
// fill value, which lets a read-back show whose data it is.
std::vector<uint8_t> Record(uint8_t fill, size_t size = 160) {
  std::vector<uint8_t> r(size, fill);
  r[0] = 0;
  return r;
}

// A fresh temporary directory per test keeps file names like REC.KZ2 from colliding between tests.
class RecordFileTest : public kz_test::EngineTest {
 protected:
  lark::test::TempDir dir_;
  std::string Path(const char* name = "REC.KZ2") { return dir_ / name; }
  // A fresh 16-record file, opened.
  void MakeFresh(RecordFile& f, const char* name = "REC.KZ2") {
    // Arguments: a record size of 160, a 12-byte user header and 16 records. Truncate mode
    // overwrites any file left from an earlier step.
    ASSERT_TRUE(f.Create(Path(name), 160, 12, 16, CreateMode::kTruncate));
  }
};

}  // namespace

// A file made by Create with these arguments must match the golden bytes exactly, and so must the
// fresh 16-record file the data-set generator writes. This ties the engine and kzgen to one
// layout.
TEST_F(RecordFileTest, CreateMatchesTheGoldenBytesAndKzgen) {
  RecordFile f;
  MakeFresh(f);
  f.Close();
  EXPECT_EQ(ReadBytes(Path()), Golden16());
  kz_test::DataSet ds;
  EXPECT_EQ(ReadBytes(ds / "TREES/FRESH16.KZ2"), Golden16());
}

// Each case writes a bare header into a zero-filled file of the given size and opens it. Only the
// valid layouts and the matching expected formats may open.
TEST_F(RecordFileTest, OpenChecksTheHeaderAgainstTheFile) {
  struct Case {
    const char* what;
    uint16_t recordSize;
    int32_t dataStart;
    size_t fileSize;
    OpenOptions opts;
    bool opens;
  } cases[] = {
      {"valid", 160, 24, 24 + 320, {}, true},
      {"record size 0", 0, 24, 400, {}, false},
      {"record size below the link prefix", 5, 24, 400, {}, false},
      {"data start inside the header", 160, 11, 400, {}, false},
      {"data start beyond the file", 160, 500, 400, {}, false},
      {"other record size than expected", 160, 24, 400, {128, 0}, false},
      {"other data start than expected", 160, 24, 400, {0, 268}, false},
      {"expected format", 256, 268, 268 + 512, {256, 268}, true},
      {"version word not checked", 160, 24, 400, {}, true},
  };
  // The same path is rewritten for every case. A refused open must raise the error count by at
  // least one and must leave every byte as it was.
  for (const Case& c : cases) {
    std::vector<uint8_t> b(c.fileSize, 0);
    b[0] = 77;  // version, never checked
    // The record size goes to bytes 2–3 and the data start to bytes 4–5, low byte first.
    b[2] = static_cast<uint8_t>(c.recordSize);
    b[3] = static_cast<uint8_t>(c.recordSize >> 8);
    b[4] = static_cast<uint8_t>(c.dataStart);
    b[5] = static_cast<uint8_t>(c.dataStart >> 8);
    WriteBytes(Path(), b);
    RecordFile f;
    int32_t before = IoErrorCount();
    EXPECT_EQ(f.Open(Path(), c.opts), c.opens) << c.what;
    EXPECT_EQ(IoErrorCount() != before, !c.opens) << c.what << ": a refused open is counted";
    EXPECT_EQ(ReadBytes(Path()), b) << c.what << ": opening writes nothing";
  }
  RecordFile f;
  // A missing file fails the open and sets the last error to 2.
  EXPECT_FALSE(f.Open(Path("MISSING.KZ2")));
  EXPECT_EQ(LastIoError(), 2);
  // Three bytes are shorter than the header, so the header read runs off the end and the error is
  // kErrReadPastEnd.
  WriteBytes(Path("SHORT.KZ2"), {10, 0, 160});
  EXPECT_FALSE(f.Open(Path("SHORT.KZ2")));
  EXPECT_EQ(LastIoError(), kErrReadPastEnd);
}

TEST_F(RecordFileTest, RecordsByNumberAndRangeChecks) {
  RecordFile f;
  MakeFresh(f);
  EXPECT_EQ(f.RecordCount(), 16);
  ASSERT_TRUE(f.Write(3, Record(0x33)));
  std::vector<uint8_t> r(160);
  ASSERT_TRUE(f.Read(3, r));
  EXPECT_EQ(r, Record(0x33));
  auto before = ReadBytes(Path());
  // These are zero, a negative number, one past the 16 records and both int32 extremes. None of
  // them may reach the file.
  for (int32_t n : {0, -1, 17, INT32_MIN, INT32_MAX}) {
    int32_t count = IoErrorCount();
    EXPECT_FALSE(f.Write(n, Record(0x44))) << n;
    EXPECT_FALSE(f.Read(n, r)) << n;
    // The read target is zero-filled even though it held record 3's 0x33 bytes from the earlier
    // read.
    EXPECT_EQ(r, std::vector<uint8_t>(160, 0)) << "a failed read leaves zeros";
    // The failed write and the failed read are each counted once, which is two per number.
    EXPECT_EQ(IoErrorCount(), count + 2) << n;
  }
  EXPECT_EQ(ReadBytes(Path()), before) << "no write outside 1..count";
  // The 32-bit field access used by tree links.
  int32_t v = 0;
  // Offset 5 of record 3 holds a 4-byte signed value, and a negative value survives the round
  // trip.
  ASSERT_TRUE(f.WriteField32(3, 5, -7));
  ASSERT_TRUE(f.ReadField32(3, 5, v));
  EXPECT_EQ(v, -7);
  // 157 plus 4 bytes ends at 161, past the 160-byte record. The last offset that fits is 156.
  EXPECT_FALSE(f.WriteField32(3, 157, 1)) << "a field must lie inside the record";
}

// A fresh file hands out 1, 2, … 15 from its chain in record order. The chain still holds record
// 16, so nothing grows yet.
TEST_F(RecordFileTest, AllocationTakesTheChainThenGrowsBy32) {
  RecordFile f;
  MakeFresh(f);
  for (int32_t i = 1; i <= 15; ++i) ASSERT_EQ(f.Allocate(), i);
  EXPECT_EQ(f.RecordCount(), 16);
  EXPECT_EQ(f.NextToAllocate(), 16);
  // Taking the last free record empties the chain, and the file grows.
  EXPECT_EQ(f.Allocate(), 16);
  EXPECT_EQ(f.RecordCount(), 48);
  EXPECT_EQ(f.NextToAllocate(), 17);
  EXPECT_EQ(f.Allocate(), 17);
  // With 17 taken, the head is 18. The grown records are chained in ascending order: 30 links to
  // 31, and 48 is free with next 0.
  RecordHeader h;
  ASSERT_TRUE(f.ReadHeader(h));
  EXPECT_EQ(h.freeHead, 18);
  LinkPrefix l;
  ASSERT_TRUE(f.ReadLink(48, l));
  EXPECT_EQ(l.status, 255);
  EXPECT_EQ(l.next, 0);
  ASSERT_TRUE(f.ReadLink(30, l));
  EXPECT_EQ(l.next, 31);
}

// A file created with zero records starts with an empty chain, yet the next record to hand out is
// still 1.
TEST_F(RecordFileTest, AllocatingAtAnEmptyChainGrowsAndChainsInOrder) {
  RecordFile f;
  ASSERT_TRUE(f.Create(Path(), 128, 0, 0, CreateMode::kTruncate));
  EXPECT_EQ(f.RecordCount(), 0);
  EXPECT_EQ(f.NextToAllocate(), 1);
  // The first Allocate grows the file from 0 to 32 records and returns the first of them. Later
  // calls follow the new chain in order.
  EXPECT_EQ(f.Allocate(), 1);
  EXPECT_EQ(f.RecordCount(), 32);
  EXPECT_EQ(f.Allocate(), 2);
  EXPECT_EQ(f.Allocate(), 3);
}

// Records 1 to 5 are taken and written in use, then 2 and 4 are freed.
TEST_F(RecordFileTest, FreedRecordsAreReusedAndDoubleFreeChangesNothing) {
  RecordFile f;
  MakeFresh(f);
  for (int i = 0; i < 5; ++i) f.Allocate();
  for (int32_t n = 1; n <= 5; ++n) ASSERT_TRUE(f.Write(n, Record(static_cast<uint8_t>(n))));
  f.Free(2);
  f.Free(4);
  auto once = ReadBytes(Path());
  // Freeing 4 a second time must leave the file byte-identical. Otherwise 4 could end up on the
  // chain twice.
  f.Free(4);
  EXPECT_EQ(ReadBytes(Path()), once) << "freeing twice leaves the chain unchanged";
  // The chain is last-in first-out, so 4 comes back first, then 2, then 6. Record 6 is the next
  // one on the original chain after 1 to 5.
  EXPECT_EQ(f.Allocate(), 4);
  EXPECT_EQ(f.Allocate(), 2);
  EXPECT_EQ(f.Allocate(), 6);
}

// The file has grown to 48 records with 17 at the head of the chain. The head is then overwritten
// with a record in use, a number past the end, or a negative number.
TEST_F(RecordFileTest, DamagedFreeHeadNeverHandsOutALiveRecord) {
  struct Case {
    const char* what;
    int32_t head;
  } cases[] = {{"head names a record in use", 2}, {"head outside the file", 99}, {"negative head", -5}};
  for (const Case& c : cases) {
    RecordFile f;
    MakeFresh(f);
    for (int i = 0; i < 16; ++i) f.Allocate();  // grows to 48, head 17
    for (int32_t n = 1; n <= 16; ++n) ASSERT_TRUE(f.Write(n, Record(0x20)));
    RecordHeader h;
    ASSERT_TRUE(f.ReadHeader(h));
    h.freeHead = c.head;
    ASSERT_TRUE(f.WriteHeader(h));
    int32_t before = IoErrorCount();
    // Allocate does not follow the damaged head. It returns 49, the first record past the current
    // 48, so a new growth begins there.
    int32_t got = f.Allocate();
    EXPECT_EQ(got, 49) << c.what << ": the file grows instead";
    EXPECT_GT(IoErrorCount(), before) << c.what << ": the damage is counted";
    std::vector<uint8_t> r(160);
    ASSERT_TRUE(f.Read(2, r));
    EXPECT_EQ(r, Record(0x20)) << c.what << ": the live record stays intact";
  }
}

// After all 48 records are written in use, only the four freed records are free. Freed in the
// order 40, 7, 3, 21, the last-in first-out chain starts at 21.
TEST_F(RecordFileTest, RebuildFreeChainLinksAscending) {
  RecordFile f;
  MakeFresh(f);
  for (int i = 0; i < 16; ++i) f.Allocate();
  for (int32_t n = 1; n <= 48; ++n) ASSERT_TRUE(f.Write(n, Record(1)));
  for (int32_t n : {40, 7, 3, 21}) f.Free(n);
  RecordHeader h;
  ASSERT_TRUE(f.ReadHeader(h));
  EXPECT_EQ(h.freeHead, 21);
  // The variable is static so the captureless lambda can count the reports without capturing
  // anything.
  static int reports;
  reports = 0;
  Progress p([](const char* text, int32_t) { EXPECT_STREQ(text, "Building Free List"); ++reports; }, 480);
  // The rebuild relinks the free records in ascending number order, so the head becomes 3.
  ASSERT_TRUE(f.RebuildFreeChain(&p));
  ASSERT_TRUE(f.ReadHeader(h));
  EXPECT_EQ(h.freeHead, 3);
  std::vector<int32_t> chain;
  LinkPrefix l;
  // The walk stops after 10 entries so that a cyclic chain cannot hang the test.
  for (int32_t n = h.freeHead; n != 0 && chain.size() < 10; n = l.next) {
    chain.push_back(n);
    ASSERT_TRUE(f.ReadLink(n, l));
  }
  EXPECT_EQ(chain, (std::vector<int32_t>{3, 7, 21, 40}));
  EXPECT_EQ(reports, 11) << "0 and each new percent up to 10";
}

// Each case queues error codes for the next reads and then checks the result, the read count, the
// pause count and the counted errors. Code 100 gets one immediate retry with no pause. Code 5
// pauses before each of up to 121 reads. Code 33 gives up after one read and one pause.
TEST_F(RecordFileTest, ReadRetriesByErrorCode) {
  struct Case {
    const char* what;
    std::deque<int> codes;
    bool ok;
    int reads;
    int pauses;
    int counted;
  } cases[] = {
      {"read past end is retried once at once", {100}, true, 2, 0, 1},
      {"read past end twice fails", {100, 100}, false, 2, 0, 3},
      {"error 5 is retried", {5, 5, 5}, true, 4, 3, 3},
      {"error 5 is tried 121 times", std::deque<int>(200, 5), false, 121, 121, 122},
      {"error 33 gives up after one pause", {33, 33}, false, 1, 1, 2},
  };
  for (const Case& c : cases) {
    RecordFile f;
    MakeFresh(f);
    f.Write(1, Record(9));
    f.Close();
    // The fault plan applies to files whose name ends in REC.KZ2. It takes effect for opens made
    // while the scope lives, which is why the file is closed and opened again here.
    auto plan = std::make_shared<kz_test::FaultPlan>();
    plan->nameSuffix = "REC.KZ2";
    kz_test::FaultScope scope(plan);
    ASSERT_TRUE(f.Open(Path()));
    // The count is reset so that only the reads made by Read(1) are counted, not those made by the
    // open.
    plan->readCount = 0;
    plan->reads = c.codes;
    *pauses_ = 0;
    int32_t before = IoErrorCount();
    std::vector<uint8_t> r(160);
    EXPECT_EQ(f.Read(1, r), c.ok) << c.what;
    EXPECT_EQ(plan->readCount, c.reads) << c.what;
    EXPECT_EQ(pauses(), c.pauses) << c.what;
    EXPECT_EQ(IoErrorCount() - before, c.counted) << c.what;
    if (c.ok) {
      EXPECT_EQ(r, Record(9)) << c.what;
    }
  }
}

TEST_F(RecordFileTest, NestedLocksTakeAndReleaseTheBytesOnce) {
  RecordFile f;
  MakeFresh(f);
  lark::platform::UniqueFd other(::open(Path().c_str(), O_RDWR));
  // A second open file description probes the 12 header bytes with an exclusive try-lock. If the
  // probe gets the lock, it releases it at once so the probe leaves no trace.
  auto held = [&] {
    int rc = lark::platform::TryLockRange(other.get(), 0, 12, lark::platform::LockKind::Exclusive);
    if (rc == 0) lark::platform::UnlockRange(other.get(), 0, 12);
    return rc != 0;
  };
  ASSERT_TRUE(f.Lock());
  // Locks nest. Only the first Lock takes the bytes, and only the last Unlock releases them.
  ASSERT_TRUE(f.Lock());
  EXPECT_TRUE(held());
  f.Unlock();
  EXPECT_TRUE(held()) << "a lock taken twice needs two unlocks";
  f.Unlock();
  EXPECT_FALSE(held());
  // With locking switched off the lock counts as taken without the bytes.
  SetLocking(false);
  // With locking switched off, Lock still succeeds and pairs with Unlock, but no bytes are locked.
  ASSERT_TRUE(f.Lock());
  EXPECT_FALSE(held());
  f.Unlock();
}

// Another description holds the header bytes. Lock makes 46 attempts with a pause after each, then
// fails. The failure is counted once, the last error is kErrLockViolation and the lock depth stays
// 0.
TEST_F(RecordFileTest, LockHeldByAnotherDescriptionGivesUpAfter46Attempts) {
  RecordFile f;
  MakeFresh(f);
  lark::platform::UniqueFd node(::open(Path().c_str(), O_RDWR));
  ASSERT_EQ(lark::platform::TryLockRange(node.get(), 0, 12, lark::platform::LockKind::Exclusive), 0);
  auto plan = std::make_shared<kz_test::FaultPlan>();
  plan->nameSuffix = "REC.KZ2";
  f.Close();
  kz_test::FaultScope scope(plan);
  ASSERT_TRUE(f.Open(Path()));
  int32_t before = IoErrorCount();
  *pauses_ = 0;
  EXPECT_FALSE(f.Lock());
  EXPECT_EQ(plan->lockAttempts, 46);
  EXPECT_EQ(pauses(), 46);
  EXPECT_EQ(IoErrorCount(), before + 1);
  EXPECT_EQ(LastIoError(), kErrLockViolation);
  EXPECT_EQ(f.LockDepth(), 0);
  auto bytes = ReadBytes(Path());
  // Allocate and Free need the lock. Without it they return 0 and change nothing in the file.
  EXPECT_EQ(f.Allocate(), 0) << "an operation needing the lock does nothing";
  f.Free(1);
  EXPECT_EQ(ReadBytes(Path()), bytes);
  // The lock comes free between two attempts: the next attempt has it.
  plan->lockAttempts = 0;
  // The test sleeper releases the other lock after the third attempt, so the fourth attempt
  // succeeds.
  SetSleeper([&](int) {
    if (plan->lockAttempts == 3) lark::platform::UnlockRange(node.get(), 0, 12);
  });
  EXPECT_TRUE(f.Lock());
  EXPECT_EQ(plan->lockAttempts, 4);
  f.Unlock();
}

// Two nested holds keep a copy of the header in memory.
TEST_F(RecordFileTest, HoldWritesFreesAtTheOutermostReleaseAndAllocationsAtOnce) {
  RecordFile f;
  MakeFresh(f);
  auto plan = std::make_shared<kz_test::FaultPlan>();
  plan->nameSuffix = "REC.KZ2";
  f.Close();
  kz_test::FaultScope scope(plan);
  ASSERT_TRUE(f.Open(Path()));
  // A separate RecordFile reads the header as it stands on disk, not the held copy.
  auto diskHead = [&] {
    RecordFile g;
    RecordHeader disk;
    EXPECT_TRUE(g.Open(Path()));
    EXPECT_TRUE(g.ReadHeader(disk));
    return disk.freeHead;
  };
  ASSERT_TRUE(f.Hold());
  ASSERT_TRUE(f.Hold());
  int reads = plan->readCount, writes = plan->writeCount;
  for (int i = 0; i < 5; ++i) f.Allocate();
  // Each allocation reads one link prefix and writes the header once, so the disk head moves to 6
  // at once.
  EXPECT_EQ(plan->readCount, reads + 5) << "the header is not read again while held (link reads only)";
  // Taken off the chain in the file before the caller can write them in use.
  EXPECT_EQ(plan->writeCount, writes + 5) << "each allocation writes the header at once";
  EXPECT_EQ(diskHead(), 6);
  std::vector<uint8_t> inUse(f.RecordSize(), 0);
  for (int32_t r = 1; r <= 5; ++r) ASSERT_TRUE(f.Write(r, inUse));
  writes = plan->writeCount;
  for (int32_t r = 1; r <= 5; ++r) f.Free(r);
  // The five frees write their free marks but only mark the header copy as changed. The inner
  // Release writes nothing.
  EXPECT_EQ(plan->writeCount, writes + 5) << "the free marks are written, the header copy only marked";
  f.Release();
  EXPECT_EQ(plan->writeCount, writes + 5);
  EXPECT_EQ(diskHead(), 6) << "not yet written";
  // The outermost Release writes the header once. Record 5, freed last, is the disk head.
  f.Release();
  EXPECT_EQ(plan->writeCount, writes + 6);
  EXPECT_EQ(diskHead(), 5);
}

TEST_F(RecordFileTest, ExclusiveOpenNeedsTheWholeFile) {
  RecordFile a, b;
  MakeFresh(a);
  ASSERT_TRUE(a.Lock());
  // While a holds the header lock, b's exclusive open is refused.
  EXPECT_FALSE(b.Open(Path(), OpenOptions{0, 0, 6, 65535, true})) << "another holds the header";
  a.Unlock();
  ASSERT_TRUE(b.Open(Path(), OpenOptions{0, 0, 6, 65535, true}));
  EXPECT_TRUE(b.IsExclusive());
  // Once b is open exclusively, a's header lock fails, while b itself can still lock and write.
  // After b closes, a can lock again.
  EXPECT_FALSE(a.Lock()) << "an exclusive open keeps header lockers out";
  ASSERT_TRUE(b.Lock());
  ASSERT_TRUE(b.Write(1, Record(5)));
  b.Unlock();
  b.Close();
  EXPECT_TRUE(a.Lock());
  a.Unlock();
}

TEST_F(RecordFileTest, SetFormatRewritesTheHeader) {
  RecordFile f;
  MakeFresh(f);
  // SetFormat rewrites the header bytes and recomputes the record count from the file size. For
  // example, (24 + 16·160 − 140) / 128 = 2444 / 128 gives 19.
  ASSERT_TRUE(f.SetFormat(128, 140));
  EXPECT_EQ(f.RecordSize(), 128);
  EXPECT_EQ(f.DataStart(), 140);
  auto b = ReadBytes(Path());
  EXPECT_EQ(b[2], 128);
  EXPECT_EQ(b[4], 140);
  EXPECT_EQ(f.RecordCount(), static_cast<int32_t>((b.size() - 140) / 128));
}

// The board holds private mail and password hashes: a file the engine
// creates, or empties by creating it again, is 0660 whatever the creation
// mask, and so is every file kzgen writes, in folders of 0700.
TEST_F(RecordFileTest, CreatedFilesAreTheUsersAndTheGroupsOnly) {
  // The mode is masked to the permission bits, so the file-type bits do not enter the comparison.
  auto modeOf = [](const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  // The old umask is saved so it can be restored after the loop and the data-set build.
  const mode_t saved = ::umask(022);
  // For every umask and both create modes, the new file must come out 0660. The umask can only
  // clear bits, so a 0 umask would still leave 0660 only if the mode is set explicitly.
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    ::umask(mask);
    for (const CreateMode how : {CreateMode::kNew, CreateMode::kTruncate}) {
      ::unlink(Path().c_str());
      RecordFile f;
      ASSERT_TRUE(f.Create(Path(), 128, 0, 4, how));
      EXPECT_EQ(modeOf(Path()), 0660u) << "umask " << mask;
    }
    ::chmod(Path().c_str(), 0644);
    RecordFile again;
    ASSERT_TRUE(again.Create(Path(), 128, 0, 4, CreateMode::kTruncate));
    EXPECT_EQ(modeOf(Path()), 0660u) << "made again, umask " << mask;
  }
  ::umask(022);
  // The data set is built under umask 022, and the walk checks every directory for 0700 and every
  // file for 0660.
  const kz_test::DataSet ds;
  ::umask(saved);
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ds.dir())) {
    const std::string path = entry.path().string();
    EXPECT_EQ(modeOf(path), entry.is_directory() ? 0700u : 0660u) << path;
    files += entry.is_regular_file() ? 1 : 0;
  }
  // This guards against a walk that found no files and so checked nothing.
  EXPECT_GT(files, 0);
}

TEST_F(RecordFileTest, CreateNewRefusesAnExistingFile) {
  RecordFile f;
  MakeFresh(f);
  f.Close();
  auto before = ReadBytes(Path());
  // kNew must fail on an existing file and must not touch its bytes.
  EXPECT_FALSE(f.Create(Path(), 128, 129, 0, CreateMode::kNew));
  EXPECT_EQ(ReadBytes(Path()), before);
}

// A flush to disk that fails is a failed write: after a growth, at the
// outermost unlock and when asked for, it is counted where a repair sees
// it. The growth stands (its records are free in the file).
TEST_F(RecordFileTest, AFailedFlushCountsAsAFailedWrite) {
  // Flushes are switched on so that the fault plan's sync codes take effect.
  SetSyncEnabled(true);
  auto plan = std::make_shared<kz_test::FaultPlan>();
  plan->nameSuffix = "REC.KZ2";
  kz_test::FaultScope scope(plan);
  RecordFile f;
  MakeFresh(f);
  struct Step {
    const char* what;
    std::function<void()> run;
  } steps[] = {
      {"a growth", [&] {
         for (int32_t i = 1; i <= 15; ++i) ASSERT_EQ(f.Allocate(), i);
         // The sync queue holds 30 (a failure) and then 0 (a pass). The growth's flush takes the
         // 30 and the unlock's flush takes the 0.
         plan->syncs = {30, 0};
         // The last free record: the file grows by 32, flushed within the
         // growth; the unlock's flush passes.
         EXPECT_EQ(f.Allocate(), 16);
         EXPECT_EQ(f.RecordCount(), 48);
       }},
      {"the outermost unlock", [&] {
         plan->syncs = {30};
         ASSERT_TRUE(f.Lock(0));
         f.Unlock();
       }},
      {"a flush asked for", [&] {
         plan->syncs = {30};
         f.SyncNow();
       }},
  };
  // Each step must use up its whole sync queue and add exactly one write failure.
  for (const Step& s : steps) {
    const int32_t writes = WriteFailureCount();
    s.run();
    EXPECT_TRUE(plan->syncs.empty()) << s.what;
    EXPECT_EQ(WriteFailureCount() - writes, 1) << s.what;
  }
  // The growth that went with the failed flush stands, so the chain head is 17.
  RecordHeader h;
  ASSERT_TRUE(f.ReadHeader(h));
  EXPECT_EQ(h.freeHead, 17) << "the grown records stay on the free chain";
}
