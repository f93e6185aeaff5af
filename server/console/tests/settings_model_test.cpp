// The settings dialog's model: loading with the server's values, the list
// commands, the checks before closing and what closing writes.
#include "console/model/settings_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>

#include "temp_dir.h"

namespace lark::console {
namespace {

using lark::test::FileExists;
using lark::test::ReadFile;
using lark::test::TempDir;
using lark::test::WriteFile;
using List = SettingsModel::List;

// An editor that answers from a script and remembers how it was set up.
struct FakeEditor : PairEditor {
  // Each Run records the setup it was given and pops the next scripted answer, so a test queues
  // one answer per expected editor run.
  std::deque<PairEditorResult> answers;
  std::vector<PairEditorSetup> seen;
  PairEditorResult Run(const PairEditorSetup& setup) override {
    seen.push_back(setup);
    PairEditorResult r = answers.front();
    answers.pop_front();
    return r;
  }
};

// Every message text is kept in asked, in order. Confirm and Acknowledge both return answer, which
// the test sets.
struct FakeBoxes : MessageBoxes {
  bool answer = true;
  std::vector<std::string> asked;
  bool Confirm(std::string_view text) override {
    asked.emplace_back(text);
    return answer;
  }
  bool Acknowledge(std::string_view text) override { return Confirm(text); }
  void Error(std::string_view text) override { asked.emplace_back(text); }
  void Warning(std::string_view text) override { asked.emplace_back(text); }
  void Info(std::string_view text) override { asked.emplace_back(text); }
};

// The model is built on the two IniFile objects before any file exists. Each test writes its files
// and then calls Load.
class SettingsModelTest : public ::testing::Test {
 protected:
  std::string HttpPath() const { return dir / "HTTPSERV.INI"; }
  std::string MimePath() const { return dir / "MIME.INI"; }
  std::string Http() const { return ReadFile(HttpPath()); }
  std::string Mime() const { return ReadFile(MimePath()); }

