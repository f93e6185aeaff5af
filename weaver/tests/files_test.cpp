// Includes: where their lines go, what cannot be opened, how deep they nest,
// and which folders they may come from.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "page_fixture.h"
#include "pluginlib/log.h"

namespace lark::weaver::test {
namespace {

// Filled by CaptureFilesLog while it is the log sink; only the long-path test installs the sink,
// and it expects exactly one line here.
std::vector<std::string> g_filesLog;
void CaptureFilesLog(const char* line) { g_filesLog.emplace_back(line); }

using FilesTest = PageTest;

// Text after an include tag still runs on the same line, so "A<$f one.htm>B" gives "AoneB". An
// include inside an inactive block is never opened, and one that cannot be opened leaves its tag
// as text.
TEST_F(FilesTest, IncludedLinesRunInPlaceOfTheRestOfTheLine) {
  File("inc.htm", "X\nY\n");
  File("one.htm", "one");
  struct Case {
    const char* what;
    std::string page;
    std::string out;
  } cases[] = {
      {"text before and after", "A<$f inc.htm>B\n", "AX\nY\nB\n"},
      {"an include without a line end", "A<$f one.htm>B\n", "AoneB\n"},
      {"twice on one line", "<$f one.htm>-<$f one.htm>\n", "one-one\n"},
      {"in a loop", "<$repeat 3><$f one.htm><$end>\n", "oneoneone\n"},
      {"in an inactive block", "<$if $empty><$f inc.htm><$end>x\n", "x\n"},
      {"an include from a value goes on after its own tag", "<$echo <$f inc.htm>tail>\n", "X\nY\ntail\n"},
      {"a missing file shows the tag", "<$f missing.htm>\n", "<$f missing.htm>\n"},
      {"a folder shows the tag", "<$f " + dir_.path() + ">\n", "<$f " + dir_.path() + ">\n"},
  };
  // The message names the failing case, since all cases share one fixture and one sd_.
  for (const auto& c : cases) EXPECT_EQ(Page(c.page), c.out) << c.what;
  // A run leaves NoTemplate at 1 unless it met an unresolved tag. The last case, a folder given as
  // include, must not clear it.
  EXPECT_EQ(sd_.NoTemplate, 1) << "a file that cannot be opened is no unresolved tag";
}

// An empty file is treated like one that cannot be opened: the tag stays as text.
TEST_F(FilesTest, AnEmptyIncludeShowsTheTag) {
  File("empty.htm", "");
  EXPECT_EQ(Page("<$f empty.htm>\n"), "<$f empty.htm>\n");
}

// Backslashes act as folder separators, names match without regard to case, and a blank before ">"
// is ignored: "\inc\HEADER.HTM " finds Inc/Header.htm.
TEST_F(FilesTest, WindowsStyleNamesFindTheirFile) {
  lark::test::MakeDirs(dir_ / "Inc");
  File("Inc/Header.htm", "H\n");
  EXPECT_EQ(Page("<$f " + dir_.path() + "\\inc\\HEADER.HTM >\n"), "H\n");
}

// The fixture runs with dir_ as the current folder. The include in sub/page.htm must therefore
// find dir_/inc.htm, not the file next to the page.
TEST_F(FilesTest, RelativeIncludesStartAtTheCurrentFolder) {
  lark::test::MakeDirs(dir_ / "sub");
  File("sub/page.htm", "<$f inc.htm>\n");
  File("sub/inc.htm", "not this one");
  File("inc.htm", "X");
  EXPECT_EQ(RunFile("sub/page.htm"), "X\n");
}

TEST_F(FilesTest, OnlyThePagesFoldersCanBeIncluded) {
  lark::test::TempDir outside;
  lark::test::WriteFile(outside / "secret.htm", "secret");
  ASSERT_EQ(::symlink((outside / "secret.htm").c_str(), (dir_ / "link.htm").c_str()), 0);
  // A path that leaves the page folder through "..", then enters the outside folder by its last
  // path part.
  std::string up = dir_ / "../" + outside.path().substr(outside.path().rfind('/') + 1) + "/secret.htm";
  for (const std::string& path :
       {outside / "secret.htm", dir_ / "link.htm", up, std::string("/etc/passwd")}) {
    std::string page = "<$f " + path + ">\n";
    EXPECT_EQ(Page(page), page) << path;
  }
  // With no temp folder and no page folders, the template itself lies outside every allowed
  // folder, so the run writes nothing and answers 0.
  sd_.TempDir = nullptr;
  folders_ = plugin::PageFolders();
  EXPECT_EQ(Page("x\n"), "") << "a template outside the folders is not opened";
  EXPECT_EQ(result_, 0);
}

TEST_F(FilesTest, APathOverTheLimitIsRefusedNotCut) {
  File("short.htm", "S");
  std::string longName = dir_ / std::string(200, 'a');  // cut to 126 it would name something else
  lark::plugin::SetLogSink(CaptureFilesLog);
  std::string page = "<$f " + longName + ">\n";
  std::string out = Page(page);
  lark::plugin::SetLogSink(nullptr);
  EXPECT_EQ(out, page);
  // The refusal is logged once and the tag is written as it stands.
  ASSERT_EQ(g_filesLog.size(), 1u);
  EXPECT_NE(g_filesLog[0].find("include refused"), std::string::npos);
}

// Each file writes its number and includes the next. Ten nested includes give "1" to "10"; the
// eleventh adds nothing, so i12 is never opened.
TEST_F(FilesTest, TenIncludesAtMostTheEleventhProducesNothing) {
  for (int i = 1; i <= 12; ++i)
    File("i" + std::to_string(i) + ".htm", std::to_string(i) + "<$f i" + std::to_string(i + 1) + ".htm>\n");
  EXPECT_EQ(Page("<$f i1.htm>\n"), "12345678910\n");
}

// Here the include comes before the number. The deepest level that runs is c10: its include of c11
// gives nothing, then "10", and the numbers unwind down to "1".
TEST_F(FilesTest, AThirtyDeepChainEnds) {
  for (int i = 1; i <= 30; ++i)
    File("c" + std::to_string(i) + ".htm",
         "<$f c" + std::to_string(i + 1) + ".htm>" + std::to_string(i) + "\n");
  EXPECT_EQ(Page("<$f c1.htm>\n"), "10\n9\n8\n7\n6\n5\n4\n3\n2\n1\n");
}

// IncludePrefix is put before the tag's path, so "p.htm" is found as dir_/parts/p.htm.
TEST_F(FilesTest, ThePrefixGoesInFrontOfIncludePaths) {
  lark::test::MakeDirs(dir_ / "parts");
  File("parts/p.htm", "P");
  std::snprintf(tpl_.IncludePrefix, sizeof tpl_.IncludePrefix, "%s/parts/", dir_.path().c_str());
  EXPECT_EQ(Page("<$f p.htm>\n"), "P\n");
}

}  // namespace
}  // namespace lark::weaver::test
