// The write-back cache: equivalence with uncached runs, read-ahead beside
// dirty slots, and visibility to other readers only after the unlock.
#include <gtest/gtest.h>

#include <random>

#include "kz/io_state.h"
#include "kz/record_file.h"
#include "support/dataset.h"

using namespace lark::kz;
using kz_test::ReadBytes;

namespace {

// Returns the first index where a and b differ, or the shorter length when one is a prefix of the
// other ({1,2} against {1,2,3} gives 2), or -1 when they are equal.
template <typename T>
long FirstDifference(const std::vector<T>& a, const std::vector<T>& b) {
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

class CacheTest : public kz_test::EngineTest {
 protected:
  lark::test::TempDir dir_;

  // Compared between runs: the bytes the file ends with, and every read result in the order it was
  // read.
  struct Outcome {
    std::vector<uint8_t> file;
    std::vector<std::vector<uint8_t>> reads;
  };

  // One random run of locks, reads, writes and unlocks with `hint` for every
  // outermost lock; the same seed gives the same operations.
  Outcome Run(int32_t hint, uint32_t seed, uint16_t recordSize) {
    // The hint and seed go into the name, so each run writes its own file.
    std::string path = dir_ / ("RUN" + std::to_string(hint) + "_" + std::to_string(seed) + ".KZ2");
    RecordFile f;
    EXPECT_TRUE(f.Create(path, recordSize, 0, 64, CreateMode::kTruncate));
    std::mt19937 rng(seed);
    Outcome out;
    std::vector<uint8_t> buf(recordSize);
    int depth = 0;
    for (int op = 0; op < 3000; ++op) {
      // n stays within 1..64, the count given to Create.
      int32_t n = static_cast<int32_t>(rng() % 64) + 1;
      // Of ten draws: 1 locks, 1 unlocks, 3 read, 2 write, 1 writes and reads links, 1 writes a
      // field and 1 reads a field.
      switch (rng() % 10) {
        case 0:
          // Only the outermost lock takes hint, and it draws nothing from rng, so the hint never
          // shifts the random sequence. Each seed therefore replays the same operations in every
          // run.
          if (depth < 3 && f.Lock(depth == 0 ? hint : static_cast<int32_t>(rng() % 40))) ++depth;
          break;
        case 1:
          if (depth > 0) {
            f.Unlock();
            --depth;
          }
          break;
        case 2:
        case 3:
        case 4:
          EXPECT_TRUE(f.Read(n, buf));
          out.reads.push_back(buf);
          break;
        case 5:
        case 6:
          for (auto& b : buf) b = static_cast<uint8_t>(rng());
          EXPECT_TRUE(f.Write(n, buf));
          break;
        case 7: {
          LinkPrefix l{static_cast<uint8_t>(rng()), 0, static_cast<int32_t>(rng())};
          EXPECT_TRUE(f.WriteLink(n, l));
          EXPECT_TRUE(f.ReadLink(static_cast<int32_t>(rng() % 64) + 1, l));
          // Records the status and the low byte of next, read from a randomly chosen record.
          out.reads.push_back({l.status, static_cast<uint8_t>(l.next)});
          break;
        }
        case 8:
          EXPECT_TRUE(f.WriteField32(n, 9, static_cast<int32_t>(rng())));
          break;
        default: {
          int32_t v = 0;
          EXPECT_TRUE(f.ReadField32(n, 13, v));
          out.reads.push_back({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
          break;
        }
      }
    }
    while (depth-- > 0) f.Unlock();
    f.Close();
    out.file = ReadBytes(path);
    return out;
  }
};

}  // namespace

TEST_F(CacheTest, RandomRunsLeaveTheSameBytesAsAnUncachedRun) {
  for (uint16_t size : {128, 256}) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      // Hint 0 gives a cache capacity of 0 (see CapacityFollowsTheHintAndTheRecordSize), so this
      // run is the uncached reference.
      Outcome reference = Run(0, seed, size);
      for (int32_t hint : {5, 15, 50}) {
        Outcome cached = Run(hint, seed, size);
        EXPECT_EQ(FirstDifference(cached.reads, reference.reads), -1)
            << "read results differ; hint " << hint << " seed " << seed << " size " << size;
        EXPECT_EQ(FirstDifference(cached.file, reference.file), -1)
            << "file bytes differ; hint " << hint << " seed " << seed << " size " << size;
      }
    }
  }
}

TEST_F(CacheTest, WritesReachTheFileAtTheOutermostUnlock) {
  std::string path = dir_ / "VIS.KZ2";
  RecordFile f, peer;
  ASSERT_TRUE(f.Create(path, 128, 0, 32, CreateMode::kTruncate));
  ASSERT_TRUE(peer.Open(path));
  std::vector<uint8_t> mine(128, 0x77), seen(128);
  mine[0] = 0;
  // The outer lock holds a cache of 15 slots, and the nested lock adds a second level.
  ASSERT_TRUE(f.Lock(15));
  ASSERT_TRUE(f.Lock());
  ASSERT_TRUE(f.Write(3, mine));
  EXPECT_EQ(f.DirtySlots(), 1);
  ASSERT_TRUE(peer.Read(3, seen));
  // peer reads the file itself, which still has 0 in byte 1.
  EXPECT_EQ(seen[1], 0) << "the cached write is not in the file yet";
  f.Unlock();
  ASSERT_TRUE(peer.Read(3, seen));
  EXPECT_EQ(seen[1], 0) << "an inner unlock writes nothing";
  f.Unlock();
  ASSERT_TRUE(peer.Read(3, seen));
  EXPECT_EQ(seen, mine) << "the outermost unlock writes the cache";
}

TEST_F(CacheTest, ReadAheadNeverOverwritesADirtySlot) {
  std::string path = dir_ / "AHEAD.KZ2";
  RecordFile f;
  ASSERT_TRUE(f.Create(path, 128, 0, 32, CreateMode::kTruncate));
  std::vector<uint8_t> mine(128, 0x55), buf(128);
  mine[0] = 0;
  ASSERT_TRUE(f.Lock(50));
  EXPECT_EQ(f.CacheCapacity(), 50);
  ASSERT_TRUE(f.Write(5, mine));
  // Reading 3 loads records 3 to 18 into the cache, including the dirty record 5.
  ASSERT_TRUE(f.Read(3, buf));  // reads 3..18 ahead
  ASSERT_TRUE(f.Read(5, buf));
  // The dirty copy survives the read-ahead.
  EXPECT_EQ(buf, mine);
  f.Unlock();
  RecordFile g;
  ASSERT_TRUE(g.Open(path));
  ASSERT_TRUE(g.Read(5, buf));
  EXPECT_EQ(buf, mine);
}

TEST_F(CacheTest, CapacityFollowsTheHintAndTheRecordSize) {
  std::string path = dir_ / "CAP.KZ2";
  struct Case {
    uint16_t size;
    int32_t hint;
    int32_t capacity;
  } cases[] = {{128, 4, 0}, {128, 5, 5}, {128, 50, 50}, {128, 1000, 488}, {20000, 50, 0}, {128, 0, 0}};
  for (const Case& c : cases) {
    RecordFile f;
    ASSERT_TRUE(f.Create(path, c.size, 0, 8, CreateMode::kTruncate));
    ASSERT_TRUE(f.Lock(c.hint));
    EXPECT_EQ(f.CacheCapacity(), c.capacity) << c.size << "/" << c.hint;
    f.Unlock();
  }
}

TEST_F(CacheTest, EvictionWritesEarlierAndTheEndStateHolds) {
  std::string path = dir_ / "EVICT.KZ2";
  RecordFile f, peer;
  ASSERT_TRUE(f.Create(path, 128, 0, 32, CreateMode::kTruncate));
  ASSERT_TRUE(peer.Open(path));
  std::vector<uint8_t> buf(128);
  ASSERT_TRUE(f.Lock(5));
  // Twelve records, each filled with its own number except byte 0, are written through only five
  // slots.
  for (int32_t n = 1; n <= 12; ++n) {
    std::vector<uint8_t> r(128, static_cast<uint8_t>(n));
    r[0] = 0;
    ASSERT_TRUE(f.Write(n, r));
  }
  EXPECT_LE(f.DirtySlots(), 5);
  ASSERT_TRUE(peer.Read(1, buf));
  // Record 1 had to be evicted to make room, and its data reached the file before the unlock.
  EXPECT_EQ(buf[1], 1) << "an evicted dirty slot was written before reuse";
  f.Unlock();
  for (int32_t n = 1; n <= 12; ++n) {
    ASSERT_TRUE(peer.Read(n, buf));
    EXPECT_EQ(buf[1], n);
  }
}
