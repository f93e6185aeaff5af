// Damaged, truncated and random files: the readers give errors or bounded
// results, never a crash, a hang or a write.
#include <gtest/gtest.h>

#include <random>

#include "kz/area_list.h"
#include "kz/config.h"
#include "kz/io_state.h"
#include "kz/shared_state.h"
#include "kz/tree.h"
#include "support/dataset.h"

using namespace lark::kz;
using kz_test::DataSet;
using kz_test::ReadBytes;
using kz_test::WriteBytes;

namespace {

// Feeds the list and configuration readers damaged, truncated and random files and checks that
// each either refuses or loads a bounded result, and that the file bytes are unchanged afterwards.
// Exercise is the shared driver: after any successful load it calls every read path on the list,
// including indexes just outside the valid range, name lookups, and a tree search. Each test
// compares the bytes on disk before and after, so any write by a reader fails the test.
class HostileTest : public kz_test::EngineTest {
 protected:
  // Everything a reader may do with a list file, without writing.
  void Exercise(AreaList& l) {
    ListRecord r;
    // Valid records are 1..Count(), so reading 0 and Count()+1 probes one step past each end.
    for (int32_t i = 0; i <= l.Count() + 1; ++i) l.ReadRecord(i, r);
    for (const char* name : {"GENERAL", "GEN", "CAL", "A", ""}) {
      int32_t i = l.FindWithFallbacks(name);
      // A result of 0 means no match, so only a nonzero index is read back.
      if (i) l.ReadRecord(i, r);
      l.FindIndex(name);
    }
    RecordFile& f = l.File();
    // A zero-filled key the size of one record, or 160 bytes when the loaded record size is 0, so
    // the search still runs.
    std::vector<uint8_t> key(f.RecordSize() ? f.RecordSize() : 160, 0);
    // Places "LOCAL" in the same 9 bytes at offset 17 that StringKeyCompare(17, 9) compares.
    ByteView(key).SetPStr(17, 9, "LOCAL");
    TreeSearch(f, key, StringKeyCompare(17, 9));
  }
};

}  // namespace

TEST_F(HostileTest, DamagedListFilesLoadBoundedOrFailWithoutWriting) {
  struct Case {
    const char* damage;
    bool loads;
    std::vector<std::string> names;
  } cases[] = {
      {"list-recsize0", false, {}},
      {"list-datastart", false, {}},
      {"list-huge-count", true, {"GENEALOG", "GENERAL", "LOCAL", "MAIL"}},
      {"list-link-range", true, {"GENEALOG", "GENERAL", "LOCAL"}},
      {"list-cycle", true, {"GENEALOG", "GENERAL", "LOCAL", "MAIL"}},
      {"list-free-inuse", true, {"GENEALOG", "GENERAL", "LOCAL", "MAIL"}},
      {"list-free-range", true, {"GENEALOG", "GENERAL", "LOCAL", "MAIL"}},
  };
  for (const Case& c : cases) {
    DataSet ds({}, {c.damage});
    auto before = ReadBytes(ds / "SYS/SUBBOARD.KZ2");
    // Taken before Load, so a refused load must raise the count above this baseline.
    int32_t count = IoErrorCount();
    bool loaded = Shared().Load(ds.dir(), "", "");
    EXPECT_EQ(loaded, c.loads) << c.damage;
    if (loaded) {
      AreaList& l = Shared().Lists().List(ListKind::kAreas);
      std::vector<std::string> names;
      for (int32_t i = 1; i <= l.Count(); ++i) names.push_back(l.Entry(i)->name);
      EXPECT_EQ(names, c.names) << c.damage;
      Exercise(l);
    } else {
      EXPECT_GT(IoErrorCount(), count) << c.damage << ": the refusal is counted";
    }
    // Unload comes before the byte comparison, so anything written when the list closes would also
    // be caught.
    Shared().Unload();
    EXPECT_EQ(ReadBytes(ds / "SYS/SUBBOARD.KZ2"), before) << c.damage;
  }
}

TEST_F(HostileTest, TruncatedListFilesAtEveryLength) {
  DataSet ds;
  auto full = ReadBytes(ds / "SYS/SUBBOARD.KZ2");
  std::string path = ds / "CUT.KZ2";
  for (size_t len = 0; len <= full.size(); ++len) {
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(len));
    WriteBytes(path, cut);
    AreaList l;
    if (l.Load(path, "", "")) {
      // Header and 160-byte records bound the count: for example, len 344 allows at most (344 -
      // 24) / 160 = 2 records, and len 24 or less allows none.
      EXPECT_LE(l.Count(), static_cast<int32_t>((len > 24 ? len - 24 : 0) / 160)) << len;
      Exercise(l);
    }
    l.Close();
    ASSERT_EQ(ReadBytes(path), cut) << len;
  }
}

TEST_F(HostileTest, RandomListFilesNeverCrashOrChange) {
  lark::test::TempDir dir;
  std::string path = dir / "RANDOM.KZ2";
  // Fixed seed, so a failing round can be replayed.
  std::mt19937 rng(12345);
  for (int round = 0; round < 400; ++round) {
    size_t size = rng() % 2500;
    std::vector<uint8_t> b(size);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    // Half of them pass the format check, so the tree and records are read.
    if (size >= 24 && round % 2 == 0) {
      // Sets bytes 2..3 to 160 and 4..7 to 24, matching the divisor and header used for the record
      // count below.
      b[2] = 160;
      b[3] = 0;
      b[4] = 24;
      b[5] = b[6] = b[7] = 0;
      // Whole records after the 24-byte header; for example, size 2000 gives 12.
      int32_t records = static_cast<int32_t>((size - 24) / 160);
      for (size_t at = 12; at < 24; at += 4) {
        // With 12 records this gives -1..13, so values just outside the valid range are included.
        int32_t v = static_cast<int32_t>(rng() % static_cast<uint32_t>(records + 3)) - 1;
        for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
      }
      for (int32_t n = 0; n < records; ++n) {
        size_t r = 24 + static_cast<size_t>(n) * 160;
        // First byte of about one record in four is 255, the rest 0; the two 32-bit values that
        // follow stay within 0..records+1.
        b[r] = rng() % 4 == 0 ? 255 : 0;
        for (size_t at : {r + 1, r + 5}) {
          int32_t v = static_cast<int32_t>(rng() % static_cast<uint32_t>(records + 2));
          for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        }
      }
    }
    WriteBytes(path, b);
    AreaList l;
    if (l.Load(path, "", "")) Exercise(l);
    l.Close();
    ASSERT_EQ(ReadBytes(path), b) << "round " << round;
  }
}

TEST_F(HostileTest, ShortOrRandomConfigurationsNeverWriteWhenIncomplete) {
  std::mt19937 rng(99);
  for (int round = 0; round < 40; ++round) {
    DataSet ds;
    // Odd rounds use the full size, even rounds a shorter random one that Load must refuse.
    size_t size = round % 2 ? kConfigSize : rng() % kConfigSize;
    std::vector<uint8_t> b(size);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    WriteBytes(ds / "CONFIG.KZ2", b);
    BoardConfig c;
    bool ok = c.Load(ds.dir(), kLoadConfig | kLoadNodes | kLoadChat);
    if (size < kConfigSize) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(ReadBytes(ds / "CONFIG.KZ2"), b) << "round " << round;
    } else {
      // Random folders and node counts: the paths are translated or refused,
      // the node file extended at most to 32768 records.
      c.SystemDir();
      c.AltDir();
      c.AttachDir();
      EXPECT_LE(ReadBytes(ds / "NODES.KZ2").size(), 32768u * 128);
    }
  }
}
