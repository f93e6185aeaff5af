// The file functions and random lines in-process, on a tree laid out as an
// instance whose program folder is the current folder: HTTPSERV.INI, the
// document root HTDocs/, the temp folder Temp/, an alias folder elsewhere
// and outside/ with a secret no function may reach. The program folder is
// set once for the whole process (the settings file is opened on first
// use), so every test shares the tree and changes only HTDocs/work/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "kit/kit.h"
#include "kit_call.h"
#include "platform/unique_fd.h"
#include "temp_dir.h"

namespace lark::kit::test {
namespace {

using lark::test::FileExists;
using lark::test::MakeDirs;
using lark::test::ReadFile;
using lark::test::TempDir;
using lark::test::WriteFile;

// Lines end in CR LF and the second holds a tag, so the random test can check that the CR is
// dropped and the tag comes back unescaped; the refusal test rereads the file to show nothing
// wrote to it.
constexpr std::string_view kBanners = "one\r\ntwo <$KIT.cid>\r\nthree\r\n";
// Content of outside/secret.txt, compared at the end of the refusal test to show no function
// changed it.
constexpr std::string_view kSecret = "secret\n";
// First line of HTTPSERV.INI; the refusal test compares the file's start with it to show the
// settings file was not overwritten.
constexpr std::string_view kSettings = "[Directories]\n";

// The generator state whose next draw gives the largest state, 65535.
uint16_t StateBeforeTop() {
  // A draw multiplies by 25173, adds 13849 and keeps the low 16 bits; 25173 is odd, so the map is
  // one-to-one modulo 65536, exactly one state qualifies and the final return 0 is never reached.
  for (uint32_t s = 0; s < 65536; ++s)
    if (((s * 25173 + 13849) & 0xffff) == 0xffff) return static_cast<uint16_t>(s);
  return 0;
}

class KitFiles : public ::testing::Test {
 protected:
  // Everything is created before LARK_PROGRAM_DIR is set and the random-file cache started,
  // because the settings file is read on first use and kept for the whole process.
  static void SetUpTestSuite() {
    // Raw pointers so the folders live for the whole suite; both are deleted in TearDownTestSuite.
    program_ = new TempDir;
    alias_ = new TempDir;
    const TempDir& p = *program_;
    MakeDirs(p / "HTDocs/banners");
    MakeDirs(p / "HTDocs/img");
    MakeDirs(p / "HTDocs/odd");
    MakeDirs(p / "Temp");
    MakeDirs(p / "outside");
    // HomeDir is the absolute HTDocs path with a trailing slash, TempDir is relative to the
    // program folder, and the alias PICS names a second temporary folder outside the program tree.
    WriteFile(p / "HTTPSERV.INI", std::string(kSettings) + "HomeDir=" + (p / "HTDocs") +
                                      "/\nTempDir=Temp\n[Aliases]\nPICS=" + alias_->path() + "\n");
    WriteFile(p / "HTDocs/banners/a.txt", kBanners);
    // One line of 2500 characters (1022 + 1022 + 456), which the random test expects to be indexed
    // as three lines.
    WriteFile(p / "HTDocs/long.txt",
              std::string(1022, 'A') + std::string(1022, 'B') + std::string(456, 'C') + "\n");
    std::string many;
    // 3001 lines, one more than the random test expects the index to keep.
    for (int i = 1; i <= 3001; ++i) many += "line " + std::to_string(i) + "\n";
    WriteFile(p / "HTDocs/many.txt", many);
    // Two names differing in case and size (8 and 3 bytes), so matching without case and the order
    // of matches both show in filesize.
    WriteFile(p / "HTDocs/img/X.GIF", "GIF89a-X");
    WriteFile(p / "HTDocs/img/y.gif", "GIF");
    // A name holding a tag, so rndfile's value must come back escaped.
    WriteFile(p / "HTDocs/odd/<$KIT.cid>.txt", "o");
    WriteFile(p / "HTDocs/empty.txt", "");
    WriteFile(p / "outside/secret.txt", kSecret);
    WriteFile(p / "Temp/t.txt", "temp line\n");
    WriteFile(alias_->path() + "/pics.txt", "alias line\n");
    // A database alias (the board's mail log lives in one).
    MakeDirs(p / "Forums");
    WriteFile(p / "Forums/tables.sqlite", "mail");
    // A database alias whose folder the alias test expects the file functions not to reach.
    WriteFile(p / "aliases.conf", "[Aliases]\nFORUMS=PATH:" + (p / "Forums") + "/\n");
    // A link inside the document root that leads to outside/; paths through it must be refused and
    // rndfile must not list it.
    EXPECT_EQ(::symlink((p / "outside").c_str(), (p / "HTDocs/link").c_str()), 0);
    ::setenv("LARK_PROGRAM_DIR", p.path().c_str(), 1);
    // Relative paths in the calls resolve against the program folder as the current directory.
    EXPECT_EQ(::chdir(p.path().c_str()), 0);
    StartRandomFiles();
  }
  // The cache is stopped before the folders go, and the current directory is left before the
  // folder it names is deleted.
  static void TearDownTestSuite() {
    StopRandomFiles();
    EXPECT_EQ(::chdir("/"), 0);
    delete alias_;
    delete program_;
  }
  // A fresh work folder and a fixed generator state for each test, so random picks repeat from run
  // to run.
  void SetUp() override {
    MakeDirs(*program_ / "HTDocs/work");
    Generator().SetState(4321);
  }
  void TearDown() override { std::filesystem::remove_all(*program_ / "HTDocs/work"); }

