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

TEST(PageFolders, ResolvesWindowsStylePathsInsideAndRefusesTheRest) {
  TempDir root, outside;
  MakeDirs(root / "site/Inc");
  WriteFile(root / "site/Inc/Header.htm", "h");
  WriteFile(root / "site/page.htm", "p");
  WriteFile(outside / "secret.htm", "s");
  ASSERT_EQ(::symlink((outside / "secret.htm").c_str(), (root / "site/link.htm").c_str()), 0);
  ASSERT_EQ(::symlink((root / "site/page.htm").c_str(), (outside / "back.htm").c_str()), 0);
  PageFolders folders;
  ASSERT_TRUE(folders.Add(root / "site"));
  EXPECT_FALSE(folders.Add(root / "missing"));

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
  }
  EXPECT_EQ(folders.Resolve(root / "site\\inc\\HEADER.HTM "), header);
  EXPECT_EQ(folders.Resolve(outside / "secret.htm", outside.path()), outside / "secret.htm")
      << "the connection's temp folder counts too";
}

TEST(PageFolders, RelativePathsStartAtTheCurrentFolder) {
  TempDir root;
  WriteFile(root / "page.htm", "p");
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(root.path().c_str()), 0);
  PageFolders folders;
  folders.Add(".");
  auto r = folders.Resolve("PAGE.HTM");
  ASSERT_EQ(::chdir(old), 0);
  EXPECT_EQ(r, root / "page.htm");
}

TEST(PageFolders, SettingsNameTheDocumentRootTempAndAliases) {
  TempDir program, docs, alias;
  MakeDirs(program / "Temp");
  WriteFile(program / "HTTPSERV.INI", "[Directories]\nHomeDir=" + docs.path() +
                                          "\\\nTempDir=Temp\n[Aliases]\nPICS=" + alias.path() + "\n");
  lark::platform::IniFile ini(program / "HTTPSERV.INI");
  PageFolders folders;
  folders.AddFromSettings(ini, program.path() + "/");
  ASSERT_EQ(folders.folders().size(), 4u);
  EXPECT_EQ(folders.folders()[0], program.path());
  EXPECT_EQ(folders.folders()[1], docs.path());
  EXPECT_EQ(folders.folders()[2], program / "Temp");
  EXPECT_EQ(folders.folders()[3], alias.path());
}
