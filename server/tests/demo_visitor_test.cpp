// The demo as a visitor meets it, page by page (one table of checks): the
// members page shows a nick as text; the file library's text files read as
// text; the upload page asks for a login and names the fields it needs;
// the registration, password and profile pages speak in words (a birthday
// that is no date is refused and nothing stored); the user list leaves the
// template user out; the counter counts in words; a new instance sends the
// common file types as what they are; the multipost page names the
// conferences that take the visitor's posts. Then what takes more than one
// page: the board's list pages visit each message once, in order, with no
// Previous on the first page and no Next on the last; a message saved
// unchanged through the edit form keeps every field; a multipost filled
// as its page says makes one message per conference; the board game's
// template runs without naming a library that does not exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "demo_instance.h"
#include "http_client.h"
#include "lark_process.h"

namespace lark::test {
namespace {

// `text` with the entities a page writes read back.
std::string Unescaped(std::string text) {
  static const std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, c] : kEntities)
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + c.size()))
      text.replace(at, entity.size(), c);
  return text;
}

class DemoVisitor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InstallDemoSite(lark_.dir.path(), lark_.port), "");
    // Each visitor from an address of its own (a login binds its address).
    who_[""] = {"127.0.0.1", ""};
    who_["demo"] = {"127.0.0.2", Base64("DEMO:" + DemoPassword(lark_.dir.path()))};
    const std::string passwords = ReadFile(lark_.dir / "Data/board-passwords.txt");
    int address = 3;
    for (std::size_t at = 0; at < passwords.size();) {
      std::size_t end = passwords.find('\n', at);
      if (end == std::string::npos) end = passwords.size();
      const std::string line = passwords.substr(at, end - at);
      const std::string name = line.substr(0, line.find(' '));
      password_[name] = line.substr(line.find(' ') + 1);
      who_[name] = {"127.0.0." + std::to_string(address++), Base64(name + ":" + password_[name])};
      at = end + 1;
    }
  }

  // The whole answer (head and body) to a GET, or a POST of `form`.
  std::string Ask(const std::string& user, const std::string& path, const std::string& form = {}) {
    const auto& [source, credentials] = who_.at(user);
    std::string request = (form.empty() ? "GET " : "POST ") + path + " HTTP/1.0\r\n";
    if (!credentials.empty()) request += "Authorization: Basic " + credentials + "\r\n";
    if (!form.empty())
      request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 std::to_string(form.size()) + "\r\n";
    return ExchangeFrom(source, lark_.port, request + "\r\n" + form);
  }

  LarkProcess lark_;
  std::map<std::string, std::pair<std::string, std::string>> who_;
  std::map<std::string, std::string> password_;
};

// The value of the first element whose text starts with `open`, up to the
// next "<".
std::string TextAfter(const std::string& body, const std::string& open) {
  const std::size_t at = body.find(open);
  if (at == std::string::npos) return "<none>";
  const std::size_t from = at + open.size();
  return body.substr(from, body.find('<', from) - from);
}