  TempDir dir;
  platform::IniFile http{dir / "HTTPSERV.INI"};
  platform::IniFile mime{dir / "MIME.INI"};
  SettingsModel model{http, mime};
};

// A key the file lacks shows what the server uses without it (Backlog 5,
// not a dialog default of its own), and OK on the unchanged dialog adds no
// key: the file stays as it was, byte for byte.
TEST_F(SettingsModelTest, AKeyTheFileLacksShowsTheServersValueAndAnUnchangedCloseAddsNoKey) {
  struct Case {
    const char* name;
    std::string file;   // "-": no file
    std::string after;  // "": as it was
  } cases[] = {
      {"no file", "-", ""},
      {"the demo's settings",
       "[Network]\nAddress=127.0.0.1\nPort=8080\nMaxSockets=255\n[Directories]\nHomeDir=/i/htdocs/\n"
       "TempDir=/i/temp/\nMapsDir=/i/maps/\nLogsDir=/i/logs/\nUseDefaultDoc=0\nDefaultDoc=/i/default.html\n"
       "[Log]\nDoAccess=1\nDoReferer=1\nDoBrowser=1\n[General]\nStartServer=1\n",
       ""},
      {"a home folder without its separator", "[Directories]\r\nHomeDir=/srv/www\r\n",
       "[Directories]\r\nHomeDir=/srv/www/\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed first so that each case starts without one. The case's text is written
    // only when it is not "-".
    std::filesystem::remove(HttpPath());
    if (c.file != "-") WriteFile(HttpPath(), c.file);
    model.Load();
    EXPECT_EQ(model.backlog.value, 5);
    EXPECT_EQ(model.busyDelay.value, 10);
    EXPECT_FALSE(model.ignoreClose);
    EXPECT_TRUE(model.doScreen);
    // The expected folder is read with a fresh IniFile. It is LogsDir when the file has it, and
    // otherwise the model's home folder.
    EXPECT_EQ(model.logsDir, platform::IniFile(HttpPath()).ReadString("Directories", "LogsDir",
                                                                      model.homeDir))
        << "without LogsDir the logs go to the document root";
    ASSERT_EQ(model.Save(), "");
    // The expected text is the case's after text when one is given. Otherwise it is empty for the
    // no-file case, or the file exactly as written. The third case changes only by the separator
    // added to HomeDir.
    EXPECT_EQ(Http(), !c.after.empty() ? c.after : c.file == "-" ? "" : c.file);
  }
  // These hold for the last case: with no Port key the port is 80, and logsDir follows the home
  // folder with its separator.
  EXPECT_EQ(model.port, "80");
  EXPECT_EQ(model.logsDir, "/srv/www/") << "the logs follow the document root";

  // A field the operator changes is written, its key added; the others
  // still stay out.
  std::filesystem::remove(HttpPath());
  model.Load();
  model.backlog.Set(25);
  model.logsDir = "/var/log/lark";
  ASSERT_EQ(model.Save(), "");
  // Only the fields set here are written. Backlog is written because Set marked it touched, and
  // LogsDir gets its separator. Each section is created in the order shown, with a blank line
  // between them.
  EXPECT_EQ(Http(), "[Network]\nBacklog=25\n\n[Directories]\nLogsDir=/var/log/lark/\n");
}

// Every section, comments, CRLF line ends, mixed-case names, a duplicate
// key, a 300-character value, values out of the up-down ranges; the shown
// keys stand as the dialog writes them, the lists last.
std::string FullFixture() {
  // The 300-character value checks that a long value is kept intact on a rewrite.
  const std::string longValue(300, 'k');
  return "; settings\r\n"
         "[network]\r\nADDRESS=127.0.0.1\r\nport=8080\r\nMaxSockets=300\r\nBacklog=40000\r\n"
         "BusyDelay=2\r\nIgnoreClose=1\r\nDBInit=1\r\nResetCount=7\r\nAddress=10.0.0.9\r\n\r\n"
         "[General]\r\nTab=3\r\nWindowX=40\r\nWindowState=1\r\nSplashScreen=0\r\n\r\n"
         "[Directories]\r\nHomeDir=/srv/www/\r\nTempDir=/srv/tmp/\r\nMapsDir=/srv/maps/\r\n"
         "LogsDir=/srv/logs/\r\nUseDefaultDoc=1\r\nDefaultDoc=/srv/www/index.htm\r\nDataDir=/srv/data/\r\n"
         "; keep me\r\n\r\n"
         "[Log]\r\nDoAccess=1\r\nDoReferer=0\r\nDoBrowser=1\r\nDoCombined=1\r\nLocal=0\r\nHeaders=1\r\n\r\n"
         "[KZBBS]\r\nCONFIG.KZ2=" + longValue + "\r\nAllowUploads=1\r\n\r\n"
         "[Includes]\r\nFOOTER=foot.htm\r\nHEADER=head.htm\r\n\r\n"
         "[Aliases]\r\nDOCS=/srv/docs/\r\n";
}

// Everything before [Includes] must match exactly. The list sections after it are rewritten and
// are checked separately.
std::string BeforeLists(const std::string& text) { return text.substr(0, text.find("[Includes]")); }

TEST_F(SettingsModelTest, ClosingUnchangedKeepsEveryOtherLineAndTheRawRangeValues) {
  WriteFile(HttpPath(), FullFixture());
  WriteFile(MimePath(), "[MimeTypes]\r\nhtm=text/html\r\ngif=image/gif\r\n\r\n[DefaultTypes]\r\n"
                        "text/html=1\r\nimage/gif=0\r\napplication/zip=1x\r\n");
  model.Load();
  // Two keys differ only in case, and the first one counts. Section and key names match regardless
  // of case, as [network] and port show.
  EXPECT_EQ(model.address, "127.0.0.1") << "the first of two equal keys counts";
  EXPECT_EQ(model.maxSockets.value, 300);
  // The raw 300 is kept as the value, while Shown clamps it to 255. In the same way, BusyDelay=2
  // is shown as 5.
  EXPECT_EQ(model.maxSockets.Shown(), 255);
  EXPECT_EQ(model.backlog.value, 40000);
  EXPECT_EQ(model.busyDelay.Shown(), 5);
  EXPECT_TRUE(model.ignoreClose);
  EXPECT_TRUE(model.useDefaultDoc);
  // Local=0 loads as doScreen false; the next test writes doScreen true back as Local=1.
  EXPECT_FALSE(model.doScreen);
  // image/gif=0 is left out while application/zip=1x is kept, and the list is sorted.
  EXPECT_EQ(model.defaultTypes, (std::vector<std::string>{"application/zip", "text/html"}));

  ASSERT_EQ(model.Save(), "");
  EXPECT_EQ(BeforeLists(Http()), BeforeLists(FullFixture()))
      << "untouched fields write back what the file held, out of range or not";
  EXPECT_NE(Http().find("[Includes]\r\nFOOTER=foot.htm\r\nHEADER=head.htm\r\n"), std::string::npos);
  EXPECT_NE(Http().find("[Aliases]\r\nDOCS=/srv/docs/\r\n"), std::string::npos);
  EXPECT_NE(Mime().find("[DefaultTypes]\r\ntext/html=1\r\nimage/gif=0\r\napplication/zip=1x\r\n"),
            std::string::npos);
  // The MimeTypes section is rewritten with gif first, because its type image/gif sorts before
  // text/html.
  EXPECT_NE(Mime().find("[MimeTypes]\r\ngif=image/gif\r\nhtm=text/html\r\n"), std::string::npos)
      << "rewritten in the order of the list, which sorts by type";
}

TEST_F(SettingsModelTest, ClosingWritesTheChangedFieldsAndNothingElse) {
  WriteFile(HttpPath(), FullFixture());
  model.Load();
  model.port = "81";
  // Set clamps 40000 to 32767 and marks the field touched, so 32767 is written. In the same way
  // Set(0) on MaxSockets writes 1.
  model.backlog.Set(40000);
  model.maxSockets.Set(0);
  model.homeDir = "/web";
  model.doReferer = true;
  model.doScreen = true;
  ASSERT_EQ(model.Save(), "");
  std::string expected = BeforeLists(FullFixture());
  // Each changed key keeps the spelling the file had (port, not Port) and stays in place among the
  // CRLF lines.
  for (auto [from, to] : {std::pair{"port=8080", "port=81"}, {"Backlog=40000", "Backlog=32767"},
                          {"MaxSockets=300", "MaxSockets=1"}, {"HomeDir=/srv/www/", "HomeDir=/web/"},
                          {"DoReferer=0", "DoReferer=1"}, {"Local=0", "Local=1"}})
    expected.replace(expected.find(from), std::string_view(from).size(), to);
  EXPECT_EQ(BeforeLists(Http()), expected);
  EXPECT_TRUE(model.backlog.touched);
  EXPECT_EQ(model.homeDir, "/web/");
}

TEST_F(SettingsModelTest, AKeyThatIsNoIntegerLoadsAsTheServersValue) {
  // "8o8o" and "many" do not parse as integers, so the values the server uses, 80 and 5, are
  // loaded instead.
  WriteFile(HttpPath(), "[Network]\nPort=8o8o\nBacklog=many\n");
  model.Load();
  EXPECT_EQ(model.port, "80");
  EXPECT_EQ(model.backlog.value, 5);
}

TEST_F(SettingsModelTest, ABadPortIsRefusedAndNothingIsWritten) {
  const std::string before = "[Network]\r\nPort=8080\r\n";
  // The cases are empty, letters, 0, above 65535, negative, a trailing letter and a number past
  // int range. For each one, Validate and Save give the same message, and neither file is touched;
  // MIME.INI is not even created.
  for (const char* bad : {"", "abc", "0", "65536", "-1", "80x", "99999999999"}) {
    SCOPED_TRACE(bad);
    WriteFile(HttpPath(), before);
    model.Load();
    model.port = bad;
    model.address = "127.0.0.1";
    EXPECT_NE(model.Validate(), "");
    EXPECT_EQ(model.Save(), "Port must be a whole number from 1 to 65535.");
    EXPECT_EQ(Http(), before);
    EXPECT_FALSE(FileExists(MimePath()));
  }
  // The model is not reloaded here. " 81 " shows that surrounding spaces are accepted.
  for (const char* good : {"1", "65535", " 81 "}) {
    SCOPED_TRACE(good);
    model.port = good;
    EXPECT_EQ(model.Save(), "");
  }
}

TEST_F(SettingsModelTest, FoldersGetExactlyOneSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"/srv/www", "/srv/www/"}, {"/srv/www/", "/srv/www/"}, {"web\\", "web\\"}, {"x", "x/"}};
  // An empty path stays empty. A trailing backslash already counts as a separator. Any other path
  // gets one "/" appended.
  for (auto [in, out] : cases) EXPECT_EQ(WithFolderSeparator(in), out) << in;

