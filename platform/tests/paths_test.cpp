// Paths: separators, case-insensitive look-up, confinement to a root, and
// the program folder.
#include "platform/paths.h"
#include "platform/file_io.h"
#include "platform/program_dir.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "file_flags.h"
#include "temp_dir.h"

using namespace lark::platform;
using lark::test::MakeDirs;
using lark::test::TempDir;
using lark::test::WriteFile;

// JoinPath leaves one slash between its parts whether the left part ends with one or the right
// part starts with one, and WithTrailingSlash leaves an empty path empty instead of making it "/".
TEST(Paths, BackslashReadsAsSlash) {
  EXPECT_EQ(ToSlash("INC\\HEADER.HTM"), "INC/HEADER.HTM");
  EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(JoinPath("/a", "/b"), "/a/b");
  EXPECT_EQ(WithTrailingSlash("/a"), "/a/");
  EXPECT_EQ(WithTrailingSlash(""), "");
}

TEST(Paths, CaseInsensitiveLookupComponentByComponent) {
  TempDir d;
  MakeDirs(d / "Docs/Sub");
  WriteFile(d / "httpserv.ini", "x");
  WriteFile(d / "Docs/Sub/Page.htm", "x");
  EXPECT_EQ(ResolveNoCase(d / "HTTPSERV.INI"), d / "httpserv.ini");
  // Backslashes count as separators, and each component is matched on its own against its parent
  // folder, so "docs", "SUB" and "page.HTM" become "Docs", "Sub" and "Page.htm".
  EXPECT_EQ(ResolveNoCase(d / "docs\\SUB\\page.HTM"), d / "Docs/Sub/Page.htm");
  EXPECT_EQ(ResolveNoCase(d / "httpserv.ini"), d / "httpserv.ini");
  EXPECT_FALSE(ResolveNoCase(d / "missing.ini"));
  // Below a folder found without case, a name that exists as written wins
  // over an earlier one of other case; ".." and a final "/" are kept.
  WriteFile(d / "Docs/Sub/A.htm", "x");
  WriteFile(d / "Docs/Sub/a.htm", "x");
  EXPECT_EQ(ResolveNoCase(d / "docs/Sub/a.htm"), d / "Docs/Sub/a.htm");
  // Traced: "docs" becomes "Docs", ".." stays, "DOCS" becomes "Docs" again and "sub" becomes
  // "Sub".
  EXPECT_EQ(ResolveNoCase(d / "docs/../DOCS/sub/"), d / "Docs/../Docs/Sub/");
  EXPECT_FALSE(ResolveNoCase(d / "docs/Missing/a.htm"));
}

TEST(Paths, ConfinementRefusesEveryWayOut) {
  TempDir d;
  MakeDirs(d / "root/a");
  WriteFile(d / "root/a/in.txt", "in");
  WriteFile(d / "secret.txt", "out");
  // Three links inside the root: one to a file outside it, one to a folder inside it, and one to
  // the top of the file system.
  ASSERT_EQ(::symlink((d / "secret.txt").c_str(), (d / "root/leak").c_str()), 0);
  ASSERT_EQ(::symlink((d / "root/a").c_str(), (d / "root/inner").c_str()), 0);
  ASSERT_EQ(::symlink("/", (d / "root/top").c_str()), 0);
  const std::string root = d / "root";
  struct Case {
    const char* rel;
    bool ok;
  } cases[] = {
      {"a/in.txt", true},       {"A/IN.TXT", true},      {"inner/in.txt", true},
      {"a/new.txt", true},      {"../secret.txt", false}, {"a/../../secret.txt", false},
      {"..\\secret.txt", false}, {"a/..", false},         {"leak", false},
      {"top/etc/passwd", false}, {"nofolder/x", false},
  };
  // Allowed are a plain path, a case-folded one, a path through a link that stays inside, and a
  // new name in an existing folder; refused are any ".." with either separator, even "a/.." which
  // names the root itself, links that lead outside, and a missing folder.
  for (const auto& c : cases) EXPECT_EQ(ConfinePath(root, c.rel).has_value(), c.ok) << c.rel;
  EXPECT_EQ(ConfinePath(root, "A/IN.TXT"), d / "root/a/in.txt");
}

TEST(Paths, DotDotIsAWholeComponentWithEitherSeparator) {
  struct Case {
    const char* path;
    bool dotDot;
  } cases[] = {
      {"..", true},      {"a/..", true},   {"../b", true},  {"a/../b", true}, {"a\\..\\b", true},
      {"/..", true},     {"a//../", true}, {"...", false},  {"..a", false},   {"a..", false},
      {"a/.b./c", false}, {"", false},     {".", false},    {"a/b", false},   {". ./x", false},
  };
  // ".." counts only as a whole component bounded by '/', '\\' or an end of the string, so "...",
  // "..a", "a.." and ". ." do not.
  for (const auto& c : cases) EXPECT_EQ(HasDotDot(c.path), c.dotDot) << c.path;
}