// Where the first form of `body` posts to.
std::string FormAction(const std::string& body) {
  static const std::regex kAction(R"re(<form method="POST" action="([^"]+)")re");
  std::smatch m;
  return std::regex_search(body, m, kAction) ? m[1].str() : std::string("<none>");
}

// The fields a browser sends for the form of `body` as it comes: its
// inputs with their values and its textarea, form-encoded in page order.
std::string FormAsItComes(const std::string& body) {
  std::string form;
  static const std::regex kField(
      R"re(<input [^>]*name="([^"]+)"[^>]*value="([^"]*)"|<textarea name="([^"]+)"[^>]*>([^<]*)</textarea>)re");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), kField); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    const bool area = m[3].matched;
    form += (form.empty() ? "" : "&") + std::string(area ? m[3] : m[1]) + "=" +
            FormEncoded(Unescaped(area ? m[4] : m[2]));
  }
  return form;
}

TEST_F(DemoVisitor, EachPageSaysWhatItShowsInWords) {
  // A file of each common type in the document root.
  const std::map<std::string, std::string> types = {{"js", "text/javascript"},
                                                    {"svg", "image/svg+xml"},
                                                    {"json", "application/json"},
                                                    {"pdf", "application/pdf"},
                                                    {"ico", "image/vnd.microsoft.icon"},
                                                    {"woff2", "font/woff2"},
                                                    {"mp4", "video/mp4"},
                                                    {"webp", "image/webp"},
                                                    {"css", "text/css"},
                                                    {"txt", "text/plain"}};
  for (const auto& [extension, type] : types) WriteFile(lark_.dir / ("htdocs/file." + extension), "x");
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();

  struct Check {
    const char* what;
    std::string user, path, form;
    std::string status;                   // the status line's code
    std::vector<std::string> has, lacks;  // in the whole answer; not in the body
    bool text;                            // the body is plain text: printable ASCII and line ends
  };
  auto check = [](const char* what, std::string user, std::string path, std::string form, std::string status,
                  std::vector<std::string> has, std::vector<std::string> lacks = {}, bool text = false) {
    return Check{what,
                 std::move(user),
                 std::move(path),
                 std::move(form),
                 std::move(status),
                 std::move(has),
                 std::move(lacks),
                 text};
  };
  const std::vector<std::string> codes = {"PASSWORD", "MISSING", "DUPLICATE", "NOT_FOUND", "VALUE"};
  auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<Check> checks = {
      check("a nick with markup is stored", "demo", "/$PROFILE.post", "NICK=" + FormEncoded("Sky & <lark>"),
            "200", {"<td id=\"nick\">Sky &amp; &lt;lark&gt;</td>"}),
      check("the members page shows the nick as text, escaped", "demo", "/members/kit.html", "", "200",
            {"<span id=\"nick\">Sky &amp; &lt;lark&gt;"}, {"~20", "~26", "~3c"}),
      check("a birthday that is no date is refused in words", "demo", "/$PROFILE.post",
            "NICK=Other&BIRTHDAY=" + FormEncoded("2/30/1990"), "200",
            {"Nothing was stored", "A birthday is a date written month/day/year"}, codes),
      check("... and nothing of that form was stored", "demo", "/$PROFILE.show", "", "200",
            {"<td id=\"nick\">Sky &amp; &lt;lark&gt;</td>"}, {"id=\"birthday\""}),
      check("a birthday of letters is refused too", "demo", "/$PROFILE.post", "BIRTHDAY=soon", "200",
            {"A birthday is a date"}, codes),
      check("a birthday that is a date is stored", "demo", "/$PROFILE.post",
            "BIRTHDAY=" + FormEncoded("7/14/1990"), "200", {"<td id=\"birthday\">July 14th, 1990</td>"}),
      check("a registration whose passwords differ", "", "/$PROFILE.new",
            "LOGINNAME=newcomer&PASSHASH=one&VERIFY=two", "200",
            {"You are not registered: the password and the password again differ."},
            plus(codes, {"old password"})),
      check("a registration without a login name", "", "/$PROFILE.new", "LOGINNAME=&PASSHASH=one&VERIFY=one",
            "200", {"You are not registered: a registration needs a login name"},
            plus(codes, {"old password"})),
      check("a registration of a name that is taken", "", "/$PROFILE.new",
            "LOGINNAME=alice&PASSHASH=one&VERIFY=one", "200",
            {"You are not registered: that login name is taken."}, plus(codes, {"old password"})),
      check("a password change with a wrong old password", "bob", "/$PROFILE.password",
            "OLDPASSWORD=wrong&PASSHASH=new&VERIFY=new", "200",
            {"Your password was not changed: the old password is wrong"}, codes),
      check("the users' list leaves the template of new users out", "", "/$PROFILE.list.LIST.20", "", "200",
            {"<td class=\"login\">ALICE</td>", "<td class=\"login\">DEMO</td>"}, {"DEFAULT", "newbie"}),
      check("the counter's first request", "", "/$LARKDB.query.counter.COUNTER.DEMO", "", "200",
            {"<span id=\"hits\">1</span> time."}),
      check("the counter's second", "", "/$LARKDB.query.counter.COUNTER.DEMO", "", "200",
            {"<span id=\"hits\">2</span> times."}),
      check("the games' read-me", "", "/$FILELIB.send.GAMES.README.TXT", "", "200", {"THE GAMES LIBRARY"}, {},
            true),
      check("the documents' read-me", "", "/$FILELIB.send.DOCS.README.TXT", "", "200",
            {"THE DOCUMENTS LIBRARY"}, {}, true),
      check("the board's manual", "", "/$FILELIB.send.DOCS.MANUAL.TXT", "", "200", {"THE BOARD'S MANUAL"}, {},
            true),
      check("the upload page asks a visitor for a login", "", "/$FILELIB.dir.*.upload", "", "401",
            {"WWW-Authenticate: Basic"}),
      check("the upload page names the fields it needs", "alice", "/$FILELIB.dir.*.upload", "", "200",
            {"<option>UPLOADS</option>", "name=\"userfile\" required",
             "name=\"filename\" size=\"12\" maxlength=\"12\" required",
             "Needed: the file, its name and a library."},
            {"id=\"nolibrary\""}),
      check("... and says when the login may add to no library", "demo", "/$FILELIB.dir.*.upload", "", "200",
            {"Your login may add files to no library."}, {"<option>"}),
      check("the multipost page names the conferences a guest may post to", "", "/multipost.html", "", "200",
            {"<span id=\"conferences\"><span class=\"conf\">GENERAL</span> </span>"}),
      check("... and those of an administrator", "admin", "/multipost.html", "", "200",
            {"<span class=\"conf\">GENERAL</span> <span class=\"conf\">LOCAL</span>"}),
  };
  for (const auto& [extension, type] : types)
    checks.push_back(
        check("a common file type", "", "/file." + extension, "", "200", {"Content-type: " + type + "\r\n"}));

  for (const Check& c : checks) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.path);
    const std::string answer = Ask(c.user, c.path, c.form);
    EXPECT_EQ(StatusLine(answer).substr(9, 3), c.status) << answer.substr(0, 2000);
    for (const std::string& text : c.has)
      EXPECT_NE(answer.find(text), std::string::npos) << text << "\n" << answer;
    for (const std::string& text : c.lacks)
      EXPECT_EQ(Body(answer).find(text), std::string::npos) << text << "\n" << answer;
    if (c.text) {
      const std::string body = Body(answer);
      EXPECT_TRUE(!body.empty() && std::all_of(body.begin(), body.end(), [](char ch) {
        return (ch >= ' ' && ch < 0x7f) || ch == '\r' || ch == '\n';
      })) << body;
    }
  }

  // The profile's password form, sent as the page has it, confirms the
  // change (here to the same password, so the login stays).
  const std::string profile = Body(Ask("carol", "/$PROFILE.show"));
  static const std::regex kPasswordForm(R"re(<form method="POST" action="([^"]+)" id="password">)re");
  std::smatch form;
  ASSERT_TRUE(std::regex_search(profile, form, kPasswordForm)) << profile;
  const std::string same = FormEncoded(password_.at("carol"));
  const std::string changed =
      Ask("carol", form[1].str(), "OLDPASSWORD=" + same + "&PASSHASH=" + same + "&VERIFY=" + same);
  EXPECT_NE(changed.find("The password of <span id=\"login\">CAROL</span> was changed."), std::string::npos)
      << changed;
  EXPECT_EQ(lark_.Stop(), 0);
}

TEST_F(DemoVisitor, PagesThatTakeMoreThanOneRequest) {
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();

  {  // the board game's page names no library that does not exist
    ASSERT_EQ(StatusLine(Ask("", "/$FLIPGAME.")), "HTTP/1.0 200 OK");
    const std::string log = lark_.Out() + lark_.Err();
    EXPECT_EQ(log.find("not loaded"), std::string::npos) << log;
  }
  {  // GENERAL page by page from the conferences' link, as a guest reads
     // it: each message once, in order; Previous and Next where they lead
    std::vector<std::string> seen;
    std::string page = "/$FORUMS.List.GENERAL.0.10";
    for (int n = 0; n < 10 && !page.empty(); ++n) {
      SCOPED_TRACE(page);
      const std::string body = Body(Ask("", page));
      const std::vector<std::string> numbers = ClassTexts(body, "num");
      ASSERT_FALSE(numbers.empty()) << body;
      seen.insert(seen.end(), numbers.begin(), numbers.end());
      EXPECT_EQ(body.find("Previous page") == std::string::npos, n == 0) << body;
      page.clear();
      static const std::regex kNext(R"re(<a href="([^"]+)">Next page</a>)re");
      std::smatch m;
      if (std::regex_search(body, m, kNext)) page = m[1];
    }
    const std::vector<std::string> all = {"1",  "2",  "3",  "4",  "6",  "7",  "8", "9",
                                          "10", "11", "12", "13", "14", "15", "16"};
    EXPECT_EQ(seen, all);
    // The last page, whatever its start, has no Next.
    EXPECT_EQ(Body(Ask("", "/$FORUMS.List.GENERAL.16.10")).find("Next page"), std::string::npos);
  }
  {  // alice saves her message unchanged: it keeps its sender's address
    const std::string before = Body(Ask("alice", "/$FORUMS.read.GENERAL.6"));
    ASSERT_NE(before.find("(alice@example.org)"), std::string::npos) << before;
    const std::string edit = Body(Ask("alice", "/$FORUMS.read.GENERAL.6.edit"));
    const std::string saved = Ask("alice", FormAction(edit), FormAsItComes(edit));
    ASSERT_EQ(StatusLine(saved), "HTTP/1.0 200 OK") << saved;
    // What the page tells of messages new to the reader moves on with her
    // reading; the rest is the message.
    const auto message = [](std::string page) {
      const std::size_t news = page.find("<p class=\"new\">");
      return news == std::string::npos ? page : page.erase(news, page.find('\n', news) - news);
    };
    EXPECT_EQ(message(Body(Ask("alice", "/$FORUMS.read.GENERAL.6"))), message(before));
  }
  {  // a multipost filled as its page says, to each conference it names
    const std::vector<std::string> conferences = ClassTexts(Body(Ask("admin", "/multipost.html")), "conf");
    ASSERT_GE(conferences.size(), 2u);
    std::string text;
    for (const std::string& conf : {conferences[0], conferences[1]})
      text += conf + "\nTo " + conf + "\nThe text for " + conf + ".\n";
    ASSERT_EQ(StatusLine(Ask("admin", "/$FORUMS.multipost", "TO=All&TEXT=" + FormEncoded(text))),
              "HTTP/1.0 200 OK");
    for (const std::string& conf : {conferences[0], conferences[1]}) {
      const std::string last = Body(Ask("admin", "/$FORUMS.read." + conf + ".-1"));
      EXPECT_EQ(TextAfter(last, "<h1 class=\"subj\">"), "To " + conf) << last;
      EXPECT_NE(last.find("The text for " + conf + ".\n</pre>"), std::string::npos) << last;
    }
  }
  EXPECT_EQ(lark_.Stop(), 0);
}

}  // namespace
}  // namespace lark::test
