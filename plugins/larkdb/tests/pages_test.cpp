// Whole commands on the calling thread, through the page-script engine of
// the build: the view's template, the error page and its texts, the
// escapes of request text, the template folder and plain template names,
// the memory page, the re-read and the commands that answer "not found".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "larkdb/commands.h"
#include "larkdb/template_path.h"
#include "larkdb_fixture.h"
#include "pluginlib/log.h"

namespace lark::larkdb::test {
namespace {

// Lines the plugin logs during a test. They are kept at namespace scope so that the capture-less
// CapturePageLog, handed to plugin::SetLogSink, can reach them.
std::vector<std::string> g_pageLog;
void CapturePageLog(const char* line) { g_pageLog.emplace_back(line); }

class Pages : public LarkdbTest {
 protected:
  // The log is cleared before the sink is set, so checks such as g_pageLog.size() == 1 count only
  // this test's lines.
  void SetUp() override {
    LarkdbTest::SetUp();
    g_pageLog.clear();
    plugin::SetLogSink(&CapturePageLog);
  }
  // The sink is removed before the base teardown, so nothing logged from then on is added to
  // g_pageLog.
  void TearDown() override {
    plugin::SetLogSink(nullptr);
    LarkdbTest::TearDown();
  }
  // Looks for the text anywhere in output_, which holds the output file's text left by the last
  // Run.
  bool Has(std::string_view text) const { return output_.find(text) != std::string::npos; }
};

TEST_F(Pages, AViewsTemplateRunsWithItsTokens) {
  // The command word and the view arrive as LIST and cities. The view is found as CITIES, while
  // $PARAM 0 prints cities as typed, and a template run answers 1.
  EXPECT_EQ(Run("$LARKDB.query.LIST.cities.one"), 1);
  EXPECT_EQ(output_, "LIST view=[CITIES] p0=[cities] p1=[one] e1=[]\n");
  EXPECT_EQ(sd_.NoTemplate, 1) << "set by the engine's run";
  // OTHERDIR names tmpl2 as its template folder, so list.htm is read from tmpl2 rather than from
  // LarkDB.
  EXPECT_EQ(Run("$LARKDB.query.list.OTHERDIR"), 1);
  EXPECT_EQ(output_, "OTHER LIST\n");
}

TEST_F(Pages, RequestTextIsEscapedWhateverTheViewAllows) {
  // MACROS allows macros in memo text, yet request text is escaped the same way for both views:
  // ~3C$VIEW~3E decodes to <$VIEW> and prints as &lt;$VIEW>, with the closing > left as it is.
  for (const char* view : {"CITIES", "MACROS"}) {
    EXPECT_EQ(Run(std::string("$LARKDB.query.list.") + view + ".~3C$VIEW~3E"), 1) << view;
    EXPECT_TRUE(Has("p1=[&lt;$VIEW>]")) << view << ": " << output_;
  }
}

TEST_F(Pages, TheErrorPageShowsWhatFailed) {
  struct Case {
    std::string url;
    std::string shows;
  } cases[] = {
      {"$LARKDB.query.nosuch.CITIES", "E1=[Template does not exist: LARKDB/nosuch.htm]"},
      {"$LARKDB.query.nosuch.OTHERDIR", "E1=[Template does not exist: tmpl2/nosuch.htm]"},
      {"$LARKDB.query.~3Cb~3Ex.CITIES", "E1=[Template does not exist: LARKDB/&lt;b&gt;x.htm]"},
      {"$LARKDB.query.~2E~2E~2Fsecret.CITIES", "E1=[Template does not exist: LARKDB/../secret.htm]"},
      {"$LARKDB.query.\"../secret\".CITIES", "E1=[Template does not exist: LARKDB/../secret.htm]"},
      {"$LARKDB.query.list.~3Cb~3E", "E1=[Error finding view &lt;B&gt;.] E2=[Record not found.]"},
      {"$LARKDB.query.list.NOSUCH", "E1=[Error finding view NOSUCH.]"},
      {"$LARKDB.query.list.NOLINKS", "E1=[Error finding tables for view NOLINKS]"},
      {"$LARKDB.query.list.GUEST_ADD", "E1=[View type does not match command for view GUEST_ADD]"},
      {"$LARKDB.!query.nosuch.CITIES", "E1=[Template does not exist: LARKDB/nosuch.htm]"},
  };
  // A template at the root, one level above LarkDB. If a template name climbing out with ../ were
  // run, the page would print SECRET RAN.
  lark::test::WriteFile(Root() + "/secret.htm", "SECRET RAN");
  for (const Case& c : cases) {
    // Each failure still answers 1, since the error page is itself a template run. Its text starts
    // with DEBUG and names the failure in E1 (and E2), with any markup from the url escaped.
    EXPECT_EQ(Run(c.url), 1) << c.url;
    EXPECT_EQ(output_.substr(0, 6), "DEBUG ") << c.url << ": " << output_;
    EXPECT_TRUE(Has(c.shows)) << c.url << ": " << output_;
    EXPECT_FALSE(Has("<b>") || Has("<B>") || Has("SECRET")) << c.url << ": " << output_;
  }
}

TEST_F(Pages, AFailedFilterStillRunsTheTemplate) {
  // The filter's error lands in e1, while the view's template still runs as usual.
  EXPECT_EQ(Run("$LARKDB.query.list.BADFILTER"), 1);
  EXPECT_EQ(output_, "LIST view=[BADFILTER] p0=[BADFILTER] p1=[] e1=[Error activating filter NAME = 'x]\n");
  // The argument decodes to <b>' && X, a text holding a tag, a quote and an operator.
  EXPECT_EQ(Run("$LARKDB.query.list.CITYNAME.~3Cb~3E' ~26~26 X"), 1);
  EXPECT_TRUE(Has("p1=[<b>' && X]")) << "$PARAM prints request text as it came: " << output_;
}

TEST_F(Pages, RefusedAndMissing) {
  // NORULE has no access rule, so it is refused with 401 instead of showing the error page.
  EXPECT_EQ(Run("$LARKDB.query.list.NORULE"), 401);
  EXPECT_EQ(Run("$LARKDB.query"), 404);
  EXPECT_EQ(Run("$LARKDB.delete.a.b"), 404);
  // Add and edit need a posted form; without one the error page runs and the answer is 1.
  for (const char* url : {"$LARKDB.add.list.CITIES", "$LARKDB.edit.list.CITIES"}) {
    EXPECT_EQ(Run(url), 1) << url;
    EXPECT_TRUE(Has("E1=[A form is required for this command.]")) << url << ": " << output_;
  }
  EXPECT_EQ(Run("/nothing"), 404);
  // With LarkDB/debug.htm gone there is no error page, so a missing view answers 404 instead of 1.
  ASSERT_EQ(std::remove((Root() + "/LarkDB/debug.htm").c_str()), 0);
  EXPECT_EQ(Run("$LARKDB.query.list.NOSUCH"), 404) << "no error page";
}

TEST_F(Pages, TemplatePathsAreFoundWithoutCaseAndNeverCut) {
  lark::test::MakeDirs(Root() + "/mixed");
  WriteTemplate("mixed/Page.HTM", "MIXED\n");
  // Folder and name are matched on disk without regard to case, so MIXED and page find
  // mixed/Page.HTM. The built path keeps the text as given, with the backslash turned into a slash
  // and .htm added.
  EXPECT_EQ(LocateTemplate("MIXED", "page").onDisk, Root() + "/mixed/Page.HTM");
  EXPECT_EQ(LocateTemplate("MIXED\\", "PAGE").built, "MIXED/PAGE.htm");
  EXPECT_NE(LocateTemplate(Root() + "/MIXED", "page").onDisk, "") << "an absolute folder";
  EXPECT_EQ(LocateTemplate("mixed", "Page.HTM").onDisk, "") << "not a plain name";
  // A folder with a drive letter finds nothing and logs one line, in which its backslashes show as
  // slashes.
  EXPECT_EQ(LocateTemplate("D:\\LARK\\TEMPLATES", "list").onDisk, "");
  ASSERT_EQ(g_pageLog.size(), 1u);
  EXPECT_NE(g_pageLog[0].find("D:/LARK/TEMPLATES"), std::string::npos) << g_pageLog[0];

  // 79 characters of name keep their ".htm".
  WriteTemplate("LarkDB/" + std::string(79, 'n') + ".htm", "LONG NAME\n");
  // The name asked for is 79 n plus tail, 83 letters. It is cut to 79 before .htm is added, so the
  // template with the 79-letter name runs.
  EXPECT_EQ(Run("$LARKDB.query." + std::string(79, 'n') + "tail.CITIES"), 1);
  EXPECT_EQ(output_, "LONG NAME\n");

  // A path over the template record's 127 characters is refused, not cut.
  const std::string deep = "LarkDB/" + std::string(120, 'd');
  // LarkDB/ plus 120 letters is 127 characters, and adding /list.htm makes the path 136, over the
  // limit.
  lark::test::MakeDirs(Root() + "/" + deep);
  WriteTemplate(deep + "/list.htm", "TOO DEEP\n");
  // Adds a view DEEP whose template folder is the deep path, linked as cursor C to CITIES in
  // LarkData. Its rule is not enforced, so the query is allowed.
  Insert("ldviews", {dbe::Value::Text("DEEP"), dbe::Value::Text("Q"), {}, {}, dbe::Value::Text(deep), dbe::Value::Text("C")},
         Root() + "/LarkDB");
  Insert("ldlinks", {dbe::Value::Text("DEEP"), dbe::Value::Text("C"), dbe::Value::Text("CITIES"), dbe::Value::Text("LarkData")},
         Root() + "/LarkDB");
  AddRule({"LARKDB", "DEEP", "QUERY"}, false);
  // Cleared so that the one expected line is the refusal, not lines from setup.
  g_pageLog.clear();
  EXPECT_EQ(Run("$LARKDB.query.list.DEEP"), 1);
  // The error shows the whole path, uncut.
  EXPECT_TRUE(Has("E1=[Template does not exist: " + deep + "/list.htm]")) << output_;
  ASSERT_EQ(g_pageLog.size(), 1u);
  EXPECT_NE(g_pageLog[0].find("template path refused"), std::string::npos) << g_pageLog[0];
}

TEST_F(Pages, TheMemoryPageAndTheReread) {
  EXPECT_EQ(Run("$LARKDB.query.list.CITIES"), 1);
  // Cleared before each command so the check after it shows that the command itself set
  // NoTemplate.
  sd_.NoTemplate = 0;
  EXPECT_EQ(Run("$LARKDB.memory"), 200);
  EXPECT_TRUE(std::regex_match(output_, std::regex("^[0-9]+  Sessions=[0-9]+  InUse=[0-9]+  Databases=[0-9]+  "
                                                   "Cursors=[0-9]+  Errors=[0-9]+$")))
      << output_;
  EXPECT_NE(output_.find("InUse=1 "), std::string::npos) << "the test's own slot: " << output_;
  EXPECT_EQ(sd_.NoTemplate, 1);

  // Old text in the output file, so the check below can see that the reread empties it.
  lark::test::WriteFile(outPath_, "an earlier page");
  sd_.NoTemplate = 0;
  std::string path = outPath_;
  // RunCommand is given a writable buffer of the full LARK_PATH_BUF size; resize pads the path
  // with NULs up to that size.
  path.resize(LARK_PATH_BUF);
  EXPECT_EQ(RunCommand(&sd_, -1, "$LARKDB.reread", path.data()), 200);
  EXPECT_EQ(lark::test::ReadFile(outPath_), "") << "the output file is emptied";
  EXPECT_EQ(sd_.NoTemplate, 1);
  EXPECT_EQ(Run("$LARKDB.memory"), 200);
  // An output path in a folder that does not exist makes the memory page answer 404.
  std::string bad = Root() + "/no/such/folder/out.htm";
  bad.resize(LARK_PATH_BUF);
  EXPECT_EQ(RunCommand(&sd_, -1, "$LARKDB.memory", bad.data()), 404);
}

}  // namespace
}  // namespace lark::larkdb::test
