// The statistics store: which records the samples reach, STATS.DAT read in
// every damaged form, written whole or not at all, and the temporary files
// an interrupted write leaves.
#include "control/statistics_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>

#include "engine/resources.h"
#include "file_size_limit.h"
#include "stat_bytes.h"
#include "temp_dir.h"

namespace lark::console {
namespace {

using stats::kConnections;
using stats::kHits;
using stats::kLogins;
using stats::kUsers;
using test::ImageFields;

// The saved and present times are 10 minutes apart. A loaded record starts at kSaved and a reset
// one at kNow, which tells them apart.
const DateTime kNow = EncodeDateTime(2026, 3, 15, 10, 0, 0);
const DateTime kSaved = EncodeDateTime(2026, 3, 15, 9, 50, 0);

// The file order's number of record (kind, length).
int Index(int kind, int length) { return length * 4 + kind; }

// A saved record with data: 5 finished buckets, bucket b holding 10 + b.
void WithData(int, int, ImageFields& s) {
  s.current = 5;
  s.valid = 5;
  s.sums = {1, 2, 0};
  for (int b = 0; b < 5; ++b) s.buckets[1][b] = 10 + b;
}

// Every record gets WithData first, so a case's edit aimed at one index damages only that record.
std::vector<uint8_t> Edited(std::function<void(int, int, ImageFields&)> edit) {
  return test::FileOf(kSaved, [&](int kind, int length, ImageFields& s) {
    WithData(kind, length, s);
    edit(kind, length, s);
  });
}

// All 16 file-order numbers except those listed.
std::set<int> AllBut(std::set<int> reset) {
  std::set<int> loaded;
  for (int i = 0; i < 16; ++i)
    if (!reset.count(i)) loaded.insert(i);
  return loaded;
}

class Store : public ::testing::Test {
 public:  // the cases of the damaged-file table write through the fixture
  std::string Path() const { return dir / "STATS.DAT"; }
  void Write(const std::vector<uint8_t>& bytes) { test::WriteFile(Path(), {reinterpret_cast<const char*>(bytes.data()), bytes.size()}); }
  bool Loaded(int kind, int length) {
    const stats::TStatRec& r = store.Record(static_cast<stats::StatKind>(kind), length);
    // A loaded record carries the saved start, 5 valid buckets and the last bucket of WithData.
    return r.start == kSaved && r.valid == 5 && r.buckets[1][4] == 14;
  }
  bool Reset(int kind, int length) {
    const stats::TStatRec& r = store.Record(static_cast<stats::StatKind>(kind), length);
    // A reset record starts at kNow with no buckets, sums or position.
    return r.start == kNow && r.valid == 0 && r.current == 0 && r.sums[1] == 0 && r.buckets[1][0] == 0;
  }

