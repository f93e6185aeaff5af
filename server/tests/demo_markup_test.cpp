// The demo site's rule for what visitors send: no page shows request text
// or text a visitor stored as markup. Every page that takes a request
// component, a query part or a posted value, or shows what visitors
// stored (guestbook entries, messages, profile fields), is fed a script
// tag and a quote that would open an attribute in each of its inputs; the
// answer holds neither as it was sent. And lark started on the instance
// without KZDRIVES serves the board through the instance's own drive map.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo_instance.h"
#include "http_client.h"
#include "lark_process.h"

namespace lark::test {
namespace {

// What a visitor sends: a script tag, and a quote followed by an attribute.
constexpr std::string_view kScript = "<script>alert(1)";
constexpr std::string_view kAttribute = "\"data-leak=\"1";
// The same as a form value, and as a path component of a plug-in: "~"
// escapes for the database pages, percent escapes for the others (a path
// holds no blank and no "." of its own).
constexpr std::string_view kForm = "%3Cscript%3Ealert(1)%22data-leak%3D%221";
constexpr std::string_view kComponent = "%3Cscript%3Ealert(1)%22data-leak=%221";
constexpr std::string_view kDbComponent = "~3Cscript~3Ealert(1)~22data-leak~3D~221";

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct Visitor {
  std::string source;
  std::string auth;
};

class DemoMarkup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InstallDemoSite(lark_.dir.path(), lark_.port), "");
    ::unsetenv("KZDRIVES");
    demo_ = {"127.0.0.2", Base64("DEMO:" + DemoPassword(lark_.dir.path()))};
    const std::string passwords = ReadFile(lark_.dir / "Data/board-passwords.txt");
    const std::size_t at = passwords.find("alice ");
    ASSERT_NE(at, std::string::npos);
    alice_ = {"127.0.0.3", Base64("alice:" + passwords.substr(at + 6, passwords.find('\n', at) - at - 6))};
    leak_ = {"127.0.0.4", Base64("leak:leak-word")};
  }

  std::string Send(const Visitor& v, const std::string& method, const std::string& path, const std::string& body = {}) {
    std::string request = method + " " + path + " HTTP/1.0\r\n";
    if (!v.auth.empty()) request += "Authorization: Basic " + v.auth + "\r\n";
    if (method == "POST")
      request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\n";
    return ExchangeFrom(v.source, lark_.port, request + "\r\n" + body);
  }

  LarkProcess lark_;
  const Visitor anonymous_{"127.0.0.1", ""};
  Visitor demo_, alice_, leak_;
};