  WriteFile(HttpPath(), "[Directories]\nTempDir=/t/\n");
  model.Load();
  model.tempDir = "";
  model.mapsDir = "/m";
  ASSERT_EQ(model.Save(), "");
  platform::IniFile check(HttpPath());
  // A folder set empty is written as an empty value, with no separator.
  EXPECT_EQ(check.Get("Directories", "TempDir"), "") << "an empty folder is written empty";
  EXPECT_EQ(check.Get("Directories", "MapsDir"), "/m/");
}

TEST_F(SettingsModelTest, IncludeAndAliasCommands) {
  model.Load();
  FakeEditor ed;
  // There are five answers for five AddEntry calls. Only the first include and the alias are
  // added: the cancel, the empty second field and the key containing '=' are all dropped, so
  // Includes ends with one entry.
  ed.answers = {{kEditorOk, "ABC", "x.htm"}, {kEditorCancel, "DEF", "y.htm"}, {kEditorOk, "GHI", ""},
                {kEditorOk, "A=B", "z.htm"}, {kEditorOk, "DOCS", "/srv/docs/"}};
  model.AddEntry(List::Includes, ed);
  model.AddEntry(List::Includes, ed);  // cancelled: nothing added
  model.AddEntry(List::Includes, ed);  // a field empty
  model.AddEntry(List::Includes, ed);  // a key that would break the file
  model.AddEntry(List::Aliases, ed);
  ASSERT_EQ(ed.seen.size(), 5u);
  EXPECT_EQ(ed.seen[0].caption, "Add Include");
  EXPECT_EQ(ed.seen[0].firstLabel, "Token");
  EXPECT_EQ(ed.seen[0].secondLabel, "Include File");
  EXPECT_TRUE(ed.seen[0].upperCaseFirst);
  EXPECT_EQ(ed.seen[0].first, "");
  EXPECT_EQ(ed.seen[4].caption, "Add Alias");
  EXPECT_EQ(ed.seen[4].firstLabel, "Alias");
  EXPECT_EQ(ed.seen[4].secondLabel, "Directory");
  ASSERT_EQ(model.Entries(List::Includes).size(), 1u);

  ed.answers = {{kEditorOk, "ABD", "w.htm"}};
  // The editor opens filled with the entry's current pair, and its OK replaces ABC with ABD.
  model.EditEntry(List::Includes, 0, ed);
  EXPECT_EQ(ed.seen.back().caption, "Edit Include");
  EXPECT_EQ(ed.seen.back().first, "ABC");
  EXPECT_EQ(ed.seen.back().second, "x.htm");
  // For an index past the end, the editor is not run, so seen stays at six.
  model.EditEntry(List::Includes, 5, ed);  // past the list: no editor
  EXPECT_EQ(ed.seen.size(), 6u);

  ASSERT_EQ(model.Save(), "");
  EXPECT_NE(Http().find("[Includes]\nABD=w.htm\n"), std::string::npos) << Http();

  FakeBoxes ask;
  // DeleteEntry asks through Confirm with the DeletePrompt text and removes the entry only when
  // the answer is yes.
  EXPECT_EQ(model.DeletePrompt(List::Aliases, 0), "Delete DOCS?");
  ask.answer = false;
  model.DeleteEntry(List::Aliases, 0, ask);
  EXPECT_EQ(model.Entries(List::Aliases).size(), 1u);
  ask.answer = true;
  model.DeleteEntry(List::Aliases, 0, ask);
  EXPECT_EQ(ask.asked, (std::vector<std::string>{"Delete DOCS?", "Delete DOCS?"}));
  ASSERT_EQ(model.Save(), "");
  // Deleting the last alias removes the whole section when saving.
  EXPECT_FALSE(platform::IniFile(HttpPath()).SectionExists("Aliases")) << "the only alias deleted";
}

TEST_F(SettingsModelTest, MimeCommandsKeepTypeFirstAndWriteExtensionKeys) {
  WriteFile(MimePath(), "[DefaultTypes]\ntext/plain=1\n");
  model.Load();
  FakeEditor ed;
  // The editor answers extension first and type second. The list stores the type first and sorts
  // by it, so "text/html; charset=utf-8" comes before "text/plain".
  ed.answers = {{kEditorOk, "txt", "text/plain"}, {kEditorOk, "htm", "text/html; charset=utf-8"}};
  model.AddEntry(List::MimeTypes, ed);
  model.AddEntry(List::MimeTypes, ed);
  EXPECT_EQ(ed.seen[0].caption, "Add Mime Type");
  EXPECT_EQ(ed.seen[0].firstLabel, "File Extension");
  EXPECT_EQ(ed.seen[0].secondLabel, "MIME Type");
  EXPECT_FALSE(ed.seen[0].upperCaseFirst);
  // The editor's choices are the DefaultTypes keys from MIME.INI.
  EXPECT_EQ(ed.seen[0].choices, std::vector<std::string>{"text/plain"});
  const EntryList& list = model.Entries(List::MimeTypes);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].first, "text/html; charset=utf-8");
  EXPECT_EQ(list[1].first, "text/plain");
  EXPECT_EQ(list[1].second, "txt");
  EXPECT_EQ(model.DeletePrompt(List::MimeTypes, 1), "Delete Mime Type for extension txt?");

  ed.answers = {{kEditorCancel, "text", "text/x"}};
  model.EditEntry(List::MimeTypes, 1, ed);
  EXPECT_EQ(ed.seen.back().caption, "Edit Mime Type");
  // The list stores the type first, but the editor is given the extension first.
  EXPECT_EQ(ed.seen.back().first, "txt") << "the extension comes first in the editor";
  EXPECT_EQ(ed.seen.back().second, "text/plain");
  EXPECT_EQ(list[1].second, "txt") << "a cancelled edit changes nothing";

  ASSERT_EQ(model.Save(), "");
  // DefaultTypes is kept ahead of the rewritten MimeTypes section, where each key is the extension
  // and each value the type.
  EXPECT_EQ(Mime(), "[DefaultTypes]\ntext/plain=1\n\n[MimeTypes]\nhtm=text/html; charset=utf-8\ntxt=text/plain\n");
}

