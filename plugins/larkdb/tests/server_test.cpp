// The database pages through the real server on the demo site that
// ./run.sh installs (scripts/install-demo.sh): the error page, refusals,
// the memory page, the re-read on a single connection slot, the shutdown
// and the plug-in loaded afresh, the data folder never served, sessions and
// cursors that stay where they stood over many pages; and the installer and
// the table loader on the plug-in's tables.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "dbe/dbe.h"
#include "demo_instance.h"
#include "lark_process.h"
#include "platform/ini_file.h"

namespace lark::test {
namespace {

const std::regex kMemoryLine(
    "^([0-9]+)  Sessions=([0-9]+)  InUse=([0-9]+)  Databases=([0-9]+)  Cursors=([0-9]+)  Errors=([0-9]+)$");

// Rows added to a table of the instance through the engine, as an
// operator's tool would.
void AddRows(const std::string& folder, const std::string& table, const std::vector<std::vector<std::string>>& rows) {
  TempDir scratch;
  dbe::InitParams params;
  params.aliasFile = scratch / "aliases.conf";
  ASSERT_EQ(dbe::Init(&params), dbe::kOk);
  dbe::Database* db = nullptr;
  ASSERT_EQ(dbe::OpenDatabase(folder, &db), dbe::kOk);
  dbe::Cursor* c = nullptr;
  ASSERT_EQ(dbe::OpenTable(db, table, false, false, &c), dbe::kOk);
  for (const auto& row : rows) {
    dbe::Record r;
    ASSERT_EQ(dbe::InitRecord(c, &r), dbe::kOk);
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (row[i].empty()) continue;
      ASSERT_EQ(dbe::PutField(c, r, static_cast<std::uint16_t>(i + 1), dbe::Value::Text(row[i])), dbe::kOk);
    }
    ASSERT_EQ(dbe::InsertRecord(c, r, dbe::LockReq::None), dbe::kOk);
  }
  dbe::CloseCursor(c);
  dbe::CloseDatabase(db);
  dbe::Exit();
}

std::string Shell(const std::string& command) {
  TempDir scratch;
  const int st = std::system((command + " >" + (scratch / "out") + " 2>&1").c_str());
  const std::string out = ReadFile(scratch / "out");
  return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? out : "failed: " + out;
}

class DemoDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InstallDemoSite(lark_.dir.path(), lark_.port), "");
    password_ = DemoPassword(lark_.dir.path());
    // A view nobody gave a rule.
    AddRows(lark_.dir / "LarkDB", "ldviews", {{"NORULE", "Q", "", "", "", "C"}});
    AddRows(lark_.dir / "LarkDB", "ldlinks", {{"NORULE", "C", "CITIES", "LarkData"}});
  }
  std::string Get(const std::string& path, bool demo = false) {
    std::string request = "GET " + path + " HTTP/1.0\r\n";
    if (demo) request += "Authorization: Basic " + Base64("DEMO:" + password_) + "\r\n";
    return Exchange(lark_.port, request + "\r\n");
  }
  // The memory page's figures by name.
  std::map<std::string, long> Memory() {
    const std::string body = Body(Get("/$LARKDB.memory"));
    std::smatch m;
    if (!std::regex_match(body, m, kMemoryLine)) {
      ADD_FAILURE() << body;
      return {};
    }
    return {{"InUse", std::stol(m[3])}, {"Cursors", std::stol(m[5])}, {"Sessions", std::stol(m[2])}};
  }
  // The sessions in use, asked again (a bounded number of times) while the
  // count is above `settled`: a one-off thread gives its session back just
  // after its page is answered, and the memory page itself may run on one.
  long InUseDownTo(long settled) {
    long least = Memory().at("InUse");
    for (int ask = 0; ask < 50 && least > settled; ++ask) least = std::min(least, Memory().at("InUse"));
    return least;
  }

  LarkProcess lark_;
  std::string password_;
};

