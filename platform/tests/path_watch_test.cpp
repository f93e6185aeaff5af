// Watching paths for changes, root folders kept open between uses, and
// settings files read again only when the watch saw a change.
#include "platform/path_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/ini_file.h"
#include "platform/root_folders.h"
#include "temp_dir.h"

using namespace lark::platform;
using lark::test::MakeDirs;
using lark::test::TempDir;
using lark::test::WriteFile;

namespace {

// pread reads from offset 0 without moving the file offset, so repeated calls on one OpenedFile
// all see the start. A read error or an empty file gives an empty string.
std::string Content(OpenedFile& f) {
  char buf[256];
  ssize_t n = ::pread(f.fd.get(), buf, sizeof buf, 0);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

// One poll follows each step, and a step counts as seen only if the generation changed; comparing
// for inequality keeps the test free of how much the generation grows.
TEST(PathWatch, EveryKindOfChangeToAWatchedEntryIsSeenAtTheNextPoll) {
  TempDir d;
  MakeDirs(d / "a/b");
  WriteFile(d / "a/b/file.ini", "x");
  WriteFile(d / "a/b/other.txt", "x");
  PathWatch watch;
  ASSERT_TRUE(watch.Add(d / "a/b/file.ini"));
  EXPECT_TRUE(watch.Covers(d / "a/b/file.ini"));
  // A watch covers the one entry that was added, not the other entries of its folder.
  EXPECT_FALSE(watch.Covers(d / "a/b/other.txt"));

  struct Step {
    const char* what;
    std::function<void()> change;
    bool seen;
  } steps[] = {
      {"nothing", [] {}, false},
      {"another file of the folder", [&] { WriteFile(d / "a/b/other.txt", "y"); }, false},
      {"written in place", [&] { WriteFile(d / "a/b/file.ini", "y"); }, true},
      {"replaced by a rename", [&] {
         WriteFile(d / "a/b/file.tmp", "z");
         ::rename((d / "a/b/file.tmp").c_str(), (d / "a/b/file.ini").c_str());
       }, true},
      {"its mode", [&] { ::chmod((d / "a/b/file.ini").c_str(), 0600); }, true},
      {"deleted", [&] { ::unlink((d / "a/b/file.ini").c_str()); }, true},
      {"made again", [&] { WriteFile(d / "a/b/file.ini", "w"); }, true},
  };
  for (const Step& s : steps) {
    const uint64_t before = watch.Generation();
    s.change();
    watch.Poll();
    EXPECT_EQ(watch.Generation() != before, s.seen) << s.what;
    // Covers stays true even after the entry is deleted and made again, so the watch follows the
    // path.
    EXPECT_TRUE(watch.Covers(d / "a/b/file.ini")) << s.what;
  }
}

// Renaming a folder above a watched entry counts as a change and drops the watch; Add is needed to
// watch the folder now under that name.
TEST(PathWatch, AFolderOnTheWayReplacedDropsEveryWatchUntilAddedAgain) {
  TempDir d;
  MakeDirs(d / "site/docs");
  MakeDirs(d / "new/docs");
  PathWatch watch;
  ASSERT_TRUE(watch.Add(d / "site/docs"));
  const uint64_t before = watch.Generation();
  // A site deployed by renaming a new folder into place.
  ASSERT_EQ(::rename((d / "site").c_str(), (d / "old").c_str()), 0);
  ASSERT_EQ(::rename((d / "new").c_str(), (d / "site").c_str()), 0);
  watch.Poll();
  EXPECT_NE(watch.Generation(), before);
  EXPECT_FALSE(watch.Covers(d / "site/docs")) << "the folder that moved took its watch with it";
  ASSERT_TRUE(watch.Add(d / "site/docs"));
  const uint64_t again = watch.Generation();
  WriteFile(d / "site/x", "x");
  watch.Poll();
  // Only site/docs is watched, not site itself, so a new file in site leaves the generation
  // unchanged.
  EXPECT_EQ(watch.Generation(), again) << "an entry nobody watches";
  ASSERT_EQ(::rmdir((d / "site/docs").c_str()), 0);
  watch.Poll();
  EXPECT_NE(watch.Generation(), again);
}

// Through the link the target file is watched, and replacing the link by a rename counts as a
// change as well.
TEST(PathWatch, ALinkOnTheWayIsWatchedWhereItLeads) {
  TempDir d;
  MakeDirs(d / "v1");
  MakeDirs(d / "v2");
  WriteFile(d / "v1/page.txt", "1");
  ASSERT_EQ(::symlink("v1", (d / "current").c_str()), 0);
  PathWatch watch;
  ASSERT_TRUE(watch.Add(d / "current/page.txt"));
  uint64_t g = watch.Generation();
  WriteFile(d / "v1/page.txt", "changed");
  watch.Poll();
  EXPECT_NE(watch.Generation(), g) << "the file the link leads to";
  g = watch.Generation();
  // The link re-pointed the way deploy tools do: a new link renamed over it.
  ASSERT_EQ(::symlink("v2", (d / "next").c_str()), 0);
  ASSERT_EQ(::rename((d / "next").c_str(), (d / "current").c_str()), 0);
  watch.Poll();
  EXPECT_NE(watch.Generation(), g);
  // A relative path is refused.
  EXPECT_FALSE(watch.Add("relative/../escape"));
}

// Open resolves a relative path under a root: extra slashes and dot parts fold away, names match
// without regard to case, and links are followed and reported by their real path as long as they
// stay inside the root. An empty path gives the root itself. A missing last entry gives kMissing
// with its would-be path, and a missing folder on the way is refused.
TEST(RootFolders, FilesOpenBeneathTheRootWithTheirRealPaths) {
  TempDir d;
  MakeDirs(d / "root/Sub");
  MakeDirs(d / "outside");
  WriteFile(d / "root/Sub/Page.txt", "page");
  WriteFile(d / "outside/secret.txt", "secret");
  ASSERT_EQ(::symlink((d / "root/Sub").c_str(), (d / "root/inner").c_str()), 0);
  ASSERT_EQ(::symlink((d / "outside").c_str(), (d / "root/escape").c_str()), 0);
  ASSERT_EQ(::mkfifo((d / "root/fifo").c_str(), 0600), 0);
  RootFolders roots(std::make_shared<PathWatch>());
  const std::string root = d / "root/";
  struct Case {
    const char* rel;
    OpenBeneath result;
    const char* path;  // under the temp folder
  } cases[] = {
      {"Sub/Page.txt", OpenBeneath::kOpened, "root/Sub/Page.txt"},
      {"/Sub//./Page.txt", OpenBeneath::kOpened, "root/Sub/Page.txt"},
      {"sub/page.TXT", OpenBeneath::kOpened, "root/Sub/Page.txt"},
      {"inner/Page.txt", OpenBeneath::kOpened, "root/Sub/Page.txt"},
      {"Sub", OpenBeneath::kOpened, "root/Sub"},
      {"", OpenBeneath::kOpened, "root"},
      {"Sub/missing.txt", OpenBeneath::kMissing, "root/Sub/missing.txt"},
      {"nofolder/x.txt", OpenBeneath::kRefused, ""},
      {"escape/secret.txt", OpenBeneath::kRefused, ""},
      {"../outside/secret.txt", OpenBeneath::kRefused, ""},
      {"Sub/../../outside/secret.txt", OpenBeneath::kRefused, ""},
      {"fifo", OpenBeneath::kOpened, "root/fifo"},
  };
  for (const Case& c : cases) {
    OpenedFile f;
    EXPECT_EQ(roots.Open(root, c.rel, &f), c.result) << c.rel;
    // A refused open leaves no path to check.
    if (c.result != OpenBeneath::kRefused) {
      EXPECT_EQ(f.path, d / c.path) << c.rel;
    }
  }
  OpenedFile page;
  ASSERT_EQ(roots.Open(root, "Sub/Page.txt", &page), OpenBeneath::kOpened);
  EXPECT_TRUE(S_ISREG(page.st.st_mode));
  // 4 is the length of the word page.
  EXPECT_EQ(page.st.st_size, 4);
  EXPECT_EQ(Content(page), "page");
  OpenedFile fifo;
  // A plain read-only open of a FIFO blocks until a writer appears, so the test passing at all
  // shows that Open does not wait.
  ASSERT_EQ(roots.Open(root, "fifo", &fifo), OpenBeneath::kOpened) << "a FIFO opens without waiting for a writer";
  EXPECT_TRUE(S_ISFIFO(fifo.st.st_mode));
}

// With a watch, a root is kept open until a poll sees it replaced, and the next Open then reaches
// the new folder under the same name.
TEST(RootFolders, AKeptRootFollowsAFolderReplacedUnderItsName) {
  TempDir d;
  MakeDirs(d / "site");
  MakeDirs(d / "next");
  WriteFile(d / "site/index.txt", "old");
  WriteFile(d / "next/index.txt", "new");
  auto watch = std::make_shared<PathWatch>();
  RootFolders roots(watch);
  OpenedFile f;
  ASSERT_EQ(roots.Open(d / "site", "index.txt", &f), OpenBeneath::kOpened);
  EXPECT_EQ(Content(f), "old");
  ASSERT_EQ(::rename((d / "site").c_str(), (d / "previous").c_str()), 0);
  ASSERT_EQ(::rename((d / "next").c_str(), (d / "site").c_str()), 0);
  watch->Poll();
  ASSERT_EQ(roots.Open(d / "site", "index.txt", &f), OpenBeneath::kOpened);
  EXPECT_EQ(Content(f), "new");
  EXPECT_EQ(f.path, d / "site/index.txt");
  // Without a watch the root is looked up at every use.
  RootFolders unwatched(nullptr);
  ASSERT_EQ(unwatched.Open(d / "site", "index.txt", &f), OpenBeneath::kOpened);
  ASSERT_EQ(::rename((d / "site").c_str(), (d / "newer").c_str()), 0);
  ASSERT_EQ(::rename((d / "previous").c_str(), (d / "site").c_str()), 0);
  ASSERT_EQ(unwatched.Open(d / "site", "index.txt", &f), OpenBeneath::kOpened);
  // After the folders are swapped back, the unwatched roots reach the old folder at once, with no
  // poll.
  EXPECT_EQ(Content(f), "old");
  ::rmdir((d / "newer").c_str());
  // A root that does not exist is refused, not reported missing.
  EXPECT_EQ(roots.Open(d / "missing", "index.txt", &f), OpenBeneath::kRefused);
}

// With a watch set, the file is read again only after a poll that saw a change: a rename over it,
// in-place writes, or its first creation.
TEST(IniFileWatch, AChangeFromAnotherWriterIsReadAfterThePollThatSawIt) {
  TempDir d;
  WriteFile(d / "HTTPSERV.INI", "[General]\nA=1\n");
  auto watch = std::make_shared<PathWatch>();
  IniFile ini(d / "HTTPSERV.INI");
  ini.SetWatch(watch);
  EXPECT_EQ(ini.ReadInteger("General", "A", 0), 1);
  // Another program replaces the file.
  WriteFile(d / "HTTPSERV.tmp", "[General]\nA=2\n");
  ASSERT_EQ(::rename((d / "HTTPSERV.tmp").c_str(), (d / "HTTPSERV.INI").c_str()), 0);
  watch->Poll();
  EXPECT_EQ(ini.ReadInteger("General", "A", 0), 2);
  // Edited in place, twice within one clock tick.
  WriteFile(d / "HTTPSERV.INI", "[General]\nA=3\n");
  WriteFile(d / "HTTPSERV.INI", "[General]\nA=4\n");
  watch->Poll();
  // Both in-place writes come before the poll, and the later content is the one read.
  EXPECT_EQ(ini.ReadInteger("General", "A", 0), 4);
  // Its own writes are read at once; a missing file reads as empty until it
  // is made.
  ASSERT_TRUE(ini.WriteInteger("General", "A", 5));
  // The object's own write is read back at once, without a poll.
  EXPECT_EQ(ini.ReadInteger("General", "A", 0), 5);
  IniFile mime(d / "MIME.INI");
  mime.SetWatch(watch);
  EXPECT_FALSE(mime.Get("MimeTypes", "txt"));
  WriteFile(d / "mime.ini", "[MimeTypes]\ntxt=text/plain\n");
  watch->Poll();
  // MIME.INI is made as mime.ini and is still found after the poll.
  EXPECT_EQ(mime.Get("MimeTypes", "txt").value_or(""), "text/plain") << "found without regard to case";
  WriteFile(d / "mime.ini", "[MimeTypes]\ntxt=text/x\n");
  watch->Poll();
  EXPECT_EQ(mime.Get("MimeTypes", "txt").value_or(""), "text/x");
}