TEST(Paths, FolderListingCreationAndNoReplaceRename) {
  TempDir d;
  MakeDirs(d / "dir/Sub");
  WriteFile(d / "dir/a.txt", "a");
  WriteFile(d / "dir/b.txt", "bb");
  auto names = ListFolder(d / "dir");
  ASSERT_TRUE(names);
  // The listing leaves out "." and ".." and is sorted because the test does not rely on its order;
  // byte order puts "Sub" before the lower-case names.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"Sub", "a.txt", "b.txt"}));
  EXPECT_FALSE(ListFolder(d / "missing"));
  EXPECT_FALSE(ListFolder(d / "dir/a.txt"));
  WriteFile(d / "dir/c.txt", "c");
  EXPECT_EQ(ListFolder(d / "dir")->size(), 4u) << "read afresh, not from a cache";

  EXPECT_TRUE(MakeFolder(d / "dir/New"));
  // MakeFolder makes one level only: an existing folder and a missing parent both answer false.
  EXPECT_FALSE(MakeFolder(d / "dir/New"));
  EXPECT_FALSE(MakeFolder(d / "dir/no/deeper"));

  EXPECT_FALSE(RenameNoReplace(d / "dir/a.txt", d / "dir/b.txt"));
  std::ifstream b(d / "dir/b.txt");
  std::stringstream text;
  text << b.rdbuf();
  EXPECT_EQ(text.str(), "bb");
  ASSERT_EQ(::symlink("nowhere", (d / "dir/dangling").c_str()), 0);
  // A dangling link counts as taking the name even though nothing is at its end.
  EXPECT_FALSE(RenameNoReplace(d / "dir/a.txt", d / "dir/dangling"));
  // Names differing only in case are distinct here, so "A.TXT" is free; afterwards only the new
  // name resolves, so the file moved rather than being copied.
  EXPECT_TRUE(RenameNoReplace(d / "dir/a.txt", d / "dir/A.TXT"));
  EXPECT_TRUE(ResolveLinks(d / "dir/A.TXT"));
  EXPECT_FALSE(ResolveLinks(d / "dir/a.txt"));
}

TEST(Paths, AppendingReadingAtAnOffsetAndStamps) {
  TempDir d;
  {
    UniqueFd fd = OpenForAppend(d / "log.txt", 0644);
    ASSERT_TRUE(fd);
    ASSERT_TRUE(WriteAll(fd.get(), "one"));
  }
  {
    // The second open appends after "one" instead of truncating, so the file holds "onetwo", six
    // bytes.
    UniqueFd fd = OpenForAppend(d / "log.txt", 0644);
    ASSERT_TRUE(WriteAll(fd.get(), "two"));
  }
  ASSERT_EQ(::symlink((d / "log.txt").c_str(), (d / "link.txt").c_str()), 0);
  EXPECT_FALSE(OpenForAppend(d / "link.txt", 0644)) << "a link is not followed";
  UniqueFd fd = OpenRegularForReading(d / "log.txt");
  char buf[8] = {};
  // Four bytes from offset 2 of "onetwo" are "etwo"; the zeroed eight-byte buffer keeps a NUL
  // after them for the string compare.
  EXPECT_EQ(ReadAt(fd.get(), buf, 4, 2), 4);
  EXPECT_EQ(std::string(buf), "etwo");
  EXPECT_EQ(ReadAt(fd.get(), buf, 4, 6), 0);

  auto before = StampOf(d / "log.txt");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size, 6);
  EXPECT_TRUE(before->regular);
  EXPECT_FALSE(before->folder);
  EXPECT_TRUE(StampOf(d.path())->folder);
  EXPECT_FALSE(StampOf(d / "missing"));
  // UTIME_OMIT leaves the access time alone; only the modification time is set, to 12345 seconds
  // and 678 nanoseconds, which gives 12345000000678 ns.
  const timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (d / "log.txt").c_str(), times, 0), 0);
  auto after = StampOf(d / "log.txt");
  EXPECT_EQ(after->writeTimeNs, 12345 * 1000000000LL + 678);
  EXPECT_NE(*after, *before);
}