TEST_F(DemoDatabase, TheErrorPageAndTheRefusals) {
  WriteFile(lark_.dir / "secret.htm", "SECRET PROBE <$VIEW>");
  // A "not found" stays one here (the demo sends its default page instead).
  platform::IniFile(lark_.dir / "HTTPSERV.INI").WriteString("Directories", "UseDefaultDoc", "0");
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::string missing = "Template does not exist: LARKDB/nosuch.htm";
  for (const char* path : {"/$LARKDB.query.nosuch.CITIES", "/$LARKDB.QUERYX.nosuch.cities"}) {
    const std::string page = Get(path);
    EXPECT_EQ(StatusLine(page), "HTTP/1.0 200 OK") << path;
    EXPECT_NE(page.find(missing), std::string::npos) << path << page;
    EXPECT_NE(page.find("The page could not be made"), std::string::npos) << page;
  }
  const std::string traversal = Get("/$LARKDB.query.~2E~2E~2Fsecret.CITIES");
  EXPECT_NE(traversal.find("Template does not exist: LARKDB/../secret.htm"), std::string::npos) << traversal;
  const std::string quoted = Get("/$LARKDB.query.%22..%2Fsecret%22.CITIES");
  EXPECT_TRUE(StatusLine(quoted) == "HTTP/1.0 404 Not Found" ||
              quoted.find("Template does not exist: LARKDB/../secret.htm") != std::string::npos)
      << quoted;
  for (const std::string& page : {traversal, quoted}) EXPECT_EQ(page.find("SECRET"), std::string::npos) << page;

  const std::string noView = Get("/$LARKDB.query.list.NOSUCH");
  EXPECT_NE(noView.find("Error finding view NOSUCH."), std::string::npos) << noView;
  EXPECT_EQ(StatusLine(Get("/$LARKDB.query.list.NORULE")), "HTTP/1.0 401 Unauthorized");
  for (const char* path : {"/$LARKDB.delete.a.b", "/$LARKDB.query"}) {
    EXPECT_EQ(StatusLine(Get(path)), "HTTP/1.0 404 Not Found") << path;
  }
  const std::string add = Get("/$LARKDB.add.list.CITIES");
  EXPECT_EQ(StatusLine(add), "HTTP/1.0 200 OK");
  EXPECT_NE(add.find("A form is required for this command."), std::string::npos) << add;
  const std::string data = Get("/database/tables.sqlite");
  EXPECT_EQ(StatusLine(data), "HTTP/1.0 401 Unauthorized");
  EXPECT_EQ(data.find("SQLite format"), std::string::npos);

  const std::string memory = Get("/$LARKDB.memory");
  EXPECT_EQ(StatusLine(memory), "HTTP/1.0 200 OK");
  EXPECT_TRUE(std::regex_match(Body(memory), kMemoryLine)) << memory;
  EXPECT_EQ(lark_.Stop(), 0);
}

// The names the demo's list page shows, in its order.
std::vector<std::string> ListedCities(const std::string& page) {
  static const std::regex kRow("CITYNAME\\.[^\"]*\">([^<]*)</a>");
  std::vector<std::string> names;
  for (std::sregex_iterator it(page.begin(), page.end(), kRow), end; it != end; ++it) names.push_back((*it)[1]);
  return names;
}