TEST_F(SettingsModelTest, ListsAreSortedWithoutDuplicatesAndReadAfreshAtEachShowing) {
  // Keys compare without regard to case. abc and ABC become one entry with the first spelling
  // kept, and the sort ignores case: abc, MID, ZED.
  WriteFile(HttpPath(), "[Includes]\nZED=z\nabc=1\nABC=1\nMID=m\n");
  model.Load();
  const EntryList& inc = model.Entries(List::Includes);
  ASSERT_EQ(inc.size(), 3u) << "abc=1 and ABC=1 are one entry";
  EXPECT_EQ(inc[0].first, "abc");
  EXPECT_EQ(inc[1].first, "MID");
  EXPECT_EQ(inc[2].first, "ZED");
  // Removed by hand while the program runs: stays removed.
  WriteFile(HttpPath(), "[Includes]\nMID=m\n");
  model.Load();
  // inc refers to the model's own list, so it shows what the reload put there.
  ASSERT_EQ(inc.size(), 1u);
  ASSERT_EQ(model.Save(), "");
  // Saving after the reload does not write back entries removed from the file.
  EXPECT_EQ(platform::IniFile(HttpPath()).ReadSection("Includes").size(), 1u);
}

// Both choosers move the current directory to "/", so the tests can check that the model puts it
// back.
struct FakeFolders : FolderChooser, FileChooser {
  std::optional<std::string> answer;
  std::string startedAt;
  std::optional<std::string> ChooseFolder(std::string_view start) override {
    startedAt = start;
    ::chdir("/");  // a chooser that moves the current directory
    return answer;
  }
  std::optional<std::string> ChooseFile(std::string_view folder) override {
    startedAt = folder;
    ::chdir("/");
    return answer;
  }
};