TEST_F(DemoMarkup, NoPageShowsRequestOrVisitorTextAsMarkup) {
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::string form(kForm), component(kComponent), db(kDbComponent);

  // Visitors store the text: a registered user's nick and city, DEMO's own
  // nick, a guestbook entry and a message on the board.
  ASSERT_EQ(StatusLine(Send(anonymous_, "POST", "/$PROFILE.new",
                            "LOGINNAME=leak&PASSHASH=leak-word&VERIFY=leak-word&NICK=" + form + "&CITY=" + form)),
            "HTTP/1.0 200 OK");
  ASSERT_EQ(StatusLine(Send(demo_, "POST", "/$PROFILE.post", "NICK=" + form)), "HTTP/1.0 200 OK");
  const std::string message = Send(alice_, "POST", "/$FORUMS.post.0.read",
                                   "CONF=GENERAL&TO=" + form + "&SUBJ=" + form + "&TEXT=" + form + "&PHONE=" + form);
  ASSERT_EQ(StatusLine(message), "HTTP/1.0 200 OK") << message;
  const std::size_t num = message.find("class=\"num\">");
  ASSERT_NE(num, std::string::npos) << message;
  const std::string n = message.substr(num + 12, message.find('<', num) - num - 12);

  struct Page {
    const Visitor* who;
    std::string method, path, body;
  };
  const std::vector<Page> pages = {
      // Database pages: request components, a posted field, a query part,
      // the error page, and the guestbook's stored entries.
      {&anonymous_, "GET", "/$LARKDB.query.report.REPORT." + db, ""},
      {&anonymous_, "GET", "/$LARKDB.query.report.REPORT.5000000?" + component, ""},
      {&anonymous_, "GET", "/$LARKDB.query.list.CITIES." + db, ""},
      {&anonymous_, "GET", "/$LARKDB.query.city.CITYNAME." + db, ""},
      {&anonymous_, "GET", "/$LARKDB.query.country.COUNTRY." + db, ""},
      {&anonymous_, "GET", "/$LARKDB.query.page.CITIES." + db, ""},
      {&anonymous_, "GET", "/$LARKDB.query.list.BIGCITIES." + db, ""},
      {&anonymous_, "GET", "/$LARKDB.query.list." + db, ""},
      {&anonymous_, "GET", "/$LARKDB.query." + db + ".CITIES", ""},
      {&anonymous_, "POST", "/$LARKDB.query.continent.CONTINENT", "CONTINENT=" + form},
      {&demo_, "POST", "/$LARKDB.add.added.GUEST_ADD", "ID=300&NAME=" + form + "&MESSAGE=" + form},
      {&anonymous_, "GET", "/$LARKDB.query.guestbook.GUESTBOOK", ""},
      {&anonymous_, "GET", "/$LARKDB.query.guestbook.GUESTBOOK." + db, ""},
      {&demo_, "GET", "/$LARKDB.query.editform.GUESTBOOK.300", ""},
      {&demo_, "POST", "/$LARKDB.edit.edited.GUEST_EDIT", "LARKDB_KEY=300&NAME=" + form + "&MESSAGE=" + form},
      // The message board: the stored message on every page that shows
      // it, a posted search key, request components.
      {&anonymous_, "GET", "/$FORUMS.conf?" + component, ""},
      {&anonymous_, "GET", "/$FORUMS.read.GENERAL." + n, ""},
      {&anonymous_, "GET", "/$FORUMS.List.GENERAL.0.10?" + component, ""},
      {&anonymous_, "POST", "/$FORUMS.List.GENERAL", "KEY=" + form},
      {&anonymous_, "GET", "/$FORUMS.post.GENERAL.post." + n, ""},
      {&alice_, "GET", "/$FORUMS.read.GENERAL." + n + ".edit", ""},
      {&anonymous_, "GET", "/$FORUMS.read." + component + ".1", ""},
      // The file library: a posted search, request components.
      {&anonymous_, "POST", "/$FILELIB.search", "KEY=" + form + "&LIBRARIES=" + form},
      {&anonymous_, "GET", "/$FILELIB.dir." + component, ""},
      {&anonymous_, "GET", "/$FILELIB.files." + component, ""},
      {&anonymous_, "GET", "/$FILELIB.send.GAMES." + component, ""},
      {&anonymous_, "POST", "/$FILELIB.new", "DAYS=" + form + "&RANGE=" + form},
      // The user profiles: the stored fields on every page that shows them.
      {&leak_, "GET", "/$PROFILE.show", ""},
      {&leak_, "GET", "/$PROFILE.show.card", ""},
      {&anonymous_, "GET", "/$PROFILE.list.LIST.100", ""},
      {&anonymous_, "POST", "/$PROFILE.list", "LOGINNAME=" + form + "&RANGE=10"},
      {&leak_, "GET", "/$PROFILE.who", ""},
      // The board game's posted images, the kit pages, static pages with
      // a query part.
      {&anonymous_, "POST", "/$FLIPGAME.", "WHITE=" + form + "&BLACK=" + form + "&DEFAULT=" + form},
      {&demo_, "GET", "/members/kit.html", ""},
      {&anonymous_, "GET", "/kit.html?" + component, ""},
      {&anonymous_, "GET", "/?" + component, ""},
  };
  for (const Page& p : pages) {
    SCOPED_TRACE(p.method + " " + p.path + " " + p.body);
    const std::string answer = Send(*p.who, p.method, p.path, p.body);
    const std::string body = Body(answer);
    EXPECT_EQ(Lower(body).find(kScript), std::string::npos) << answer;
    EXPECT_EQ(body.find(kAttribute), std::string::npos) << answer;
  }
  // The stored text did reach the pages, escaped.
  EXPECT_NE(Send(anonymous_, "GET", "/$LARKDB.query.guestbook.GUESTBOOK").find("&lt;script&gt;alert(1)&quot;"),
            std::string::npos);
  EXPECT_NE(Send(anonymous_, "GET", "/$FORUMS.read.GENERAL." + n).find("&lt;script&gt;alert(1)"), std::string::npos);
  EXPECT_EQ(lark_.Stop(), 0) << lark_.Err();
}

