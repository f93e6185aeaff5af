// The folders a page may use: what resolves inside them and what does not.
#include "pluginlib/page_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/ini_file.h"
#include "temp_dir.h"

using namespace lark::plugin;
using lark::test::MakeDirs;
using lark::test::TempDir;
using lark::test::WriteFile;

namespace {

// What Open decides, through root folders kept open as the engine keeps
// them: the resolved path of what it opened, or nothing.
std::optional<std::string> Opened(const PageFolders& folders, std::string_view path, std::string_view extra = {}) {
  // The root folders are static, so every call in every test shares one set, built once with its
  // own path watch, as the engine keeps them open for Open.
  static lark::platform::RootFolders roots(std::make_shared<lark::platform::PathWatch>());
  lark::platform::OpenedFile file;
  // A refusal returns nullopt without looking at file; on success the descriptor must be set, and
  // the path returned is what the loops compare with Resolve.
  if (!folders.Open(path, extra, roots, &file)) return std::nullopt;
  EXPECT_TRUE(file.fd) << path;
  return file.path;
}

}  // namespace

// Each case goes through Resolve and through Open, and Open must give exactly Resolve's answer,
// the same path or nothing, so the two decide alike.
TEST(PageFolders, ResolvesWindowsStylePathsInsideAndRefusesTheRest) {
  TempDir root, outside;
  MakeDirs(root / "site/Inc");
  WriteFile(root / "site/Inc/Header.htm", "h");
  WriteFile(root / "site/page.htm", "p");
  WriteFile(outside / "secret.htm", "s");
  // link.htm sits inside site and leads out, back.htm sits outside and leads in: where a link
  // leads decides, not where it is written.
  ASSERT_EQ(::symlink((outside / "secret.htm").c_str(), (root / "site/link.htm").c_str()), 0);
  ASSERT_EQ(::symlink((root / "site/page.htm").c_str(), (outside / "back.htm").c_str()), 0);
  PageFolders folders;
  ASSERT_TRUE(folders.Add(root / "site"));
  // Add refuses a folder that does not exist, so site is the only folder added here.
  EXPECT_FALSE(folders.Add(root / "missing"));

  // The name as stored on disk; the case-folded and backslash forms must come back as this very
  // text.
  std::string header = root / "site/Inc/Header.htm";
  struct Case {
    std::string path;
    bool inside;
  } cases[] = {
      {header, true},
      {root / "site\\inc\\HEADER.HTM", true},
      {root / "site/inc/header.htm ", true},  // trailing blank dropped
      {root / "site/inc/header.htm.", true},  // trailing dot dropped
      {root / "site/Inc/../page.htm", true},
      {root / "site/../site/page.htm", true},
      {outside / "secret.htm", false},
      {root / "site/../../" + outside.path().substr(1) + "/secret.htm", false},
      {root / "site/link.htm", false},  // a link inside that leads out
      {outside / "back.htm", true},     // a link outside that leads in
      {root / "site/missing.htm", false},
      {root / "site/Inc", true},  // a folder resolves; opening it fails later
      {"C:\\LARK\\x.htm", false},
      {"", false},
      {std::string("a\0b", 3), false},
      {root / "site/ ./page.htm", false},  // a component left empty
  };
  for (const Case& c : cases) {
    auto r = folders.Resolve(c.path);
    EXPECT_EQ(r.has_value(), c.inside) << c.path;
    // Open is compared with Resolve's result itself, so a refused path must give nullopt from both
    // and an accepted one the same resolved text.
    EXPECT_EQ(Opened(folders, c.path), r) << c.path;
  }
  // Backslashes, a case unlike the disk's and a trailing blank together still give the disk's own
  // spelling.
  EXPECT_EQ(folders.Resolve(root / "site\\inc\\HEADER.HTM "), header);
  // The second argument is one more folder accepted for this call only, so a file outside every
  // added folder resolves when it lies in it.
  EXPECT_EQ(folders.Resolve(outside / "secret.htm", outside.path()), outside / "secret.htm")
      << "the connection's temp folder counts too";
  // Open is given the extra folder with a trailing slash and still accepts the file inside it.
  EXPECT_EQ(Opened(folders, outside / "secret.htm", outside.path() + "/"), outside / "secret.htm");
}

// ResolveNew accepts a name that need not exist, as long as its parent folder exists, lies inside
// an added folder and is not refused.
TEST(PageFolders, ANewNameResolvesInAnExistingFolderInside) {
  TempDir root, outside;
  MakeDirs(root / "site/Sub");
  ASSERT_EQ(::symlink(outside.path().c_str(), (root / "site/out").c_str()), 0);
  PageFolders folders;
  ASSERT_TRUE(folders.Add(root / "site"));
  // The folder is refused before it exists and made afterwards, so the refusal holds by path
  // rather than by a folder seen when it was added.
  folders.RefuseFolder(root / "site/Sub/private");
  MakeDirs(root / "site/Sub/private");
  struct Case {
    std::string path;
    std::optional<std::string> want;
  } cases[] = {
      {root / "site/new.txt", root / "site/new.txt"},
      {root / "SITE\\SUB\\New.txt. ", root / "site/Sub/New.txt"},
      {root / "site/Sub/", root / "site/Sub"},  // an existing name is not looked up
      {root / "site/missing/new.txt", std::nullopt},
      {root / "site/out/new.txt", std::nullopt},
      {outside / "new.txt", std::nullopt},
      {root / "new.txt", std::nullopt},  // the folder itself holds no new name
      {root / "site/Sub/private/new.txt", std::nullopt},
      {root / "site/..", std::nullopt},
      {"C:\\new.txt", std::nullopt},
      {"", std::nullopt},
  };
  // Worked case: "SITE\SUB\New.txt. " loses its trailing blank and dot, SITE and SUB take the
  // disk's site and Sub, and New.txt keeps the case it was written in.
  for (const Case& c : cases) EXPECT_EQ(folders.ResolveNew(c.path), c.want) << c.path;
}

