// The file library's request paths, download password hash, the escaping
// of token values, exclusive copies and the name check made before a
// library file is touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "filelib/commands.h"
#include "filelib/copy_unique.h"
#include "filelib/file_password.h"
#include "filelib/tokens.h"
#include "lark/file_name_rule.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "temp_dir.h"

namespace lark::filelib {
namespace {

using test::FileExists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(FileUrl, CommandsAndParameters) {
  struct Case {
    const char* url;
    int command;
    std::vector<std::string> params;
  } cases[] = {
      {"/$filelib.DIRECTORY", kCmdDir, {}},
      {"/$FILELIB.dir.games*.x", kCmdDir, {"GAMES*", "x"}},
      {"/$FILELIB.filesall.GAMES", kCmdFiles, {"GAMES"}},
      {"/$FILELIB.files.GAMES.FILE*ZIP.5.admin", kCmdFiles, {"GAMES", "FILE*ZIP", "5", "admin"}},
      {"/$FILELIB.files", kCmdNone, {}},
      {"/$FILELIB.send.GAMES", kCmdNone, {}},
      {"/$FILELIB.send.GAMES.GAME1.ZIP", kCmdSend, {"GAMES", "GAME1", "ZIP"}},
      {"/$FILELIB.new.30", kCmdNew, {"30"}},
      {"/$FILELIB.search.2.7.1.find.1", kCmdSearch, {"2", "7", "1", "find", "1"}},
      {"/$FILELIB.post.admin.50", kCmdPost, {"admin", "50"}},
      {"/$FILELIB.upload.UPLOADS", kCmdUpload, {"UPLOADS"}},
      {"/$FILELIB.memory", kCmdMemory, {}},
      {"/$FILELIB.nosuch.GAMES", kCmdNone, {}},
      {"/files.GAMES", kCmdNone, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const kzbind::UrlCommand u = ParseFileUrl(c.url);
    EXPECT_EQ(u.command, c.command);
    if (c.command == kCmdNone) continue;
    ASSERT_EQ(u.paramCount, static_cast<int>(c.params.size()));
    for (int i = 0; i < u.paramCount; ++i) EXPECT_EQ(u.Param(i), c.params[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(FileCommandTable().size(), 8u);
}

TEST(FilePassword, TheStoredHash) {
  EXPECT_EQ(HashFilePassword("abc"), (FilePassword{198, 0, 0}));
  EXPECT_EQ(HashFilePassword("ABC"), (FilePassword{198, 0, 0})) << "without case";
  EXPECT_EQ(HashFilePassword("a"), (FilePassword{65, 0, 0}));
  EXPECT_TRUE(IsNoPassword(HashFilePassword("")));
  // "B" (66) is even: the next character goes into the second byte.
  EXPECT_EQ(HashFilePassword("BA"), (FilePassword{66, 65, 0}));
}

// Every token value leaves the callback with "<", ">" and '"' as entities
// (so a name or a search key never opens a tag or leaves an attribute),
// and an entity that does not fit the value whole is left out.
TEST(FileTokenValue, MarkupAndQuotesAreEscaped) {
  const struct {
    std::string raw;
    std::string args;
    std::string finished;
  } cases[] = {
      {"<script>alert(1)</script>", "", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"x\" onmouseover=\"alert(1)", "", "x&quot; onmouseover=&quot;alert(1)"},
      {"<$NAME>", "", "&lt;$NAME&gt;"},
      {"plain & 'single'", "", "plain & 'single'"},
      {"\x84<", "TRANSLATE", "\xE4&lt;"},
      {std::string(4094, 'a') + "<", "", std::string(4094, 'a')},
      {std::string(4090, 'a') + "\"", "", std::string(4090, 'a') + "&quot;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw.substr(0, 40));
    EXPECT_EQ(FinishTokenValue(c.raw, c.args), c.finished);
  }
}

TEST(FileNameCheck, ControlBytesAndPlainNames) {
  EXPECT_FALSE(IsPlainFileName("A\nB.ZIP"));
  EXPECT_FALSE(IsPlainFileName("A\x7F.ZIP"));
  EXPECT_FALSE(IsPlainFileName("..\\X"));
  EXPECT_FALSE(IsPlainFileName("A/B"));
  EXPECT_TRUE(IsPlainFileName("README.TXT"));
}

class CopyUnique : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copy's journal lives in the program folder.
    ::setenv("LARK_PROGRAM_DIR", (tmp_ / "program").c_str(), 1);
    test::MakeDirs(tmp_ / "program");
    source_ = tmp_ / "source.bin";
    // More than one block, and not a whole number of them.
    content_.assign(kCopyBlock * 2 + 77, 'x');
    for (std::size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<char>(i * 7);
    WriteFile(source_, content_);
  }
  void TearDown() override {
    SetCopyWriter(nullptr);
    SetCopySyncer(nullptr);
    ::unsetenv("LARK_PROGRAM_DIR");
  }
  // The temporary files of copies in the folder.
  std::vector<std::string> Parts() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(tmp_.path()))
      if (IsCopyTempName(e.path().filename().string())) out.push_back(e.path().string());
    return out;
  }

  TempDir tmp_;
  std::string source_;
  std::string content_;
};

TEST_F(CopyUnique, ATakenNameStepsTheLastCharacterBeforeTheExtension) {
  WriteFile(tmp_ / "DLL5.ZIP", "taken");
  std::string target = tmp_ / "dll5.zip";
  ASSERT_TRUE(CopyFileUnique(source_, target, true));
  EXPECT_EQ(target, tmp_ / "DLLA.ZIP");
  EXPECT_EQ(ReadFile(target), content_);
  EXPECT_EQ(ReadFile(tmp_ / "DLL5.ZIP"), "taken");

  target = tmp_ / "DLL5.ZIP";
  ASSERT_TRUE(CopyFileUnique(source_, target, true));
  EXPECT_EQ(target, tmp_ / "DLLB.ZIP");
}

TEST_F(CopyUnique, OnlyTheFinalComponentIsUpperCased) {
  test::MakeDirs(tmp_ / "Mixed.Case");
  std::string target = tmp_ / "Mixed.Case/readme";
  ASSERT_TRUE(CopyFileUnique(source_, target, false));
  EXPECT_EQ(target, tmp_ / "Mixed.Case/README");
  // Without an extension the last character steps ("E" to "F").
  target = tmp_ / "Mixed.Case/readme";
  ASSERT_TRUE(CopyFileUnique(source_, target, false));
  EXPECT_EQ(target, tmp_ / "Mixed.Case/READMF");
}

TEST_F(CopyUnique, TwentySixNamesAtMost) {
  WriteFile(tmp_ / "F5.TXT", "");
  for (char c = 'A'; c <= 'Y'; ++c) WriteFile(tmp_ / (std::string("F") + c + ".TXT"), "");
  std::string target = tmp_ / "F5.TXT";
  EXPECT_FALSE(CopyFileUnique(source_, target, false));
  EXPECT_EQ(target, tmp_ / "F5.TXT") << "unchanged on failure";
  // "Z" is the 27th name: never tried.
  EXPECT_FALSE(FileExists(tmp_ / "FZ.TXT"));
}

TEST_F(CopyUnique, AMissingOrEmptySourceCopiesNothing) {
  std::string target = tmp_ / "OUT.TXT";
  EXPECT_FALSE(CopyFileUnique(tmp_ / "nosuch", target, false));
  WriteFile(tmp_ / "empty", "");
  EXPECT_FALSE(CopyFileUnique(tmp_ / "empty", target, true));
  EXPECT_FALSE(FileExists(tmp_ / "OUT.TXT"));
  ASSERT_TRUE(CopyFileUnique(tmp_ / "empty", target, false));
  EXPECT_EQ(ReadFile(target), "");
}

TEST_F(CopyUnique, AFailedWriteLeavesNoFile) {
  SetCopyWriter([](int, std::string_view) {
    errno = ENOSPC;
    return false;
  });
  std::string target = tmp_ / "PART.BIN";
  EXPECT_FALSE(CopyFileUnique(source_, target, false));
  EXPECT_FALSE(FileExists(tmp_ / "PART.BIN"));
  // A write that fails after the first block removes the part written.
  static int calls;
  calls = 0;
  SetCopyWriter([](int fd, std::string_view bytes) {
    return ++calls == 1 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  });
  EXPECT_FALSE(CopyFileUnique(source_, target, false));
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(FileExists(tmp_ / "PART.BIN"));
  EXPECT_EQ(Parts(), std::vector<std::string>{});
}

// A copy whose process ends during it (here after its first block) never
// holds the name asked for: its part lies under a temporary name, which
// the plug-in's next start removes, and the same name is then copied to
// as it stands. The copy has the board's mode.
TEST_F(CopyUnique, ACopyCutShortLeavesTheNameFreeAndTheNextStartRemovesItsPart) {
  const std::string target = tmp_ / "F1124.BIN";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    SetCopyWriter([](int fd, std::string_view bytes) {
      (void)!::write(fd, bytes.data(), bytes.size());
      ::_exit(0);
      return true;
    });
    std::string mine = target;
    CopyFileUnique(source_, mine, false);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_FALSE(FileExists(target));
  ASSERT_EQ(Parts().size(), 1u);
  RemoveLeftCopy();
  EXPECT_EQ(Parts(), std::vector<std::string>{});
  std::string again = target;
  ASSERT_TRUE(CopyFileUnique(source_, again, false));
  EXPECT_EQ(again, target);
  EXPECT_EQ(ReadFile(again), content_);
  struct stat st {};
  ASSERT_EQ(::stat(again.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(Parts(), std::vector<std::string>{});
  // A journal naming anything but a copy's part removes nothing.
  WriteFile(tmp_ / "program/FCOPY.DAT", target);
  RemoveLeftCopy();
  EXPECT_TRUE(FileExists(target));
}

namespace {

// The flushes a copy made: the path, the size of the file flushed and
// whether the copy's final name was taken then.
struct CopyFlush {
  std::string path;
  int64_t size = 0;
  bool finalTaken = false;
};
std::vector<CopyFlush> g_copyFlushes;
std::string g_copyFinal;
bool g_failPartFlush = false;
bool g_failJournalFlush = false;

bool WatchedFlush(int fd, const std::string& path) {
  struct stat st {};
  ::fstat(fd, &st);
  g_copyFlushes.push_back({path, static_cast<int64_t>(st.st_size), FileExists(g_copyFinal)});
  const bool part = IsCopyTempName(platform::FinalName(path));
  if ((part && g_failPartFlush) || (!part && g_failJournalFlush && path.ends_with("FCOPY.DAT"))) {
    errno = EIO;
    return false;
  }
  return platform::SyncFileAndFolder(fd, path);
}

}  // namespace

// While the board syncs, the journal naming the part reaches the disk
// before the part is made, and the whole part before it takes its name. A
// flush that fails (of the part, or of the journal) copies nothing: no
// file under the name, no part, and the journal empty.
TEST_F(CopyUnique, TheJournalAndTheWholePartReachTheDiskBeforeThePartTakesItsName) {
  ::unsetenv("KZ_NOSYNC");
  SetCopySyncer(&WatchedFlush);
  const std::string journal = tmp_ / "program/FCOPY.DAT";
  g_copyFinal = tmp_ / "SYNCED.BIN";
  g_copyFlushes.clear();
  g_failPartFlush = g_failJournalFlush = false;
  std::string target = g_copyFinal;
  ASSERT_TRUE(CopyFileUnique(source_, target, false));
  ASSERT_GE(g_copyFlushes.size(), 2u);
  const CopyFlush& j = g_copyFlushes[0];
  EXPECT_EQ(j.path, journal);
  EXPECT_FALSE(j.finalTaken);
  const CopyFlush& part = g_copyFlushes[1];
  EXPECT_TRUE(IsCopyTempName(platform::FinalName(part.path))) << part.path;
  EXPECT_EQ(j.size, static_cast<int64_t>(part.path.size())) << "the journal names the part";
  EXPECT_EQ(part.size, static_cast<int64_t>(content_.size())) << "the part is whole";
  EXPECT_FALSE(part.finalTaken);
  EXPECT_EQ(ReadFile(target), content_);

  for (bool failPart : {true, false}) {
    SCOPED_TRACE(failPart ? "the part's flush fails" : "the journal's flush fails");
    g_failPartFlush = failPart;
    g_failJournalFlush = !failPart;
    g_copyFinal = tmp_ / "FAILED.BIN";
    std::string failed = g_copyFinal;
    EXPECT_FALSE(CopyFileUnique(source_, failed, false));
    EXPECT_FALSE(FileExists(g_copyFinal));
    EXPECT_EQ(Parts(), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(journal), "");
  }
}

TEST_F(CopyUnique, TwoProcessesRacingForOneNameGetTwo) {
  const std::string target = tmp_ / "RACE.ZIP";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      char go;
      // Both start when the parent closes the pipe.
      ::close(ready[1]);
      (void)!::read(ready[0], &go, 1);
      std::string mine = target;
      const bool ok = CopyFileUnique(source_, mine, false);
      WriteFile(tmp_ / ("child" + std::to_string(i)), ok ? mine : "failed");
      ::_exit(0);
    }
    children.push_back(pid);
  }
  ::close(ready[0]);
  ::close(ready[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  const std::string a = ReadFile(tmp_ / "child0"), b = ReadFile(tmp_ / "child1");
  EXPECT_NE(a, "failed");
  EXPECT_NE(b, "failed");
  EXPECT_NE(a, b);
  EXPECT_TRUE(a == target || b == target);
  EXPECT_TRUE(a == tmp_ / "RACF.ZIP" || b == tmp_ / "RACF.ZIP");
  EXPECT_EQ(ReadFile(a), content_);
  EXPECT_EQ(ReadFile(b), content_);
}

}  // namespace
}  // namespace lark::filelib