TEST_F(DemoDatabase, TheDemosPagesOfRecords) {
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::string all = Get("/$LARKDB.query.list.CITIES");
  EXPECT_EQ(StatusLine(all), "HTTP/1.0 200 OK");
  const std::vector<std::string> names = ListedCities(all);
  ASSERT_EQ(names.size(), 31u) << all;
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << all;
  EXPECT_EQ(names.front(), "Alexandria");
  EXPECT_NE(all.find("CITYNAME.L~27Aquila\">L'Aquila</a>"), std::string::npos) << all;
  EXPECT_EQ(Body(Get("/$LARKDB.QUERYX.list.cities")), Body(all));
  const std::vector<std::string> fromRome = ListedCities(Get("/$LARKDB.query.list.CITIES.Rome"));
  ASSERT_FALSE(fromRome.empty());
  EXPECT_EQ(fromRome.front(), "Rome");
  EXPECT_EQ(fromRome, std::vector<std::string>(std::find(names.begin(), names.end(), "Rome"), names.end()));
  EXPECT_EQ(ListedCities(Get("/$LARKDB.query.list.BIGCITIES.3000000")),
            (std::vector<std::string>{"Alexandria", "Berlin", "Cairo", "London", "Madrid", "New York",
                                      "Rio de Janeiro", "São Paulo", "Tokyo"}));

  const std::string city = Get("/$LARKDB.query.city.CITYNAME.L~27Aquila");
  EXPECT_NE(city.find("<h1>L'Aquila</h1>"), std::string::npos) << city;
  EXPECT_NE(city.find("<td id=\"pop\">69439</td>"), std::string::npos) << city;
  const std::string injected = Get("/$LARKDB.query.city.CITYNAME.x~27~20~7C~7C~20NAME~20~21~3D~20~27");
  EXPECT_NE(injected.find("No such city"), std::string::npos) << injected;
  EXPECT_EQ(injected.find("id=\"pop\""), std::string::npos) << injected;

  const std::string country = Get("/$LARKDB.query.country.COUNTRY.FR");
  EXPECT_NE(country.find("<h1>France</h1>"), std::string::npos) << country;
  EXPECT_EQ(ListedCities(country), (std::vector<std::string>{"Lyon", "Marseille", "Paris", "Toulouse"}));

  const auto post = [&](const std::string& body) {
    return Exchange(lark_.port, "POST /$LARKDB.query.continent.CONTINENT HTTP/1.0\r\nContent-Type: "
                                "application/x-www-form-urlencoded\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  const std::string asia = post("CONTINENT=Asia");
  EXPECT_EQ(StatusLine(asia), "HTTP/1.0 200 OK") << asia;
  EXPECT_NE(asia.find("<h1>Asia</h1>"), std::string::npos) << asia;
  EXPECT_NE(asia.find(">Japan</a>"), std::string::npos) << asia;
  EXPECT_EQ(asia.find(">France</a>"), std::string::npos) << asia;
  const std::string tag = post("CONTINENT=%3Cb%3E");
  EXPECT_NE(tag.find("No country"), std::string::npos) << tag;
  EXPECT_EQ(tag.find("<b>"), std::string::npos) << tag;
  const std::string byGet = Get("/$LARKDB.query.continent.CONTINENT");
  EXPECT_NE(byGet.find("No country"), std::string::npos) << byGet;

  const std::string home = Get("/");
  // The five of $RUN, then the home page's own link to one city.
  EXPECT_EQ(ListedCities(home), (std::vector<std::string>{"Alexandria", "Barcelona", "Berlin", "Brasília", "Cairo",
                                                          "One city: L'Aquila"}))
      << home;
  EXPECT_EQ(home.find("TESTPAGE"), std::string::npos) << home;
  EXPECT_NE(home.find("href=\"/$LARKDB.!query.stats.STATS.CACHED\""), std::string::npos) << home;
  EXPECT_EQ(lark_.Stop(), 0);
}

// The href of the link with the id given ("" when the page has none).
std::string LinkTarget(const std::string& page, const std::string& id) {
  const std::regex link("id=\"" + id + "\" href=\"([^\"]*)\"");
  std::smatch m;
  return std::regex_search(page, m, link) ? std::string(m[1]) : std::string();
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(DemoDatabase, PagesGroupsReportsCountersFiltersAndNotes) {
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  // Forward by the next-page links, each city once, then back.
  const std::string base = "/$LARKDB.query.page.CITIES.";
  std::vector<std::string> seen;
  std::vector<std::string> starts;
  std::string path = "/$LARKDB.query.page.CITIES";
  std::string page;
  for (int i = 0; i < 10 && !path.empty(); ++i) {
    page = Get(path);
    EXPECT_NE(page.find("<span id=\"count\">31</span>"), std::string::npos) << page;
    const std::vector<std::string> names = ListedCities(page);
    ASSERT_FALSE(names.empty()) << page;
    starts.push_back(names.front());
    seen.insert(seen.end(), names.begin(), names.end());
    const std::string next = LinkTarget(page, "next");
    path = next == base ? "" : next;
  }
  EXPECT_EQ(seen.size(), 31u);
  std::vector<std::string> sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << "no city twice";
  EXPECT_EQ(starts.size(), 4u);
  std::vector<std::string> back;
  for (int i = 0; i < 10; ++i) {
    const std::string prev = LinkTarget(page, "prev");
    if (prev == base) break;
    page = Get(prev);
    back.push_back(ListedCities(page).front());
  }
  EXPECT_EQ(back, (std::vector<std::string>(starts.rbegin() + 1, starts.rend())));

  const std::string groups = Get("/$LARKDB.query.groups.CITIES");
  EXPECT_NE(groups.find("<tr><td>FR</td><td>4</td></tr>"), std::string::npos) << groups;
  EXPECT_NE(groups.find("<tr><td>IS</td><td>2</td></tr>"), std::string::npos) << groups;
  EXPECT_EQ(CountOf(groups, "<tr><td>"), 10) << groups;

  const std::string report = Get("/$LARKDB.query.report.REPORT.5000000");
  EXPECT_NE(report.find("<tr><td>Europe</td><td>"), std::string::npos) << report;
  EXPECT_EQ(CountOf(report, "class=\"city\""), 7) << report;
  EXPECT_NE(report.find("<td class=\"city\">Tokyo</td>"), std::string::npos) << report;
  const std::string injected = Get("/$LARKDB.query.report.REPORT.x~27~20OR~20~271~27~3D~271");
  EXPECT_EQ(CountOf(injected, "class=\"city\""), 0) << injected;
  EXPECT_EQ(injected.find("SQL Error"), std::string::npos) << injected;

  const auto hits = [&] {
    const std::string counter = Get("/$LARKDB.query.counter.COUNTER.DEMO");
    std::smatch m;
    static const std::regex kHits("<span id=\"hits\">([0-9]+)</span>");
    if (!std::regex_search(counter, m, kHits)) {
      ADD_FAILURE() << counter;
      return -1;
    }
    return std::stoi(m[1]);
  };
  const int first = hits();
  EXPECT_EQ(hits(), first + 1);
  EXPECT_EQ(hits(), first + 2);

  // The cached counter: made once, then three times from the page cache.
  std::vector<int> cached;
  for (int i = 0; i < 5; ++i) {
    const std::string page = Get("/$LARKDB.!query.stats.STATS.CACHED");
    std::smatch m;
    static const std::regex kMade("<span id=\"hits\">([0-9]+)</span>");
    cached.push_back(std::regex_search(page, m, kMade) ? std::stoi(m[1]) : -1);
    if (cached.back() < 0) ADD_FAILURE() << page;
  }
  EXPECT_EQ(cached, (std::vector<int>{cached[0], cached[0], cached[0], cached[0], cached[0] + 1}));

  const std::string capitals = Get("/$LARKDB.query.capitals.CITIES");
  EXPECT_EQ(CountOf(capitals, "class=\"city\""), 10) << capitals;
  EXPECT_NE(capitals.find("Filter: CAPITAL = TRUE"), std::string::npos) << capitals;

  const std::string paris = Get("/$LARKDB.query.city.CITYNAME.Paris");
  EXPECT_NE(paris.find("<table  border=1><CAPTION>Largest districts</CAPTION>"), std::string::npos) << paris;
  EXPECT_NE(paris.find("<tr><th align=left>District       </th><th align=right>Inhabitants</th></tr>"),
            std::string::npos)
      << paris;
  EXPECT_NE(paris.find("<p>"), std::string::npos) << paris;
  const std::string isafjordur = Get("/$LARKDB.query.city.CITYNAME.~c3~8dsafj~c3~b6r~c3~b0ur");
  EXPECT_NE(isafjordur.find("\xC3\x8Dsafj\xC3\xB6r\xC3\xB0ur lies on a spit"), std::string::npos) << isafjordur;
  EXPECT_EQ(lark_.Stop(), 0);
}

// Template authors never nest a value tag inside $SETFILTER or $SQL: its
// value would become filter or SQL text.
TEST_F(DemoDatabase, NoTemplateNestsAValueTagInAFilterOrAStatement) {
  static const std::regex kNested("<\\$(SETFILTER|SQL)\\b[^>]*<\\$", std::regex::icase);
  int templates = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(lark_.dir / "LarkDB")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".htm") continue;
    ++templates;
    EXPECT_FALSE(std::regex_search(ReadFile(entry.path().string()), kNested)) << entry.path();
  }
  EXPECT_GE(templates, 11);
}

// 64 pages at once, 20 rounds, from eight loopback addresses (8 clients
// each, well under half the slots): every reply is a page, and the workers'
// sessions and the cursors stay where they stood. The listen queue holds
// the burst of 64 connects: with the default of 5 the kernel drops the
// others' handshakes, and each waits for a retransmission (a second, then
// more), at times past the client's 10 s.
TEST_F(DemoDatabase, SixtyFourPagesAtOnce) {
  platform::IniFile settings(lark_.dir / "HTTPSERV.INI");
  settings.WriteString("Network", "MaxSockets", "100");
  settings.WriteString("Network", "Backlog", "64");
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const auto run = [&] {
    std::atomic<int> bad{0};
    for (int round = 0; round < 20; ++round) {
      std::vector<std::thread> clients;
      for (int i = 0; i < 64; ++i) {
        clients.emplace_back([&, i] {
          const std::string source = "127.0.0." + std::to_string(2 + i % 8);
          const std::string reply =
              ExchangeFrom(source, lark_.port, "GET /$LARKDB.query.list.CITIES HTTP/1.0\r\n\r\n");
          if (StatusLine(reply) != "HTTP/1.0 200 OK" || reply.find("</table>") == std::string::npos) ++bad;
        });
      }
      for (std::thread& t : clients) t.join();
    }
    return bad.load();
  };
  // The plug-in loads with the first request and its workers then take
  // their sessions.
  ASSERT_EQ(StatusLine(Get("/$LARKDB.query.list.CITIES")), "HTTP/1.0 200 OK");
  auto before = Memory();
  for (int i = 0; i < 50 && before.at("InUse") < 16; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    before = Memory();
  }
  const long inUse = InUseDownTo(16);
  EXPECT_EQ(run(), 0);
  const auto first = Memory();
  EXPECT_EQ(InUseDownTo(inUse), inUse);
  EXPECT_EQ(run(), 0);
  const auto second = Memory();
  EXPECT_EQ(InUseDownTo(inUse), inUse);
  // Sessions stay within the one-off threads' limit, the resident workers
  // and the cache sweeper (which takes its own when it first runs, so a
  // round may end with one more); cursors grow only with sessions.
  constexpr long kSessionBound = 25 + 16 + 1;
  EXPECT_LE(second.at("Sessions"), kSessionBound);
  const long perSession = (first.at("Cursors") + first.at("Sessions") - 1) / std::max(1L, first.at("Sessions"));
  EXPECT_LE(second.at("Cursors") - first.at("Cursors"),
            std::max(0L, second.at("Sessions") - first.at("Sessions")) * perSession);
  EXPECT_EQ(lark_.Stop(), 0);
}

// The rule for the shared template folder: a template in LarkDB/ itself
// only reads.
TEST_F(DemoDatabase, TheSharedTemplateFolderHoldsNoWritingTemplate) {
  static const std::regex kWriting("<\\$(HITCOUNT|INSERTREC|MODIFYREC|DELETEREC)\\b", std::regex::icase);
  static const std::regex kSql("<\\$SQL\\s+\\S+\\s+([A-Za-z]+)", std::regex::icase);
  int templates = 0;
  for (const auto& entry : std::filesystem::directory_iterator(lark_.dir / "LarkDB")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".htm") continue;
    ++templates;
    const std::string text = ReadFile(entry.path().string());
    EXPECT_FALSE(std::regex_search(text, kWriting)) << entry.path();
    for (std::sregex_iterator it(text.begin(), text.end(), kSql), end; it != end; ++it) {
      std::string verb = (*it)[1];
      for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(verb, "SELECT") << entry.path();
    }
  }
  EXPECT_GE(templates, 6);
}