  // Every call here goes without a connection record.
  static std::string Kit(std::string_view call) { return test::Kit(nullptr, call); }
  // Absolute path of a name under the program folder.
  static std::string At(std::string_view name) { return *program_ / name; }
  // The distinct values of `calls` calls.
  static std::set<std::string> Values(const std::string& call, int calls) {
    std::set<std::string> seen;
    for (int i = 0; i < calls; ++i) seen.insert(Kit(call));
    return seen;
  }

  // Created in SetUpTestSuite and deleted in TearDownTestSuite.
  static TempDir* program_;
  static TempDir* alias_;
};

TempDir* KitFiles::program_ = nullptr;
TempDir* KitFiles::alias_ = nullptr;

TEST_F(KitFiles, ListingFunctionsMatchWildcardsWithoutCase) {
  const std::string home = Kit("homedir");
  ASSERT_FALSE(home.empty());
  // homedir gives the setting upper-cased, so the calls built on home reach the files only if
  // paths are matched without case.
  ASSERT_NE(home, At("HTDocs/")) << "the test needs a folder name with lower-case letters";
  struct CaseRow {
    std::string call;
    std::string want;
  } cases[] = {
      {"exist HTDocs/img/*.gif", "1"},
      {"exists " + home + "IMG/*.gif", "1"},
      {"exist HTDocs\\IMG\\x.gif", "1"},
      {"exist HTDocs/img", "1"},  // a folder
      {"exist HTDocs/img/*.png", ""},
      {"exist HTDocs/nofolder/*", ""},
      {"exist HTDocs/img/?.GIF", "1"},
      {"exist HTDocs/banners/a.*", "1"},
      {"filesize HTDocs/img/*.gif", "8"},  // X.GIF sorts before y.gif
      {"filesize HTDocs/img/y*", "3"},
      {"filesize HTDocs/img/*.png", "0"},
      {"filesize HTDocs/img", "0"},
      {"rndfile HTDocs/odd/*", "&lt;$KIT.cid>.txt"},
      {"rndfile HTDocs/img/*.png", ""},
  };
  for (const CaseRow& c : cases) EXPECT_EQ(Kit(c.call), c.want) << c.call;

  WriteFile(At("HTDocs/work/noext"), "n");
  EXPECT_EQ(Kit("rndfile HTDocs/work/*.*"), "noext") << "*.* matches a name without a dot";
  // Sixty draws are expected to meet both names, whatever their case.
  EXPECT_EQ(Values("rndfile HTDocs/img/*.*", 60), (std::set<std::string>{"X.GIF", "y.gif"}));
  // Two hundred draws over the root list exactly these seven entries.
  EXPECT_EQ(Values("rndfile " + home + "*", 200),
            (std::set<std::string>{"banners", "empty.txt", "img", "long.txt", "many.txt", "odd", "work"}))
      << "never \".\" or \"..\", and not the link that leads outside";
}

// The folders of [Aliases] in HTTPSERV.INI are the document root's and the
// functions reach them; a database alias's folder (aliases.conf) is not.
TEST_F(KitFiles, AliasFoldersAreTheDocumentRootsNotTheDatabases) {
  // The upper-cased name reaches pics.txt through the alias folder; 11 is the length of "alias
  // line\n".
  EXPECT_EQ(Kit("filesize " + alias_->path() + "/PICS.TXT"), "11");
  EXPECT_EQ(Kit("exist " + alias_->path() + "/pics.txt"), "1");
  // The database alias's file is unreachable: size 0, not found, not deleted, and its content is
  // checked unchanged.
  EXPECT_EQ(Kit("filesize Forums/tables.sqlite"), "0");
  EXPECT_EQ(Kit("exist Forums/tables.sqlite"), "");
  EXPECT_EQ(Kit("delete Forums/tables.sqlite"), "");
  EXPECT_EQ(ReadFile(At("Forums/tables.sqlite")), "mail");
}

TEST_F(KitFiles, RandomLinesComeFromTheIndexOfTheFile) {
  EXPECT_EQ(Values("random HTDocs/banners/a.txt", 60),
            (std::set<std::string>{"one\n", "two <$KIT.cid>\n", "three\n"}))
      << "lines without CR, and unescaped";
  // The upper-cased homedir path with an upper-cased file name still reads the three lines.
  EXPECT_EQ(Values("random " + Kit("homedir") + "BANNERS/A.TXT", 60).size(), 3u);

  // One line of 2500 characters counts as three: 1022 + 1022 + 456.
  EXPECT_EQ(Values("random HTDocs/long.txt", 60),
            (std::set<std::string>{std::string(253, 'A'), std::string(253, 'B'), std::string(253, 'C')}));

  Generator().SetState(StateBeforeTop());
  EXPECT_EQ(Kit("random HTDocs/many.txt"), "line 3000\n") << "only the first 3000 lines are indexed";
  // Three hundred further draws never reach the 3001st line.
  for (const std::string& v : Values("random HTDocs/many.txt", 300)) EXPECT_NE(v, "line 3001\n");

  EXPECT_EQ(Kit("random " + alias_->path() + "/PICS.TXT"), "alias line\n");
  // The temp folder is refused for random both relatively and by its absolute path.
  EXPECT_EQ(Kit("random Temp/t.txt"), "") << "the temp folder holds what requests wrote";
  EXPECT_EQ(Kit("random " + At("Temp/t.txt")), "");
  EXPECT_EQ(Kit("random HTDocs/empty.txt"), "");
  EXPECT_EQ(Kit("random HTDocs/missing.txt"), "");
  EXPECT_EQ(Kit("random HTDocs/img"), "");
  // The argument is taken as a file name; no file named 0 exists, so the value is empty.
  EXPECT_EQ(Kit("random 0"), "") << "a file name, not a number";

  // With the cache stopped random gives nothing; it is started again for the tests that follow.
  StopRandomFiles();
  EXPECT_EQ(Kit("random HTDocs/banners/a.txt"), "") << "no cache before the library is attached";
  StartRandomFiles();
}

TEST_F(KitFiles, APickGivesItsLineEndWhenItFits) {
  // 252 characters and the newline make 253, which fits, so the newline is kept.
  WriteFile(At("HTDocs/work/short.txt"), std::string(252, 'S') + "\r\n");
  EXPECT_EQ(Kit("random HTDocs/work/short.txt"), std::string(252, 'S') + "\n");
  // 253 characters leave no room for the newline, so the pick ends without it.
  WriteFile(At("HTDocs/work/exact.txt"), std::string(253, 'E') + "\r\n");
  EXPECT_EQ(Kit("random HTDocs/work/exact.txt"), std::string(253, 'E'));
}

TEST_F(KitFiles, AnEditIsSeenByItsTimeAndARenameByItsInode) {
  const std::string path = At("HTDocs/work/a.txt");
  WriteFile(path, "old\n");
  EXPECT_EQ(Kit("random HTDocs/work/a.txt"), "old\n");

  // Same size, then a modification time of its own.
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  // The new text has the same four bytes as the old, and the time is pushed 5 seconds on, so only
  // the modification time shows the edit.
  WriteFile(path, "new\n");
  const timespec later[2] = {{0, UTIME_OMIT}, {before.st_mtim.tv_sec + 5, before.st_mtim.tv_nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  EXPECT_EQ(Kit("random HTDocs/work/a.txt"), "new\n");

  // A new file of the same size and the same time renamed over it.
  struct stat now;
  ASSERT_EQ(::stat(path.c_str(), &now), 0);
  // Same size (4 bytes) and the same modification time as a.txt; after the rename only the inode
  // tells the files apart.
  WriteFile(At("HTDocs/work/b.txt"), "bbb\n");
  const timespec same[2] = {{0, UTIME_OMIT}, now.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, At("HTDocs/work/b.txt").c_str(), same, 0), 0);
  ASSERT_EQ(::rename(At("HTDocs/work/b.txt").c_str(), path.c_str()), 0);
  EXPECT_EQ(Kit("random HTDocs/work/a.txt"), "bbb\n");
}

TEST_F(KitFiles, MoreFilesThanTheCacheHoldsEachGiveTheirOwnLines) {
  // Twenty files; the middle round walks them backwards, so entries are dropped and read again
  // from both ends.
  for (int i = 0; i < 20; ++i) WriteFile(At("HTDocs/work/f" + std::to_string(i) + ".txt"), std::to_string(i) + "\n");
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 20; ++i) {
      const int n = round == 1 ? 19 - i : i;
      EXPECT_EQ(Kit("random HTDocs/work/f" + std::to_string(n) + ".txt"), std::to_string(n) + "\n");
    }
}

TEST_F(KitFiles, TheCachesIndexesShowInTheLibrarysMemory) {
  auto memory = [] { return std::stoll(Kit("memory")); };
  StopRandomFiles();
  const long long empty = memory();
  StartRandomFiles();
  const long long started = memory();
  EXPECT_GT(started, empty);
  ASSERT_EQ(Kit("random HTDocs/many.txt").substr(0, 5), "line ");
  // At least 3000 eight-byte offsets for many.txt must show in the figure.
  EXPECT_GE(memory(), started + 3000 * static_cast<long long>(sizeof(int64_t))) << "3000 line offsets";
  StopRandomFiles();
  // Stopping the cache returns the figure to the value measured before it started.
  EXPECT_EQ(memory(), empty) << "everything the cache held is given back";
  StartRandomFiles();
}

TEST_F(KitFiles, LogAppendsExactlyTheUnescapedText) {
  // The escapes \n, \r and \0 are decoded, so 6 bytes are written and the value is empty.
  EXPECT_EQ(Kit("log HTDocs/work/v.log a\\nb\\r\\0c"), "");
  EXPECT_EQ(ReadFile(At("HTDocs/work/v.log")), std::string("a\nb\r\0c", 6));
  // The upper-cased path names the same file; with the next call it grows by "\n" and "two words",
  // to 16 bytes.
  Kit("log HTDocs/WORK/V.LOG");
  Kit("log HTDocs/work/v.log two words");
  EXPECT_EQ(ReadFile(At("HTDocs/work/v.log")), std::string("a\nb\r\0c\ntwo words", 16));
  struct stat st;
  ASSERT_EQ(::stat(At("HTDocs/work/v.log").c_str(), &st), 0);
  // No execute bit is set on the created file.
  EXPECT_EQ(st.st_mode & 0111, 0u);

  Kit("log Temp/visits.log visit\\n");
  EXPECT_EQ(ReadFile(At("Temp/visits.log")), "visit\n") << "the temp folder is one of the folders";
  Kit("log " + alias_->path() + "/a.log x");
  EXPECT_EQ(ReadFile(alias_->path() + "/a.log"), "x");
  // A folder as the target is left a folder.
  Kit("log HTDocs/img x");
  EXPECT_TRUE(std::filesystem::is_directory(At("HTDocs/img")));
}

// log's pauses, counted instead of slept; the second lets the held file go.
int g_logPauses = 0;
// Descriptor of the held file; -1 when no lease is set.
int g_leaseFd = -1;
void CountLogPause(std::chrono::milliseconds) {
  // At the second pause the lease is released, so the following attempt can open the file.
  if (++g_logPauses == 2 && g_leaseFd >= 0) ::fcntl(g_leaseFd, F_SETLEASE, F_UNLCK);
}

TEST_F(KitFiles, LogTriesAgainOnlyWhileAnotherHolderHasTheFile) {
  // Pauses are counted by CountLogPause instead of sleeping.
  SetLogPause(&CountLogPause);
  ASSERT_EQ(::mkfifo(At("HTDocs/work/pipe").c_str(), 0644), 0);
  // A folder and a FIFO are expected to fail without any pause, since only a held file is retried.
  for (const char* target : {"HTDocs/img", "HTDocs/work/pipe"}) {
    g_logPauses = 0;
    EXPECT_EQ(Kit(std::string("log ") + target + " x"), "");
    EXPECT_EQ(g_logPauses, 0) << target << " cannot be opened for appending: one try";
  }
  EXPECT_TRUE(std::filesystem::is_directory(At("HTDocs/img")));

  // A read lease: opening the file for writing is refused until its holder
  // lets it go (the break's signal is ignored).
  WriteFile(At("HTDocs/work/held.log"), "a");
  platform::UniqueFd lease(::open(At("HTDocs/work/held.log").c_str(), O_RDONLY));
  ASSERT_TRUE(lease);
  // A lease break is signalled to the holder with SIGIO, whose default action ends the process, so
  // it is ignored while the lease stands.
  const auto oldHandler = ::signal(SIGIO, SIG_IGN);
  // Linux grants a read lease only on a descriptor opened read-only, by the file's owner.
  ASSERT_EQ(::fcntl(lease.get(), F_SETLEASE, F_RDLCK), 0) << "a read lease on the test's own file";
  g_logPauses = 0;
  g_leaseFd = lease.get();
  EXPECT_EQ(Kit("log HTDocs/work/held.log b"), "");
  // Cleared before the handler is restored, so later pauses touch no descriptor.
  g_leaseFd = -1;
  ::signal(SIGIO, oldHandler);
  EXPECT_EQ(g_logPauses, 2);
  EXPECT_EQ(ReadFile(At("HTDocs/work/held.log")), "ab") << "written once the holder let it go";
  // Restores the normal pause for the tests that follow.
  SetLogPause(nullptr);
}

TEST_F(KitFiles, MkDirRenameAndDelete) {
  EXPECT_EQ(Kit("mkdir HTDocs/work/d"), "1");
  EXPECT_EQ(Kit("mkdir HTDocs/work/d"), "");
  EXPECT_EQ(Kit("mkdir HTDocs/work/D"), "") << "it exists without case";
  // The parent x does not exist, and only one level is made.
  EXPECT_EQ(Kit("mkdir HTDocs/work/x/y"), "") << "one level";

  WriteFile(At("HTDocs/work/a"), "A");
  WriteFile(At("HTDocs/work/c"), "C");
  EXPECT_EQ(Kit("rename HTDocs/work/a HTDocs/work/b"), "1");
  EXPECT_EQ(ReadFile(At("HTDocs/work/b")), "A");
  EXPECT_FALSE(FileExists(At("HTDocs/work/a")));
  // Extra blanks between the names are accepted; the rename is refused because C matches the
  // existing c without case.
  EXPECT_EQ(Kit("rename HTDocs/work/b   HTDocs/work/C"), "") << "an existing name, compared without case";
  EXPECT_EQ(ReadFile(At("HTDocs/work/b")), "A");
  EXPECT_EQ(ReadFile(At("HTDocs/work/c")), "C");
  // A change of case only is allowed, though the names match without case.
  EXPECT_EQ(Kit("rename HTDocs/work/b HTDocs/work/B"), "1") << "a change of case only";
  EXPECT_EQ(ReadFile(At("HTDocs/work/B")), "A");
  EXPECT_EQ(Kit("rename HTDocs/work/B"), "");
  EXPECT_EQ(Kit("rename HTDocs/work/missing HTDocs/work/m"), "");
  // Moving a file into the temp folder is allowed.
  EXPECT_EQ(Kit("rename HTDocs/work/B Temp/moved"), "1");
  EXPECT_EQ(ReadFile(At("Temp/moved")), "A");

  EXPECT_EQ(Kit("delete HTDocs/work/C"), "1");
  EXPECT_FALSE(FileExists(At("HTDocs/work/c")));
  EXPECT_EQ(Kit("delete HTDocs/work/c"), "");
  // delete refuses folders and leaves d in place.
  EXPECT_EQ(Kit("delete HTDocs/work/d"), "") << "files only";
  EXPECT_TRUE(std::filesystem::is_directory(At("HTDocs/work/d")));
  EXPECT_EQ(Kit("delete Temp/moved"), "1");
}

TEST_F(KitFiles, PathsOutsideTheFoldersAreRefusedWithNothingTouched) {
  // Each path lies outside the allowed folders or reaches them through "..", a link, a drive or
  // share name, a control character or a doubled leading slash.
  const std::string refused[] = {
      "HTDocs/../outside/secret.txt",
      "HTDocs/img/../banners/a.txt",  // inside, but through ".."
      "HTDocs/link/secret.txt",       // through the link
      "outside/secret.txt",
      "httpserv.ini",  // the program folder is no folder of kit's
      "C:\\x",
      "\\\\host\\x",
      At("outside/secret.txt"),
      At("HTDocs/banners/a.txt\x01"),
      "//" + At("HTDocs/banners/a.txt").substr(1),
  };
  WriteFile(At("HTDocs/work/mine"), "M");
  for (const std::string& p : refused) {
    for (const char* f : {"exist", "exists", "rndfile", "random", "delete", "mkdir"})
      EXPECT_EQ(Kit(std::string(f) + " " + p), "") << f << " " << p;
    EXPECT_EQ(Kit("filesize " + p), "0") << p;
    EXPECT_EQ(Kit("log " + p + " X"), "") << p;
    // The result is not checked; the assertions after the loop show no .new file was made.
    Kit("log " + p + ".new X");
    EXPECT_EQ(Kit("mkdir " + p + ".dir"), "") << p;
    // Both directions are tried: a refused path as source and as target.
    EXPECT_EQ(Kit("rename " + p + " HTDocs/work/got"), "") << p;
    EXPECT_EQ(Kit("rename HTDocs/work/mine " + p + ".new"), "") << p;
  }
  EXPECT_EQ(ReadFile(At("outside/secret.txt")), kSecret);
  EXPECT_EQ(ReadFile(At("HTDocs/banners/a.txt")), kBanners);
  EXPECT_EQ(ReadFile(At("HTTPSERV.INI")).substr(0, kSettings.size()), kSettings);
  EXPECT_EQ(ReadFile(At("HTDocs/work/mine")), "M");
  EXPECT_FALSE(FileExists(At("HTDocs/work/got")));
  EXPECT_FALSE(FileExists(At("HTDocs/banners/a.txt.new")));
  // Counts the entries of outside/ and of the program folder, to show no call created anything
  // there.
  size_t outside = 0, program = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(At("outside"))) ++outside;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(program_->path())) ++program;
  EXPECT_EQ(outside, 1u) << "nothing made outside";
  EXPECT_EQ(program, 6u) << "nothing made in the program folder (HTDocs, Temp, outside, Forums and two files)";
}

}  // namespace
}  // namespace lark::kit::test
