// The configuration and node files, the KZBBS fallback, and the DOS path
// translation of the data set's folders.
#include "kz/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "kz/dos_path.h"
#include "kz/io_state.h"
#include "support/dataset.h"
#include "support/fault_file.h"

using namespace lark::kz;
using kz_test::DataSet;
using kz_test::ReadBytes;
using kz_test::WriteBytes;

namespace {

class ConfigTest : public kz_test::EngineTest {};

// Reads a little-endian 32-bit value. The top byte is widened to unsigned first, so shifting it by
// 24 stays defined. For example, 0xFE, 0xFF, 0xFF, 0x01 give 33554430.
int32_t Long(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24));
}

}  // namespace

TEST_F(ConfigTest, StandardSetLoadsWithoutWritingAnything) {
  DataSet ds;
  auto config = ReadBytes(ds / "CONFIG.KZ2");
  auto nodes = ReadBytes(ds / "NODES.KZ2");
  BoardConfig c;
  std::string error;
  ASSERT_TRUE(c.Load(ds.dir(), kLoadConfig | kLoadNodes, &error)) << error;
  // No upgrade step runs, and after Close both files are byte for byte as they were before the
  // load.
  EXPECT_EQ(c.UpgradesWritten(), 0);
  EXPECT_EQ(c.NodeCount(), ds.manifest()["config"]["node_count"].get<int>());
  EXPECT_EQ(c.SystemDir(), ds.manifest()["config"]["system_dir"].get<std::string>());
  EXPECT_EQ(c.AttachDir(), ds.manifest()["config"]["attach_dir"].get<std::string>());
  EXPECT_EQ(c.AltDir(), "");
  EXPECT_TRUE(LockingEnabled()) << "two nodes share the data set";
  EXPECT_TRUE(c.NodesOpen());
  c.Close();
  EXPECT_EQ(ReadBytes(ds / "CONFIG.KZ2"), config);
  EXPECT_EQ(ReadBytes(ds / "NODES.KZ2"), nodes);
}

TEST_F(ConfigTest, AllMarkersZeroRunsFiveUpgradeWritesKeepingOtherBytes) {
  // "fresh" has every upgrade marker at zero, and the fault plan counts reads and writes only on
  // files ending in CONFIG.KZ2.
  DataSet ds({"fresh"});
  auto before = ReadBytes(ds / "CONFIG.KZ2");
  auto plan = std::make_shared<kz_test::FaultPlan>();
  plan->nameSuffix = "CONFIG.KZ2";
  kz_test::FaultScope scope(plan);
  BoardConfig c;
  ASSERT_TRUE(c.Load(ds.dir(), kLoadConfig));
  EXPECT_EQ(c.UpgradesWritten(), 5);
  EXPECT_EQ(plan->writeCount, 5) << "the record is written back once per step";
  auto b = ReadBytes(ds / "CONFIG.KZ2");
  ASSERT_EQ(b.size(), kConfigSize);
  EXPECT_EQ(b[6256] | (b[6257] << 8), 10);
  for (size_t at : {5996u, 6000u, 6004u, 6008u}) EXPECT_EQ(Long(b, at), 33554430) << at;
  EXPECT_EQ(b[6335], 24);
  EXPECT_EQ(b[6340], 4);
  EXPECT_EQ(b[6334], 1);
  EXPECT_EQ(Long(b, 6312), 1200);
  EXPECT_EQ(b[6320], 3);
  for (size_t at : {6346u, 6853u, 6854u, 6855u}) EXPECT_EQ(b[at], 1) << at;
  // Every byte no step names is kept as read.
  std::vector<bool> touched(kConfigSize, false);
  for (size_t at : {6256u, 6257u, 6307u, 6320u, 6853u, 6854u, 6855u}) touched[at] = true;
  for (size_t at : {5996u, 6000u, 6004u, 6008u, 6312u})
    for (size_t i = 0; i < 4; ++i) touched[at + i] = true;
  for (size_t at = 6334; at <= 6346; ++at) touched[at] = true;
  for (size_t i = 0; i < kConfigSize; ++i)
    if (!touched[i]) {
      ASSERT_EQ(b[i], before[i]) << "byte " << i;
    }
  // A second load finds every marker set.
  c.Close();
  BoardConfig again;
  ASSERT_TRUE(again.Load(ds.dir(), kLoadConfig));
  // The markers written by the first load stop every step on the second.
  EXPECT_EQ(again.UpgradesWritten(), 0);
}