TEST_F(SettingsModelTest, BrowsingKeepsTheCurrentDirectoryAndACancelChangesNothing) {
  WriteFile(HttpPath(), "[Directories]\nHomeDir=" + (dir / "HTDocs") + "\nMapsDir=" + (dir / "Maps") +
                            "\nLogsDir=" + (dir / "Logs") + "\n");
  model.Load();
  const auto cwd = std::filesystem::current_path();
  FakeFolders choose;
  choose.answer = "/srv/new";
  model.BrowseFolder(SettingsModel::Folder::Maps, choose);
  // The folder chooser starts at the folder's current value. A cancelled choice then leaves
  // logsDir unchanged.
  EXPECT_EQ(choose.startedAt, dir / "Maps");
  EXPECT_EQ(model.mapsDir, "/srv/new");
  choose.answer.reset();
  model.BrowseFolder(SettingsModel::Folder::Logs, choose);
  EXPECT_EQ(model.logsDir, dir / "Logs");
  EXPECT_EQ(std::filesystem::current_path(), cwd);

  model.defaultDoc = "/srv/www/old.htm";
  model.BrowseDefaultDoc(choose);
  // The default document chooser starts in the Home folder, whatever the current default document
  // is.
  EXPECT_EQ(choose.startedAt, dir / "HTDocs") << "starts in the Home folder";
  EXPECT_EQ(model.defaultDoc, "/srv/www/old.htm") << "a cancel keeps the edit";
  choose.answer = "/srv/www/index.htm";
  model.BrowseDefaultDoc(choose);
  EXPECT_EQ(model.defaultDoc, "/srv/www/index.htm");
  EXPECT_EQ(std::filesystem::current_path(), cwd);
}

TEST(NumberField, AChangeStaysInRange) {
  // The out-of-range 40000 is kept as the value, and Shown clamps it. Set clamps 2 up to the
  // minimum 5 and marks the field touched; 100 is within range and is stored as given.
  NumberField f{.value = 40000, .min = 5, .max = 32767};
  EXPECT_EQ(f.Shown(), 32767);
  EXPECT_FALSE(f.touched);
  f.Set(2);
  EXPECT_EQ(f.value, 5);
  EXPECT_TRUE(f.touched);
  f.Set(100);
  EXPECT_EQ(f.value, 100);
}

}  // namespace
}  // namespace lark::console