TEST_F(DemoDatabase, TheRereadOnTheOnlySlotSendsAnEmptyPage) {
  platform::IniFile(lark_.dir / "HTTPSERV.INI").WriteString("Network", "MaxSockets", "1");
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::string page = Get("/$LARKDB.query.nosuch.CITIES");
  ASSERT_NE(page.find("Template does not exist"), std::string::npos) << page;
  const std::string reread = Get("/$LARKDB.reread");
  EXPECT_EQ(StatusLine(reread), "HTTP/1.0 200 OK");
  EXPECT_EQ(Body(reread), "");
  EXPECT_EQ(lark_.Stop(), 0);
}

TEST_F(DemoDatabase, TheShutdownNeedsTheDemoLoginAndTheNextRequestLoadsThePluginAgain) {
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  EXPECT_EQ(StatusLine(Get("/$LARKDB.memory")), "HTTP/1.0 200 OK");
  EXPECT_EQ(StatusLine(Get("/$LARKDB.shutdown")), "HTTP/1.0 401 Unauthorized");
  const std::string done = Get("/$LARKDB.shutdown", true);
  EXPECT_EQ(StatusLine(done), "HTTP/1.0 200 OK");
  EXPECT_EQ(Body(done), "<h1>Shutdown Complete</h1>\n");
  const std::string memory = Get("/$LARKDB.memory", true);
  EXPECT_EQ(StatusLine(memory), "HTTP/1.0 200 OK");
  EXPECT_TRUE(std::regex_match(Body(memory), kMemoryLine)) << memory;
  EXPECT_EQ(lark_.Stop(), 0);
}