TEST_F(ConfigTest, SpeedStepTakesTheFirstSpeedAndTheLastClass) {
  struct Case {
    uint8_t bits;
    int32_t lowest;
    uint8_t cls;
  } cases[] = {{0x12, 1200, 3}, {0x01, 300, 0}, {0x06, 1200, 2}, {0x24, 2400, 3}, {0x00, 0, 0}, {0x02, 1200, 1}};
  for (const Case& c : cases) {
    std::array<uint8_t, kConfigSize> r{};
    r[cfg::kSpeedBits] = c.bits;
    // The 0x55 must be replaced, even when no bit is set.
    r[cfg::kLowestSpeed] = 0x55;  // replaced
    // A zero record has every marker clear, so all five steps run.
    EXPECT_EQ(UpgradeConfigRecord(r), 5);
    EXPECT_EQ(ConstByteView(r.data(), r.size()).I32(cfg::kLowestSpeed), c.lowest) << int(c.bits);
    EXPECT_EQ(r[cfg::kSpeedClass], c.cls) << int(c.bits);
  }
}

TEST_F(ConfigTest, AFailedOrShortReadWritesNothing) {
  {
    // With the "short" variant the load fails, leaves both files closed and writes nothing.
    DataSet ds({"short", "fresh"});
    auto before = ReadBytes(ds / "CONFIG.KZ2");
    BoardConfig c;
    std::string error;
    EXPECT_FALSE(c.Load(ds.dir(), kLoadConfig | kLoadNodes, &error));
    EXPECT_FALSE(c.ConfigOpen());
    EXPECT_FALSE(c.NodesOpen());
    EXPECT_EQ(ReadBytes(ds / "CONFIG.KZ2"), before);
  }
  {
    DataSet ds({"fresh"});
    auto before = ReadBytes(ds / "CONFIG.KZ2");
    auto plan = std::make_shared<kz_test::FaultPlan>();
    plan->nameSuffix = "CONFIG.KZ2";
    // Every read of CONFIG.KZ2 fails with kErrAccess.
    plan->failAllReads = kErrAccess;
    kz_test::FaultScope scope(plan);
    BoardConfig c;
    EXPECT_FALSE(c.Load(ds.dir(), kLoadConfig));
    // The load makes 121 read attempts before it gives up, and writes nothing.
    EXPECT_EQ(plan->readCount, 121);
    EXPECT_EQ(plan->writeCount, 0);
    EXPECT_EQ(ReadBytes(ds / "CONFIG.KZ2"), before);
  }
}

TEST_F(ConfigTest, NodeFileGetsARecordForEveryNode) {
  struct Case {
    const char* what;
    std::set<std::string> variants;
    int nodes;
    const char* file;
    size_t size;
    bool locking;
  } cases[] = {
      {"four nodes, empty file", {"nodes-empty"}, 4, "NODES.KZ2", 5 * 128, true},
      {"one node", {}, 1, "NODES.KZ2", 2 * 128, false},
      {"only in the system folder", {"nodes-sys"}, 2, "SYS/NODES.KZ2", 3 * 128, true},
  };
  // The node file ends up with one 128-byte zero record per node plus one, so 4 nodes give 5 * 128
  // = 640 bytes. Locking is on only with more than one node. With "nodes-sys" the file exists only
  // in SYS and is grown there.
  for (const Case& c : cases) {
    DataSet ds(c.variants, {}, c.nodes);
    BoardConfig cfgFile;
    ASSERT_TRUE(cfgFile.Load(ds.dir(), kLoadConfig | kLoadNodes)) << c.what;
    auto b = ReadBytes(ds / c.file);
    EXPECT_EQ(b.size(), c.size) << c.what;
    EXPECT_EQ(std::count(b.begin(), b.end(), 0), static_cast<long>(b.size())) << c.what;
    EXPECT_EQ(LockingEnabled(), c.locking) << c.what;
  }
  DataSet ds;
  ::unlink((ds / "NODES.KZ2").c_str());
  BoardConfig c;
  // With no node file anywhere, the load fails and closes the configuration it had opened.
  EXPECT_FALSE(c.Load(ds.dir(), kLoadConfig | kLoadNodes)) << "no node file anywhere";
  EXPECT_FALSE(c.ConfigOpen()) << "the failed load closes the configuration again";
}

