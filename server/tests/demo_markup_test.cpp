// The demo site's rule for what visitors send: no page shows request text
// or text a visitor stored as markup. Every pairing a request can make is
// asked for: each command of each plug-in with each template its folder
// offers (and a name that is none), on each view of the database pages,
// with a script tag, both quotes and a blank-separated attribute in every
// request field, and with the same text stored in every field visitors
// store (profile fields, guestbook entries, messages and their senders,
// recipients and Internet addresses, private mail, file descriptions).
// No answer holds an element or an attribute that the text made. And lark
// started on the instance without KZDRIVES serves the board through the
// instance's own drive map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo_instance.h"
#include "http_client.h"
#include "lark_process.h"
#include "markup_scan.h"

namespace lark::test {
namespace {

// What a visitor sends: a script tag, a double and a single quote that
// would end an attribute's value, and an attribute after a blank (which
// ends an unquoted value). Short enough for a sender field.
constexpr std::string_view kText = "<script>\"' data-leak=1";
// What the text would make of a page, and the attribute by which an
// Internet address once added a script to the reply form.
const std::vector<std::string> kElements = {"script"};
const std::vector<std::string> kAttributes = {"data-leak", "onerror"};
// That address: blanks and no quote.
constexpr std::string_view kAddress = "x type=image src=/nx onerror=document.body.innerHTML=/XSS-RAN/.source x";

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The text as a form value and as a path component of a plug-in (percent
// escapes), and of the database pages ("~" escapes).
std::string Form(std::string_view text = kText) { return FormEncoded(text); }
std::string Component() { return FormEncoded(kText); }
std::string DbComponent() {
  std::string c = FormEncoded(kText);
  std::replace(c.begin(), c.end(), '%', '~');
  return c;
}

// The names of the templates in `folder` (the ".htm" files, without it).
std::vector<std::string> Templates(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() == ".htm") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A view of the demo's database pages: its name, type and template folder.
struct View {
  std::string name, type, folder;
};

// The demo's views, as demo/tables/views.txt adds them.
std::vector<View> DemoViews() {
  std::ifstream in(std::string(LARK_SOURCE_DIR) + "/demo/tables/views.txt");
  std::vector<View> views;
  bool inViews = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("TABLE ")) inViews = line == "TABLE ldviews";
    if (!inViews || !line.starts_with("ROW\t")) continue;
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
      const std::size_t tab = line.find('\t', at);
      fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    fields.resize(7);
    views.push_back({fields[1], fields[2], fields[5].empty() ? "LarkDB" : fields[5]});
  }
  return views;
}

struct Visitor {
  std::string source;
  std::string auth;
};

// One request: who sends it, and how.
struct Request {
  const Visitor* who;
  std::string method, path, body, type;
};

constexpr std::string_view kBoundary = "markupboundary7";

// A multipart upload of a small file with its descriptions.
std::string UploadBody(std::string_view name, std::string_view text, std::string_view returnPage = {}) {
  std::string body;
  const auto part = [&](std::string_view field, std::string_view value, bool file = false) {
    body += "--" + std::string(kBoundary) + "\r\nContent-Disposition: form-data; name=\"" + std::string(field) + "\"";
    if (file) body += "; filename=\"x.txt\"\r\nContent-Type: text/plain";
    body += "\r\n\r\n" + std::string(value) + "\r\n";
  };
  part("filename", name);
  part("short", text);
  part("long", text);
  part("password", "pw");
  if (!returnPage.empty()) {
    part("return", returnPage);
    part("force", "1");
  }
  part("userfile", "a file", true);
  return body + "--" + std::string(kBoundary) + "--\r\n";
}

class DemoMarkup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InstallDemoSite(lark_.dir.path(), lark_.port), "");
    ::unsetenv("KZDRIVES");
    demo_ = {"127.0.0.2", Base64("DEMO:" + DemoPassword(lark_.dir.path()))};
    alice_ = BoardUser("alice", "127.0.0.3");
    bob_ = BoardUser("bob", "127.0.0.5");
    admin_ = BoardUser("admin", "127.0.0.6");
    leak_ = {"127.0.0.4", Base64("leak:leak-word")};
  }

  Visitor BoardUser(const std::string& name, const std::string& source) {
    const std::string passwords = ReadFile(lark_.dir / "Data/board-passwords.txt");
    const std::size_t at = passwords.find(name + " ");
    if (at == std::string::npos) {
      ADD_FAILURE() << name;
      return {};
    }
    const std::size_t from = at + name.size() + 1;
    return {source, Base64(name + ":" + passwords.substr(from, passwords.find('\n', at) - from))};
  }

  std::string Send(const Request& r) {
    std::string request = r.method + " " + r.path + " HTTP/1.0\r\n";
    if (!r.who->auth.empty()) request += "Authorization: Basic " + r.who->auth + "\r\n";
    if (r.method == "POST") {
      const std::string type = r.type.empty() ? "application/x-www-form-urlencoded" : r.type;
      request += "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\n";
    }
    return ExchangeFrom(r.who->source, lark_.port, request + "\r\n" + r.body);
  }
  std::string Send(const Visitor& v, const std::string& method, const std::string& path, const std::string& body = {}) {
    return Send({&v, method, path, body, {}});
  }

  // The number of the message a post's answer (the read page) shows.
  static std::string Number(const std::string& answer) {
    const std::size_t num = answer.find("class=\"num\">");
    if (num == std::string::npos) return {};
    return answer.substr(num + 12, answer.find('<', num) - num - 12);
  }

  // Sends each request and checks its answer.
  void ExpectNoForeignMarkup(const std::vector<Request>& requests) {
    for (const Request& r : requests) {
      const std::string answer = Send(r);
      const std::string body = Body(answer);
      EXPECT_EQ(ForeignMarkup(body, kElements, kAttributes), "")
          << r.method << " " << r.path << " " << r.body.substr(0, 200) << "\n" << answer.substr(0, 3000);
      EXPECT_EQ(Lower(body).find("<script>"), std::string::npos) << r.method << " " << r.path;
    }
  }

  LarkProcess lark_;
  const Visitor anonymous_{"127.0.0.1", ""};
  Visitor demo_, alice_, bob_, admin_, leak_;
};