TEST_F(DemoDatabase, ManyPagesLeaveSessionsAndCursorsWhereTheyStood) {
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::vector<std::pair<std::string, std::string>> mix = {
      {"/$LARKDB.query.debug.CITIES", "HTTP/1.0 200 OK"},
      {"/$LARKDB.query.debug.CITYNAME.Paris", "HTTP/1.0 200 OK"},
      {"/$LARKDB.query.debug.BIGCITIES.1000000", "HTTP/1.0 200 OK"},
      {"/$LARKDB.query.debug.COUNTRY.FR", "HTTP/1.0 200 OK"},
      {"/$LARKDB.query.debug.CONTINENT", "HTTP/1.0 200 OK"},
      {"/$LARKDB.query.nosuch.CITIES", "HTTP/1.0 200 OK"},
      {"/$LARKDB.query.debug.NORULE", "HTTP/1.0 401 Unauthorized"},
      {"/$LARKDB.query.debug.BIGCITIES.many", "HTTP/1.0 200 OK"},
  };
  for (const auto& [path, status] : mix) ASSERT_EQ(StatusLine(Get(path)), status) << path;
  EXPECT_NE(Get("/$LARKDB.query.debug.BIGCITIES.many").find("Error activating filter POP >= many"),
            std::string::npos);
  const auto warm = Memory();
  // The 16 workers' sessions, and one more when the memory page ran on a
  // one-off thread.
  EXPECT_GE(warm.at("InUse"), 16);
  EXPECT_LE(warm.at("InUse"), 17);
  for (int round = 0; round < 25; ++round) {
    for (const auto& [path, status] : mix) ASSERT_EQ(StatusLine(Get(path)), status) << path;
  }
  // A one-off thread gives its session back just after its page is
  // answered, so a count taken at once may still hold it: ask again (a
  // bounded number of times) until it is down to the warm count.
  auto after = Memory();
  for (int ask = 0; ask < 50 && after.at("InUse") > warm.at("InUse"); ++ask) after = Memory();
  EXPECT_EQ(after.at("InUse"), warm.at("InUse"));
  EXPECT_EQ(after.at("Cursors"), warm.at("Cursors"));
  EXPECT_EQ(lark_.Stop(), 0);
}