// lark started on the instance as an operator's service would start it,
// without KZDRIVES: the drive map kept with the instance serves the board;
// KZDRIVES, when set, takes its place.
TEST_F(DemoMarkup, TheBoardIsServedWithoutTheVariableThroughTheInstancesDriveMap) {
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::string conf = Send(anonymous_, "GET", "/$FORUMS.conf");
  EXPECT_EQ(StatusLine(conf), "HTTP/1.0 200 OK") << conf;
  EXPECT_NE(conf.find("class=\"name\">GENERAL<"), std::string::npos) << conf;
  const std::string dir = Send(anonymous_, "GET", "/$FILELIB.dir");
  EXPECT_EQ(StatusLine(dir), "HTTP/1.0 200 OK") << dir;
  EXPECT_NE(dir.find("/$FILELIB.files.GAMES.*.20"), std::string::npos) << dir;
  EXPECT_EQ(lark_.Stop(), 0);
  EXPECT_EQ((lark_.Out() + lark_.Err()).find("TallowbrookInit"), std::string::npos) << lark_.Out() << lark_.Err();

  // KZDRIVES, when set, takes the place of the instance's map.
  const std::string ini = ReadFile(lark_.dir / "HTTPSERV.INI");
  const std::string board = lark_.dir / "kzbbs";
  const std::size_t at = ini.find("Drives=K=" + board + "\n");
  ASSERT_NE(at, std::string::npos) << ini;
  WriteFile(lark_.dir / "HTTPSERV.INI", ini.substr(0, at) + "Drives=K=" + (lark_.dir / "nowhere") +
                                            ini.substr(ini.find('\n', at)));
  ::setenv("KZDRIVES", ("K=" + board).c_str(), 1);
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::string again = Send(anonymous_, "GET", "/$FORUMS.conf");
  ::unsetenv("KZDRIVES");
  EXPECT_EQ(StatusLine(again), "HTTP/1.0 200 OK") << again;
  EXPECT_EQ(lark_.Stop(), 0);
}

// Without any drive map the board's start fails: one log line names the
// folder and the unmapped drive, however often the plug-ins retry.
TEST_F(DemoMarkup, AStartWithoutTheDriveMapNamesTheDriveAndTheFolderOnce) {
  const std::string ini = ReadFile(lark_.dir / "HTTPSERV.INI");
  const std::size_t at = ini.find("\nDrives=");
  ASSERT_NE(at, std::string::npos) << ini;
  WriteFile(lark_.dir / "HTTPSERV.INI", ini.substr(0, at) + ini.substr(ini.find('\n', at + 1)));
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  // The request's engine start is tried 15 times, a second apart.
  platform::UniqueFd c = Connect(lark_.port);
  ASSERT_TRUE(c);
  SendAll(c.get(), "GET /$FILELIB.dir HTTP/1.0\r\n\r\n");
  EXPECT_EQ(StatusLine(ReadAll(c.get(), 120000)), "HTTP/1.0 404 Not Found");
  EXPECT_EQ(lark_.Stop(), 0);
  const std::string log = lark_.Out() + lark_.Err();
  const std::string line = "kz: TallowbrookInit: the system folder K:\\";
  const std::size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "once, not at every try: " << log;
  const std::string text = log.substr(first, log.find('\n', first) - first);
  EXPECT_NE(text.find("drive K: is not in the drive map"), std::string::npos) << text;
}

}  // namespace
}  // namespace lark::test