TEST_F(ConfigTest, ChatFileIsCreatedOnlyWhenAbsentAndExtended) {
  DataSet ds({}, {}, 3);
  BoardConfig c;
  ASSERT_TRUE(c.Load(ds.dir(), kLoadConfig | kLoadChat));
  // Three nodes give 4 * 512 = 2048 bytes of chat file.
  EXPECT_EQ(ReadBytes(ds / "SYS/CHAT.KZ2").size(), 4u * 512);
  c.Close();
  std::vector<uint8_t> existing(512, 7);
  // An existing 512-byte chat file of 7s is kept as it is and extended with zeros to 2048 bytes.
  WriteBytes(ds / "SYS/CHAT.KZ2", existing);
  ASSERT_TRUE(c.Load(ds.dir(), kLoadConfig | kLoadChat));
  auto b = ReadBytes(ds / "SYS/CHAT.KZ2");
  ASSERT_EQ(b.size(), 4u * 512);
  EXPECT_EQ(b[0], 7) << "an existing chat file is kept";
  EXPECT_EQ(b[600], 0);
}

TEST_F(ConfigTest, KzbbsIsUsedOnlyForAnEmptyBoardFolder) {
  DataSet ds;
  lark::test::TempDir empty;
  ::setenv("KZBBS", ds.dir().c_str(), 1);
  BoardConfig c;
  // KZBBS is ignored whenever a folder is given, even one without CONFIG.KZ2.
  EXPECT_FALSE(c.Load(empty.path(), kLoadConfig)) << "a given folder is not replaced";
  // The current folder (the empty one) has no CONFIG.KZ2.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(empty.path().c_str()), 0);
  // An empty folder name, with no CONFIG.KZ2 in the current folder, falls back to KZBBS. The
  // folder and the environment are restored before asserting, so a failure cannot leak them into
  // later tests.
  bool loaded = c.Load("", kLoadConfig);
  std::string board = c.BoardDir();
  ASSERT_EQ(::chdir(cwd), 0);
  ::unsetenv("KZBBS");
  EXPECT_TRUE(loaded);
  EXPECT_EQ(board, ds.dir() + "\\");
}

TEST_F(ConfigTest, HostileStringLengthsAreClampedToTheirFields) {
  DataSet ds;
  auto b = ReadBytes(ds / "CONFIG.KZ2");
  // The length byte 200 claims far more than the field holds. 45 'S' fill the field, so the string
  // is cut to 45 characters and given a backslash.
  b[cfg::kSystemDir] = 200;
  for (size_t i = 1; i <= 45; ++i) b[cfg::kSystemDir + i] = 'S';
  // A length byte of 255 yields a 47-character string.
  b[cfg::kAttachDir] = 255;
  WriteBytes(ds / "CONFIG.KZ2", b);
  BoardConfig c;
  ASSERT_TRUE(c.Load(ds.dir(), kLoadConfig));
  EXPECT_EQ(c.SystemDir(), std::string(45, 'S') + "\\");
  EXPECT_EQ(c.AttachDir().size(), 47u);
}