TEST(Paths, FileExistsForAnythingAtThePathLinksFollowed) {
  TempDir d;
  WriteFile(d / "file.txt", "x");
  MakeDirs(d / "folder");
  ASSERT_EQ(::symlink((d / "file.txt").c_str(), (d / "link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (d / "dangling").c_str()), 0);
  const struct {
    std::string path;
    bool exists;
  } cases[] = {
      {d / "file.txt", true},  {d / "folder", true},   {d / "link.txt", true},
      {d / "dangling", false}, {d / "missing", false}, {"", false},
  };
  // Folders count, links are followed so a dangling one counts as absent, and an empty path is
  // absent.
  for (const auto& c : cases) EXPECT_EQ(FileExists(c.path), c.exists) << "'" << c.path << "'";
}

// The rename of a file system without a refusing rename: a link takes the
// new name only when it is free, and when the old name cannot go (its
// folder keeps its files) the link goes again: the file keeps one name.
TEST(Paths, ARenameByLinkWhoseOldNameCannotGoKeepsTheFileUnderItAlone) {
  TempDir d;
  MakeDirs(d / "from");
  MakeDirs(d / "to");
  const std::string from = d / "from/PART.TMP", to = d / "to/FILE.BIN";
  WriteFile(from, "whole");
  {
    // The old folder is made to keep its files, so the old name cannot be removed once the link
    // exists; where that flag cannot be set, mode 0550 takes its place, unless PermissionsBite
    // answers false, which skips the test.
    lark::test::FileFlag keeps(d / "from", lark::test::FileFlag::kAppendOnly);
    bool mode = false;
    if (!keeps.ok()) {
      if (!lark::test::PermissionsBite())
        GTEST_SKIP() << "a folder that keeps its files cannot be made here: " << keeps.error();
      ASSERT_EQ(::chmod((d / "from").c_str(), 0550), 0);
      mode = true;
    }
    bool taken = true;
    // errno is cleared so the next check proves the failing call set it.
    errno = 0;
    EXPECT_FALSE(RenameByLink(from, to, &taken));
    EXPECT_NE(errno, 0);
    EXPECT_FALSE(taken);
    EXPECT_TRUE(FileExists(from));
    // The link made under the new name was removed again, so the file keeps only its old name.
    EXPECT_FALSE(FileExists(to));
    // Write permission comes back when mode 0550 was used, so the later rename can remove the name
    // in "from".
    if (mode) ::chmod((d / "from").c_str(), 0770);
  }
  WriteFile(d / "to/TAKEN.BIN", "other");
  bool taken = false;
  EXPECT_FALSE(RenameByLink(from, d / "to/TAKEN.BIN", &taken));
  EXPECT_TRUE(taken);
  EXPECT_TRUE(RenameByLink(from, to, &taken));
  EXPECT_FALSE(FileExists(from));
  EXPECT_EQ(lark::test::ReadFile(to), "whole");
}

// The server's logs: private to the server's user (created 0600, an
// existing file of this user that others may read narrowed), appended to,
// and a link followed to where the operator keeps the file.
TEST(Paths, ALogFileIsAppendedToAndPrivateToTheServersUser) {
  TempDir d;
  // A zero umask shows that the 0600 below comes from OpenLogFile itself, not from the process
  // mask.
  const mode_t saved = ::umask(0);
  UniqueFd created = OpenLogFile(d / "ACCESS.LOG");
  ::umask(saved);
  ASSERT_TRUE(created);
  ASSERT_TRUE(WriteAll(created.get(), "one\n"));
  created.reset();
  auto mode = [](const std::string& path) {
    struct stat st;
    // A failed stat answers 07777, a mode no check expects, so a missing file fails them.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777u;
  };
  EXPECT_EQ(mode(d / "ACCESS.LOG"), 0600u);

  ASSERT_EQ(::chmod((d / "ACCESS.LOG").c_str(), 0644), 0);
  ASSERT_TRUE(WriteAll(OpenLogFile(d / "ACCESS.LOG").get(), "two\n"));
  EXPECT_EQ(mode(d / "ACCESS.LOG"), 0600u) << "an older file is narrowed";

  MakeDirs(d / "elsewhere");
  WriteFile(d / "elsewhere/referer.log", "kept\n");
  ASSERT_EQ(::chmod((d / "elsewhere/referer.log").c_str(), 0664), 0);
  ASSERT_EQ(::symlink((d / "elsewhere/referer.log").c_str(), (d / "REFERER.LOG").c_str()), 0);
  ASSERT_TRUE(WriteAll(OpenLogFile(d / "REFERER.LOG").get(), "three\n"));
  // The mode is narrowed on the file the link reaches.
  EXPECT_EQ(mode(d / "elsewhere/referer.log"), 0600u);

  // What is no regular file keeps its mode.
  const mode_t null = mode("/dev/null");
  ASSERT_EQ(::symlink("/dev/null", (d / "BROWSER.LOG").c_str()), 0);
  // /dev/null takes the write, but its mode is left alone because it is not a regular file.
  EXPECT_TRUE(WriteAll(OpenLogFile(d / "BROWSER.LOG").get(), "gone\n"));
  EXPECT_EQ(mode("/dev/null"), null);

  EXPECT_EQ(lark::test::ReadFile(d / "ACCESS.LOG"), "one\ntwo\n");
  EXPECT_EQ(lark::test::ReadFile(d / "elsewhere/referer.log"), "kept\nthree\n") << "a link is followed";
  EXPECT_FALSE(OpenLogFile(d / "no/such/folder.log"));
}

TEST(Paths, ResolveLinksGivesTheRealAbsolutePath) {
  TempDir d;
  MakeDirs(d / "real/sub");
  WriteFile(d / "real/sub/f.htm", "x");
  ASSERT_EQ(::symlink((d / "real").c_str(), (d / "link").c_str()), 0);
  auto real = ResolveLinks(d / "real/sub/f.htm");
  ASSERT_TRUE(real);
  // A link in the path plus a ".." step resolves to the same absolute path as the direct one.
  EXPECT_EQ(ResolveLinks(d / "link/sub/../sub/f.htm"), real);
  EXPECT_FALSE(ResolveLinks(d / "link/missing.htm"));
  EXPECT_FALSE(ResolveLinks(""));
  EXPECT_FALSE(ResolveLinks(std::string("a\0b", 3)));
}

TEST(Paths, FolderKeyIsOneKeyPerFolderWhateverPathReachesIt) {
  TempDir d;
  MakeDirs(d / "site/a");
  MakeDirs(d / "site/b");
  MakeDirs(d / "site/caf\xc3\xa9");
  WriteFile(d / "site/file.htm", "x");
  ASSERT_EQ(::symlink((d / "site/a").c_str(), (d / "site/link").c_str()), 0);
  ASSERT_EQ(::symlink((d / "site").c_str(), (d / "home").c_str()), 0);
  // The base key comes from the resolved temp folder, because every case below, links included,
  // keys on the real path.
  const std::string base = ResolvedFolderKey(*ResolveLinks(d.path()));
  const std::string keyA = base + "SITE/A/";
  struct Case {
    std::string folder;
    std::optional<std::string> key;
  } cases[] = {
      {d / "site/a", keyA},
      {d / "site/a/", keyA},
      {d / "/site/./b/../a", keyA},
      {d / "site/link", keyA},
      {d / "home/a", keyA},
      {d / "home", base + "SITE/"},
      {d / "site/caf\xc3\xa9", base + "SITE/CAF\xc3\xa9/"},
      {d / "site/missing", std::nullopt},
      {d / "site/file.htm", std::nullopt},
      {"", std::nullopt},
  };
  // Every spelling of one folder, through extra slashes, ".", "..", or either link, gives one key:
  // the resolved path with ASCII letters upper-cased, other bytes kept and one trailing slash. A
  // missing folder, a file or an empty path gives nothing.
  for (const auto& c : cases) EXPECT_EQ(FolderKey(c.folder), c.key) << c.folder;
  EXPECT_EQ(FolderKey("/"), "/");
  EXPECT_EQ(ResolvedFolderKey("/srv/www/Sub"), "/SRV/WWW/SUB/");
  EXPECT_EQ(ResolvedFolderKey("/srv/www/Sub/"), "/SRV/WWW/SUB/");
}

TEST(ProgramDir, ARelativeSettingIsMadeAbsoluteOnceAndKept) {
  TempDir d;
  MakeDirs(d / "inst");
  MakeDirs(d / "elsewhere");
  char before[4096];
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(::chdir(d.path().c_str()), 0);
  char here[4096];
  // The expected path is built from getcwd after the change, so it matches however the system
  // names the temp folder.
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ::setenv(kProgramDirEnv, "inst", 1);
  // The relative setting "inst" is taken against the current folder, giving here plus "/inst/".
  const std::string first = ProgramDir();
  // The program changes into its folder after asking: the answer stays.
  ASSERT_EQ(::chdir((d / "elsewhere").c_str()), 0);
  const std::string later = ProgramDir();
  ::setenv(kProgramDirEnv, (d / "other").c_str(), 1);
  // A changed setting is read anew, and an absolute one is used even though that folder was never
  // made.
  const std::string absolute = ProgramDir();
  ::unsetenv(kProgramDirEnv);
  ASSERT_EQ(::chdir(before), 0);
  EXPECT_EQ(first, std::string(here) + "/inst/");
  EXPECT_EQ(later, first);
  EXPECT_EQ(absolute, d / "other/") << "an absolute setting is taken as it is";
  EXPECT_EQ(ProgramDir().front(), '/') << "the executable's folder";
}