TEST(PageFolders, RelativePathsStartAtTheCurrentFolder) {
  TempDir root;
  WriteFile(root / "page.htm", "p");
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(root.path().c_str()), 0);
  PageFolders folders;
  // Add and Resolve both run while the working folder is root, so "PAGE.HTM" resolves to
  // root/page.htm with the disk's lower case.
  folders.Add(".");
  auto r = folders.Resolve("PAGE.HTM");
  // Restored before the check, so that a failing expectation does not leave later tests in the
  // temporary folder.
  ASSERT_EQ(::chdir(old), 0);
  EXPECT_EQ(r, root / "page.htm");
}

TEST(PageFolders, SettingsNameTheDocumentRootTempAndAliases) {
  TempDir program, docs, alias;
  MakeDirs(program / "Temp");
  // HomeDir is written with a trailing backslash and TempDir as a relative name; the checks below
  // show the slash gone and Temp taken against the program folder.
  WriteFile(program / "HTTPSERV.INI", "[Directories]\nHomeDir=" + docs.path() +
                                          "\\\nTempDir=Temp\n[Aliases]\nPICS=" + alias.path() + "\n");
  lark::platform::IniFile ini(program / "HTTPSERV.INI");
  PageFolders folders;
  folders.AddFromSettings(ini, program.path() + "/");
  // The order is fixed: the program folder, then HomeDir, then TempDir, then each alias.
  ASSERT_EQ(folders.folders().size(), 4u);
  EXPECT_EQ(folders.folders()[0], program.path());
  EXPECT_EQ(folders.folders()[1], docs.path());
  EXPECT_EQ(folders.folders()[2], program / "Temp");
  EXPECT_EQ(folders.folders()[3], alias.path());
}

TEST(PageFolders, TheUserTablesAndTheSettingsFilesAreRefusedHoweverThePathIsWritten) {
  TempDir program, tables;
  MakeDirs(program / "Data");
  MakeDirs(program / "htdocs");
  WriteFile(program / "Data/demo-password.txt", "secret");
  WriteFile(program / "Data/tables.sqlite", "t");
  WriteFile(tables / "tables.sqlite", "t");
  // MIME.INI only has to exist; HTTPSERV.INI is written again on the next line with the real
  // settings.
  for (const char* name : {"HTTPSERV.INI", "MIME.INI"}) WriteFile(program / name, "[x]\n");
  WriteFile(program / "HTTPSERV.INI", "[Directories]\nHomeDir=" + (program / "htdocs") + "\n");
  WriteFile(program / "aliases.conf", "[Aliases]\nLARKSPIRE=PATH:" + tables.path() + "/\n");
  WriteFile(program / "htdocs/page.htm", "p");
  WriteFile(program / "notes.txt", "n");
  ASSERT_EQ(::symlink((program / "Data/demo-password.txt").c_str(), (program / "htdocs/pw.txt").c_str()), 0);
  ASSERT_EQ(::symlink((program / "HTTPSERV.INI").c_str(), (program / "htdocs/settings.txt").c_str()), 0);
  // htdocs/tables leads to the whole Data folder, so a file reached through it must be refused by
  // where it leads.
  ASSERT_EQ(::symlink((program / "Data").c_str(), (program / "htdocs/tables").c_str()), 0);
  lark::platform::IniFile ini(program / "HTTPSERV.INI");
  PageFolders folders;
  folders.AddFromSettings(ini, program.path() + "/");

  struct Case {
    std::string path;
    bool allowed;
  } cases[] = {
      {program / "Data/demo-password.txt", false},
      {program / "htdocs/../Data/demo-password.txt", false},
      {program / "htdocs/pw.txt", false},  // a link into the folder
      {program / "htdocs/tables/demo-password.txt", false},
      {program / "DATA/DEMO-PASSWORD.TXT", false},
      {program / "data\\tables.sqlite", false},
      {program / "Data", false},
      {tables / "tables.sqlite", false},  // the alias Larkspire's folder
      {program / "HTTPSERV.INI", false},
      {program / "httpserv.ini", false},
      {program / "htdocs/settings.txt", false},
      {program / "Mime.Ini", false},
      {program / "aliases.conf", false},
      {program / "htdocs/../ALIASES.CONF", false},
      {program / "htdocs/page.htm", true},
      {program / "notes.txt", true},
  };
  // Resolve and Open are checked separately against the expected answer, so each must refuse on
  // its own.
  for (const Case& c : cases) {
    EXPECT_EQ(folders.Resolve(c.path).has_value(), c.allowed) << c.path;
    EXPECT_EQ(Opened(folders, c.path).has_value(), c.allowed) << c.path;
  }
  // A secret made after the folders were set up is refused as well.
  MakeDirs(program / "Data/later");
  WriteFile(program / "Data/later/x.txt", "x");
  EXPECT_FALSE(folders.Resolve(program / "Data/later/x.txt"));
  EXPECT_FALSE(Opened(folders, program / "Data/later/x.txt"));
}