  test::TempDir dir;
  stats::ManualDateTime clock{kNow};
  // The store reads and writes STATS.DAT in a fresh temporary folder, with the clock fixed at
  // kNow.
  StatisticsStore store{dir.path() + "/", clock};
};

// The loaded sets show two outcomes. A cut file or a bad counts byte in record 2 resets that
// record and every later one. The other damage resets only the record it touches.
TEST_F(Store, DamagedFilesLoadWhatIsSoundAndResetTheRest) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* name;
    std::function<void(Store&)> make;  // writes STATS.DAT (or not)
    std::set<int> loaded;              // file-order numbers of the records loaded
  } cases[] = {
      {"absent", [](Store&) {}, {}},
      {"cut at 20 000 bytes",
       [](Store& t) {
         // Records whose bytes lie wholly before the cut, 0 to 6, are loaded.
         auto bytes = Edited([](int, int, ImageFields&) {});
         bytes.resize(20000);
         t.Write(bytes);
       },
       {0, 1, 2, 3, 4, 5, 6}},
      {"an image with 3 series",
       [](Store& t) { t.Write(Edited([](int k, int l, ImageFields& s) { if (Index(k, l) == 1) s.seriesCount = 3; })); },
       AllBut({1})},
      {"a counts byte of 7",
       [](Store& t) { t.Write(Edited([](int k, int l, ImageFields& s) { if (Index(k, l) == 2) s.countsByte = 7; })); },
       {0, 1}},
      {"current 999",
       [](Store& t) { t.Write(Edited([](int k, int l, ImageFields& s) { if (Index(k, l) == 3) s.current = 999; })); },
       AllBut({3})},
      {"valid -1",
       [](Store& t) { t.Write(Edited([](int k, int l, ImageFields& s) { if (Index(k, l) == 3) s.valid = -1; })); },
       AllBut({3})},
      {"a negative bucket",
       [](Store& t) { t.Write(Edited([](int k, int l, ImageFields& s) { if (Index(k, l) == 4) s.buckets[0][70] = -1; })); },
       AllBut({4})},
      {"a negative sample count",
       [](Store& t) {
         t.Write(Edited([](int k, int l, ImageFields& s) { if (Index(k, l) == 6) (*s.sampleCounts)[1][0] = -3; }));
       },
       AllBut({6})},
      {"a negative previous value",
       [](Store& t) { t.Write(Edited([](int k, int l, ImageFields& s) { if (Index(k, l) == 9) s.previous[0] = -3; })); },
       AllBut({9})},
      {"a NaN start",
       [](Store& t) { t.Write(Edited([](int k, int l, ImageFields& s) { if (Index(k, l) == 5) s.start = std::nan(""); })); },
       AllBut({5})},
      {"a start of -1e300",
       [](Store& t) { t.Write(Edited([](int k, int l, ImageFields& s) { if (Index(k, l) == 6) s.start = -1e300; })); },
       AllBut({6})},
      {"a start on 1 January 10000",
       [](Store& t) { t.Write(Edited([](int k, int l, ImageFields& s) { if (Index(k, l) == 15) s.start = 2958466; })); },
       AllBut({15})},
      {"a bucket of the largest 32-bit value",
       [](Store& t) { t.Write(Edited([](int k, int l, ImageFields& s) { if (Index(k, l) == 0) s.buckets[0][3] = kMax; })); },
       AllBut({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from no file, because a case's make function may write none.
    std::filesystem::remove(Path());
    c.make(*this);
    const int32_t opened = server::ResourceCount(server::kFilesOpened);
    const int32_t closed = server::ResourceCount(server::kFilesClosed);
    store.Load();
    // The open and close counters move by exactly one when a file exists, and not at all when it
    // does not.
    const int counted = test::FileExists(Path()) ? 1 : 0;
    EXPECT_EQ(server::ResourceCount(server::kFilesOpened), opened + counted);
    EXPECT_EQ(server::ResourceCount(server::kFilesClosed), closed + counted);
    for (int length = 0; length < 4; ++length)
      for (int kind = 0; kind < 4; ++kind) {
        const bool loaded = c.loaded.count(Index(kind, length)) > 0;
        EXPECT_TRUE(loaded ? Loaded(kind, length) : Reset(kind, length))
            << "record " << Index(kind, length) << (loaded ? " loaded" : " reset");
      }
  }
  // After the table the store still holds the last case, whose record 0 carries the largest value.
  EXPECT_EQ(store.Record(kHits, 0).buckets[0][3], kMax);
}

TEST_F(Store, UnusedSeriesAndBucketsReadAsZeroAndAreWrittenAsZero) {
  // Series 2, positions past the used buckets of series 0 and 1, and unused sample counts all
  // carry nonzero values. Reading must give 0 for every one of them.
  Write(Edited([](int, int, ImageFields& s) {
    s.sums[2] = 7;
    s.previous[2] = 8;
    s.counts[2] = 9;
    s.buckets[2][0] = 5;
    s.buckets[0][73] = 6;
    s.buckets[1][144] = 7;
    // Only some records have sample counts, so the edit checks for them.
    if (s.sampleCounts) (*s.sampleCounts)[2][10] = 3;
  }));
  store.Load();
  for (int length = 0; length < 4; ++length)
    for (int kind = 0; kind < 4; ++kind) {
      const stats::TStatRec& r = store.Record(static_cast<stats::StatKind>(kind), length);
      EXPECT_TRUE(Loaded(kind, length)) << Index(kind, length);
      EXPECT_EQ(r.sums[2] + r.previous[2] + r.counts[2] + r.buckets[2][0] + r.buckets[0][73] + r.buckets[1][144], 0);
    }
  std::string why;
  ASSERT_TRUE(store.Write(why)) << why;
  // Writing the loaded records gives exactly the file of WithData alone, so the unused values
  // become 0 on disk.
  EXPECT_EQ(test::ReadFile(Path()), [] {
    const auto bytes = Edited([](int, int, ImageFields&) {});
    return std::string(bytes.begin(), bytes.end());
  }()) << "the file written next holds 0 there";
}

TEST_F(Store, SamplesReachTheirRecords) {
  store.CountHit(1, true);
  store.CountHit(1, false);
  store.CountHit(2, true);
  // Result 3 is ignored, so three hits are counted.
  store.CountHit(3, true);
  const int32_t realms[2] = {2, 7};
  store.Sample(5, realms);
  for (int length = 0; length < 4; ++length) {
    EXPECT_EQ(store.Record(kHits, length).sums, (std::array<int32_t, 3>{2, 3, 0}));
    EXPECT_EQ(store.Record(kLogins, length).sums, (std::array<int32_t, 3>{1, 2, 0}));
    // Hits add to sums only; the sample counts stay 0.
    EXPECT_EQ(store.Record(kHits, length).counts[1], 0) << "sums only";
    EXPECT_EQ(store.Record(kConnections, length).sums, (std::array<int32_t, 3>{0, 5, 0}));
    EXPECT_EQ(store.Record(kConnections, length).counts, (std::array<int32_t, 3>{1, 1, 0}));
    EXPECT_EQ(store.Record(kUsers, length).sums, (std::array<int32_t, 3>{0, 9, 0}));
    // Two realms give two samples in each Users record.
    EXPECT_EQ(store.Record(kUsers, length).counts, (std::array<int32_t, 3>{2, 2, 0}));
  }
}

TEST_F(Store, WrittenFileIsReadBackAtTheNextStartFoundWithoutCase) {
  store.CountHit(1, true);
  std::string why;
  ASSERT_TRUE(store.Write(why)) << why;
  EXPECT_EQ(std::filesystem::file_size(Path()), stats::kStatFileSize);
  // The file is renamed in lower case, to check that it is still found without regard to case.
  std::filesystem::rename(Path(), dir / "stats.dat");

  StatisticsStore next(dir.path() + "/", clock);
  next.Load();
  // The hit had a user, so series 0 of the longest Logins record reads 1.
  EXPECT_EQ(next.Record(kLogins, 3).sums[0], 1);
  EXPECT_EQ(next.FilePath(), dir / "stats.dat");
  ASSERT_TRUE(next.Write(why)) << why;
  // The rewrite goes to stats.dat and creates no STATS.DAT beside it.
  EXPECT_FALSE(test::FileExists(Path())) << "the file keeps its name";
}

TEST_F(Store, FailedWritesKeepTheOldFileAndTheRecords) {
  store.CountHit(1, true);
  std::string why;
  ASSERT_TRUE(store.Write(why)) << why;
  const std::string before = test::ReadFile(Path());
  store.CountHit(2, false);
  {
    // While the size limit is in force the write fails with the system's reason, and the message
    // names the file.
    test::FileSizeLimit limit(1000);
    EXPECT_FALSE(store.Write(why));
  }
  EXPECT_NE(why.find(Path()), std::string::npos) << why;
  EXPECT_NE(why.find("File too large"), std::string::npos) << why;
  EXPECT_EQ(test::ReadFile(Path()), before);
  EXPECT_EQ(store.Record(kHits, 0).sums[1], 2) << "the records stay as they are";
  // The folder holds only STATS.DAT afterwards, so the failed write left no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";

  std::filesystem::remove(Path());
  // A folder now sits where STATS.DAT was. The replace is refused, the folder stays, and no
  // temporary file remains.
  test::MakeDirs(Path());
  EXPECT_FALSE(store.Write(why));
  EXPECT_NE(why.find("cannot replace " + Path()), std::string::npos) << why;
  EXPECT_TRUE(std::filesystem::is_directory(Path()));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(Store, TemporaryFilesOfACrashGoAtTheNextStartAndLinksAreNotFollowed) {
  // A regular leftover with the temporary-name pattern is removed at Load.
  test::WriteFile(dir / "STATS.DAT.tmp-a1B2c3", "half a file");
  test::WriteFile(dir / "victim", "keep");
  // A link with the same pattern stays, and Load and Write leave its target's content as it was.
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "STATS.DAT.tmp-zzzzzz").c_str()), 0);
  store.Load();
  EXPECT_FALSE(test::FileExists(dir / "STATS.DAT.tmp-a1B2c3"));
  std::string why;
  ASSERT_TRUE(store.Write(why)) << why;
  EXPECT_EQ(test::ReadFile(dir / "victim"), "keep");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "STATS.DAT.tmp-zzzzzz"));
}

}  // namespace
}  // namespace lark::console