TEST_F(DemoMarkup, NoPageShowsRequestOrVisitorTextAsMarkup) {
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::string form = Form(), component = Component(), db = DbComponent();
  const std::string inst = lark_.dir.path() + "/";

  // Visitors store the text in every field they store: a registered user's
  // nick and city, DEMO's own nick, a guestbook entry, messages with their
  // senders, recipients, extra fields and Internet addresses, a reply, a
  // private mail, and a file's descriptions.
  ASSERT_EQ(StatusLine(Send(anonymous_, "POST", "/$PROFILE.new",
                            "LOGINNAME=leak&PASSHASH=leak-word&VERIFY=leak-word&NICK=" + form + "&CITY=" + form)),
            "HTTP/1.0 200 OK");
  ASSERT_EQ(StatusLine(Send(demo_, "POST", "/$PROFILE.post", "NICK=" + form)), "HTTP/1.0 200 OK");
  ASSERT_EQ(StatusLine(Send(demo_, "POST", "/$LARKDB.add.added.GUEST_ADD",
                            "ID=300&NAME=" + form + "&MESSAGE=" + form + "&LARKDB_OWNER_NAME=" + form)),
            "HTTP/1.0 200 OK");
  const std::string fields = "&TO=" + form + "&SUBJ=" + form + "&TEXT=" + form + "&PHONE=" + form;
  std::vector<std::string> messages;
  for (const auto& [who, extra] : std::vector<std::pair<const Visitor*, std::string>>{
           {&alice_, ""},
           {&anonymous_, "&FROM=" + form + "&EMAIL=" + form},
           {&anonymous_, "&FROM=Friendly&EMAIL=" + Form(kAddress)},
           {&anonymous_, "&FROM=" + form + "&EMAILTO=" + form + "%2C" + Form(kAddress)}}) {
    const std::string posted = Send(*who, "POST", "/$FORUMS.post.0.read", "CONF=GENERAL" + fields + extra);
    ASSERT_EQ(StatusLine(posted), "HTTP/1.0 200 OK") << posted;
    messages.push_back(Number(posted));
  }
  const std::string reply =
      Send(anonymous_, "POST", "/$FORUMS.post.-" + messages[1] + ".read", "CONF=GENERAL&FROM=" + form + fields);
  ASSERT_EQ(StatusLine(reply), "HTTP/1.0 200 OK") << reply;
  messages.push_back(Number(reply));
  const std::string mail = Send(alice_, "POST", "/$FORUMS.post.0.read", "CONF=MAIL&TO=BOB&SUBJ=" + form + "&TEXT=" + form);
  ASSERT_EQ(StatusLine(mail), "HTTP/1.0 200 OK") << mail;
  const std::string mailNumber = Number(Send(bob_, "GET", "/$FORUMS.read.MAIL.-1"));
  ASSERT_FALSE(mailNumber.empty());
  const std::string upload = Send({&alice_, "POST", "/$FILELIB.upload.UPLOADS.20", UploadBody("XSS.TXT", kText),
                                   "multipart/form-data; boundary=" + std::string(kBoundary)});
  ASSERT_EQ(StatusLine(upload), "HTTP/1.0 200 OK") << upload;

  std::vector<Request> requests;
  const auto add = [&requests](const Visitor& v, const std::string& method, const std::string& path,
                               const std::string& body = {}, const std::string& type = {}) {
    requests.push_back({&v, method, path, body, type});
  };

  // The database pages: every view (and one that does not exist) with
  // every template of its folder (and one that does not exist), through
  // every command, with the text in the arguments, a query part and the
  // posted fields.
  const std::string posted = "CONTINENT=" + form + "&NAME=" + form + "&MESSAGE=" + form + "&KEY=" + form;
  std::vector<View> views = DemoViews();
  ASSERT_GE(views.size(), 11u);
  views.push_back({db, "Q", "LarkDB"});
  int id = 400;
  for (const View& v : views) {
    std::vector<std::string> templates = v.name == db ? std::vector<std::string>{"list"} : Templates(inst + v.folder);
    ASSERT_FALSE(templates.empty()) << v.folder;
    templates.push_back(db);
    for (const std::string& t : templates) {
      const std::string tv = t + "." + v.name;
      add(anonymous_, "GET", "/$LARKDB.query." + tv + "." + db + "." + db + "?" + component);
      add(demo_, "POST", "/$LARKDB.query." + tv, posted);
      add(demo_, "GET", "/$LARKDB.!query." + tv + "." + db);
      add(demo_, "POST", "/$LARKDB.add." + tv, "ID=" + std::to_string(id++) + "&" + posted + "&LARKDB_OWNER_NAME=" + form);
      add(demo_, "POST", "/$LARKDB.edit." + tv, "LARKDB_KEY=300&" + posted);
    }
  }
  add(anonymous_, "GET", "/$LARKDB.query.report.REPORT.5000000?" + component);
  add(demo_, "GET", "/$LARKDB.query.editform.GUESTBOOK.300");

  // The message board: every template with each stored message, the
  // private mail, the lists and a posted search key, the conference list,
  // the reply forms, a post (and its RETURN page) and a delete.
  std::vector<std::string> board = Templates(inst + "forums");
  ASSERT_GE(board.size(), 6u);
  board.push_back(component);
  for (const std::string& t : board) {
    for (const std::string& n : messages) add(anonymous_, "GET", "/$FORUMS.read.GENERAL." + n + "." + t);
    add(bob_, "GET", "/$FORUMS.read.MAIL." + mailNumber + "." + t);
    add(anonymous_, "GET", "/$FORUMS.List.GENERAL.0.10." + t + "?" + component);
    add(anonymous_, "POST", "/$FORUMS.List.GENERAL.0.10." + t, "KEY=" + form);
    add(bob_, "GET", "/$FORUMS.List.MAIL.0.10." + t);
    add(anonymous_, "GET", "/$FORUMS.conf." + component + "." + t);
    add(anonymous_, "GET", "/$FORUMS.conf.G*." + t);
    add(anonymous_, "GET", "/$FORUMS.post.GENERAL." + t + "." + messages[1] + "." + t);
    add(bob_, "GET", "/$FORUMS.post.MAIL." + t + "." + mailNumber + "." + t);
    add(anonymous_, "POST", "/$FORUMS.post.0." + t, "CONF=GENERAL&FROM=" + form + "&EMAIL=" + form + fields);
    add(anonymous_, "POST", "/$FORUMS.post.0.read", "CONF=GENERAL&FROM=" + form + fields + "&RETURN=" + t + ".htm");
    const std::string own = Number(Send(alice_, "POST", "/$FORUMS.post.0.read", "CONF=GENERAL" + fields));
    ASSERT_FALSE(own.empty());
    add(alice_, "GET", "/$FORUMS.delete.GENERAL." + own + "." + t);
  }
  add(alice_, "POST", "/$FORUMS.multipost",
      "FROM=" + form + "&TO=" + form + "&TEXT=GENERAL%0A" + form + "%0A%0A" + form);
  add(anonymous_, "GET", "/$FORUMS.read." + component + ".1");

  // The file library: every template through the listing, the search, the
  // administrator's command and the upload (and its return page), with the
  // stored descriptions.
  std::vector<std::string> library = Templates(inst + "filelib");
  ASSERT_GE(library.size(), 7u);
  library.push_back(component);
  int uploads = 0;
  for (const std::string& t : library) {
    add(anonymous_, "GET", "/$FILELIB.dir.*." + t);
    add(anonymous_, "GET", "/$FILELIB.dir." + component + "." + t);
    add(anonymous_, "GET", "/$FILELIB.files.UPLOADS.*.20." + t);
    add(anonymous_, "GET", "/$FILELIB.files." + component + ".*.20." + t);
    add(anonymous_, "GET", "/$FILELIB.new.3650.0.0.20." + t);
    add(anonymous_, "POST", "/$FILELIB.search.0.0.20." + t, "KEY=" + form + "&LIBRARIES=" + form);
    add(anonymous_, "POST", "/$FILELIB.search", "KEY=XSS&LIBRARIES=UPLOADS&FORM=" + t);
    add(admin_, "POST", "/$FILELIB.post." + t + ".50",
        "DIR=UPLOADS&COMMAND=N&FILE=XSS.TXT&DESC=" + form + "&TEXT=" + form);
    add(alice_, "POST", "/$FILELIB.upload.UPLOADS.20." + t, UploadBody("XSS" + std::to_string(uploads++) + ".TXT", kText),
        "multipart/form-data; boundary=" + std::string(kBoundary));
    add(alice_, "POST", "/$FILELIB.upload.UPLOADS.20",
        UploadBody("XSS" + std::to_string(uploads++) + ".TXT", kText, t + ".htm"),
        "multipart/form-data; boundary=" + std::string(kBoundary));
  }
  add(alice_, "POST", "/$FILELIB.upload.UPLOADS.20",
      UploadBody("XSS" + std::to_string(uploads++) + ".TXT", kText, "thanks.htm"),
      "multipart/form-data; boundary=" + std::string(kBoundary));
  add(anonymous_, "GET", "/$FILELIB.send.UPLOADS.XSS.TXT");
  add(anonymous_, "GET", "/$FILELIB.send.GAMES." + component);
  add(anonymous_, "POST", "/$FILELIB.new", "DAYS=" + form + "&RANGE=" + form);

  // The user profiles: every template through every command, with the
  // stored nick and city.
  std::vector<std::string> profile = Templates(inst + "profile");
  ASSERT_GE(profile.size(), 6u);
  profile.push_back(component);
  for (const std::string& t : profile) {
    add(leak_, "GET", "/$PROFILE.show." + t);
    add(leak_, "POST", "/$PROFILE.post." + t, "NICK=" + form);
    add(anonymous_, "POST", "/$PROFILE.new." + t,
        "LOGINNAME=" + form + "&PASSHASH=x&VERIFY=x&NICK=" + form + "&CITY=" + form);
    add(anonymous_, "GET", "/$PROFILE.list." + t + ".100");
    add(anonymous_, "POST", "/$PROFILE.list." + t, "LOGINNAME=" + form + "&RANGE=10");
    add(leak_, "GET", "/$PROFILE.who." + t);
    add(anonymous_, "POST", "/$PROFILE.password." + t, "OLDPASSWORD=" + form + "&PASSHASH=" + form);
  }

  // The board game's posted images, the kit pages, static pages with a
  // query part.
  add(anonymous_, "POST", "/$FLIPGAME.", "WHITE=" + form + "&BLACK=" + form + "&DEFAULT=" + form);
  add(anonymous_, "GET", "/$FLIPGAME." + component);
  add(demo_, "GET", "/members/kit.html");
  add(anonymous_, "GET", "/kit.html?" + component);
  add(anonymous_, "GET", "/?" + component);

  ExpectNoForeignMarkup(requests);

  // The stored text did reach the pages, escaped.
  const std::string escaped = "&lt;script&gt;&quot;";
  for (const auto& [who, path] : std::vector<std::pair<const Visitor*, std::string>>{
           {&anonymous_, "/$LARKDB.query.guestbook.GUESTBOOK"},
           {&anonymous_, "/$FORUMS.read.GENERAL." + messages[1]},
           {&bob_, "/$FORUMS.read.MAIL." + mailNumber},
           {&anonymous_, "/$FILELIB.files.UPLOADS.*.20"},
           {&leak_, "/$PROFILE.show"}})
    EXPECT_NE(Send(*who, "GET", path).find(escaped), std::string::npos) << path;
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