TEST(LarkdbDemoInstaller, AnEarlierInstanceGetsTheDatabasePagesAndKeepsWhatAnOperatorChanged) {
  TempDir old;
  ASSERT_EQ(RunDemoInstaller(old.path(), 18081, std::string(LARK_SOURCE_DIR) + "/server/tests/data/landed-install-demo.sh"),
            "");
  ASSERT_EQ(RunDemoInstaller(old.path(), 18081), "");
  EXPECT_NE(ReadFile(old / "htdocs/index.html").find("<h2>Database pages</h2>"), std::string::npos);
  EXPECT_NE(ReadFile(old / "LarkDB/debug.htm").find("<$ERROR 1>"), std::string::npos);

  // The tables open in the sqlite3 shell; LDCACHE has its request key.
  EXPECT_EQ(Shell("sqlite3 " + (old / "htdocs/database/tables.sqlite") + " 'SELECT COUNT(*) FROM CITIES'"), "31\n");
  EXPECT_EQ(Shell("sqlite3 " + (old / "LarkDB/tables.sqlite") + " 'SELECT COUNT(*) FROM ldviews'"), "11\n");
  EXPECT_NE(Shell("sqlite3 " + (old / "LarkDB/tables.sqlite") + " 'PRAGMA table_info(LDCACHE)'").find("|REQKEY|"),
            std::string::npos);

  // An operator's changes: a deleted city and an edited home page stay.
  ASSERT_EQ(Shell("sqlite3 " + (old / "htdocs/database/tables.sqlite") + " \"DELETE FROM CITIES WHERE NAME = 'Paris'\""),
            "");
  WriteFile(old / "htdocs/index.html", "<html><body>The operator's home page.</body></html>\n");
  ASSERT_EQ(RunDemoInstaller(old.path(), 18081), "");
  EXPECT_EQ(Shell("sqlite3 " + (old / "htdocs/database/tables.sqlite") + " 'SELECT COUNT(*) FROM CITIES'"), "30\n");
  EXPECT_EQ(ReadFile(old / "htdocs/index.html"), "<html><body>The operator's home page.</body></html>\n");
}

TEST(LarkdbTableLoader, ASecondRunOnThePluginsTablesChangesNothing) {
  TempDir folder;
  const std::string load = std::string(LARK_BIN_DIR) + "/dbload " + (folder / "LarkDB") + " " + LARK_SOURCE_DIR +
                           "/plugins/larkdb/tables/larkdb.txt";
  EXPECT_EQ(Shell(load), "created ldviews, ldlinks, LDCACHE in " + (folder / "LarkDB") + "\n");
  const auto before = std::filesystem::last_write_time(folder / "LarkDB/tables.sqlite");
  const std::string schema = Shell("sqlite3 " + (folder / "LarkDB/tables.sqlite") + " .schema");
  EXPECT_EQ(Shell(load), "kept ldviews, ldlinks, LDCACHE, which " + (folder / "LarkDB") + " has already\n");
  EXPECT_EQ(std::filesystem::last_write_time(folder / "LarkDB/tables.sqlite"), before);
  EXPECT_EQ(Shell("sqlite3 " + (folder / "LarkDB/tables.sqlite") + " .schema"), schema);
}

}  // namespace
}  // namespace lark::test