TEST(DosPath, DirectoryNamesDriveNumbersAndTheDriveMap) {
  struct {
    const char* in;
    const char* out;
  } dirs[] = {{"K:", "K:"}, {"K:\\BBS", "K:\\BBS\\"}, {"K:\\BBS\\", "K:\\BBS\\"}, {"", ""}, {"/srv/bbs", "/srv/bbs\\"}};
  // NormaliseDirName adds a backslash unless the name is empty, already ends in one, or is a bare
  // drive; a host path gets one too.
  for (auto d : dirs) EXPECT_EQ(NormaliseDirName(d.in), d.out) << d.in;
  struct {
    const char* path;
    int drive;
  } drives[] = {{"K:\\FILES\\", 11}, {"c:x", 3}, {"A:", 1}, {"FILES", 0}, {":X", 0}};
  // DriveNumber counts letters from A = 1, ignoring case; anything without a letter before the
  // colon gives 0.
  for (auto d : drives) EXPECT_EQ(DriveNumber(d.path), d.drive) << d.path;
  // Entries are LETTER=root, split by ';' with spaces trimmed. "bad" (no '='), "Q=" (empty root)
  // and "1=/x" (not a letter) are dropped.
  DriveMap m = DriveMap::Parse(" K = /srv/bbs ; c=/srv/c;bad;Q=;1=/x");
  EXPECT_EQ(m.Root('k'), "/srv/bbs");
  EXPECT_EQ(m.Root('C'), "/srv/c");
  EXPECT_FALSE(m.Root('Q'));
  EXPECT_FALSE(m.Root('D'));
}

TEST(DosPath, DataPathsTranslateOnlyAtTheBoundary) {
  DriveMap m = DriveMap::Parse("K=/srv/bbs");
  struct Case {
    const char* dos;
    const char* host;  // null = refused
  } cases[] = {
      {"K:\\SYS\\SUBBOARD.KZ2", "/srv/bbs/SYS/SUBBOARD.KZ2"},
      {"k:\\MSGS\\", "/srv/bbs/MSGS/"},
      {"K:", "/srv/bbs/"},
      {"SYS\\X.KZ2", "/board/SYS/X.KZ2"},
      {"\\SYS\\X.KZ2", "/board/SYS/X.KZ2"},
      {"K:\\MSGS\\..\\..\\ETC", nullptr},
      {"..\\X", nullptr},
      {"Q:\\X", nullptr},
      {"SYS\\C:X", nullptr},
      {"", "/board/"},
  };
  // A mapped drive becomes its root, relative and root-relative paths go under the board folder,
  // and backslashes become slashes. "..", unmapped drives and a drive inside a later component are
  // refused, and "" gives the board folder.
  for (const Case& c : cases) {
    auto got = DataPathToHost(c.dos, "/board", m);
    if (c.host) {
      EXPECT_EQ(got.value_or("<refused>"), c.host) << c.dos;
    } else {
      EXPECT_FALSE(got) << c.dos << " gave " << got.value_or("");
    }
  }
  // A path with an embedded NUL is refused; the string is built with length 6 so that the NUL is
  // kept.
  EXPECT_FALSE(DataPathToHost(std::string("K:\\A\0B", 6), "/board", m));
  // A path of 5003 characters is refused as well.
  EXPECT_FALSE(DataPathToHost("K:\\" + std::string(5000, 'A'), "/board", m));
  EXPECT_EQ(BoardFolderToHost("K:\\BBS\\", m).value_or(""), "/srv/bbs/BBS/");
  // A host path with a trailing backslash only has its separators converted.
  EXPECT_EQ(BoardFolderToHost("/tmp/x\\", m).value_or(""), "/tmp/x/");
  EXPECT_FALSE(BoardFolderToHost("Q:\\", m));
}

TEST(DosPath, NamesAreFoundWithoutCase) {
  DataSet ds;
  DriveMap m = DriveMap::Parse("K=" + ds.dir());
  // With an empty board folder only the drive map places the file, and the lower-case name
  // resolves to the real SYS/SUBBOARD.KZ2.
  auto host = DataPathToHost("k:\\sys\\subboard.kz2", "", m);
  ASSERT_TRUE(host);
  EXPECT_EQ(ResolveExisting(*host).value_or(""), ds / "SYS/SUBBOARD.KZ2");
  // For a new file the folder takes its real case, while the file name stays as given.
  EXPECT_EQ(ResolveForCreate(*DataPathToHost("k:\\sys\\NEW.KZ2", "", m)).value_or(""), ds / "SYS/NEW.KZ2");
  EXPECT_FALSE(ResolveExisting(*DataPathToHost("K:\\SYS\\NONE.KZ2", "", m)));
}
