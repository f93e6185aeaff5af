// The demo site as ./run.sh installs it (scripts/install-demo.sh), served by
// the real program with the page-script engine and the user tables: the
// expanded home page, the members' folder behind a login, the realm store's
// answer once a client has logged in, hostile credentials, a program folder
// named relative to the folder lark starts in, the installation-path set-up
// of the first Start, the statistics that requests from two addresses
// leave in STATS.DAT, and what the plug-ins' pages show (dates, notes,
// messages, the game); a running instance that neither a second server nor
// the installer nor run.sh touches; and the installer run again on an
// instance: its own pages brought up to date, nothing else changed; the
// bulletin board and its users, made once and kept.
#include <QCryptographicHash>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sqlite3.h>
#include <thread>
#include <vector>

#include "demo_instance.h"
#include "http_client.h"
#include "lark_process.h"
#include "platform/ini_file.h"
#include "platform/registry.h"

namespace lark::test {
namespace {

std::string Get(int port, const std::string& path, const std::string& auth = {},
                std::string_view from = kDefaultSource) {
  std::string request = "GET " + path + " HTTP/1.0\r\n";
  if (!auth.empty()) request += "Authorization: Basic " + auth + "\r\n";
  return ExchangeFrom(from, port, request + "\r\n");
}

// One record of a saved STATS.DAT, read with the file's own offsets: per
// series, the finished buckets 0 to valid - 1 plus the bucket being filled,
// for values and (averaged kinds) sample counts.
struct SavedRecord {
  int32_t valid = 0;
  int64_t total[2] = {};
  int64_t samples[2] = {};
};

SavedRecord Saved(const std::string& file, int kind, int length) {
  static constexpr size_t kWithin[4] = {0, 1805, 3610, 7155};
  const size_t at = static_cast<size_t>(length) * 10700 + kWithin[kind];
  auto i32 = [&](size_t off) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(file[at + off + static_cast<size_t>(i)]);
    return static_cast<int32_t>(v);
  };
  SavedRecord r;
  r.valid = i32(25);
  const bool counts = file[at + 12] == 1;
  for (size_t s = 0; s < 2; ++s) {
    r.total[s] = i32(29 + 4 * s);
    if (counts) r.samples[s] = i32(53 + 4 * s);
    for (size_t b = 0; b < static_cast<size_t>(r.valid); ++b) {
      r.total[s] += i32(65 + 580 * s + 4 * b);
      if (counts) r.samples[s] += i32(1805 + 580 * s + 4 * b);
    }
  }
  return r;
}

// An instance installed by the demo script (its own HTTPSERV.INI and
// MIME.INI) on the fixture's free port.
class DemoSite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InstallDemoSite(lark_.dir.path(), lark_.port), "");
    password_ = DemoPassword(lark_.dir.path());
    ASSERT_EQ(password_.size(), 12u);
  }

  void FirstStartMovesTheRule();

  LarkProcess lark_;
  std::string password_;
};

TEST_F(DemoSite, ThePublicPageThenTheMembersFolderBehindALogin) {
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::string home = Get(lark_.port, "/");
  EXPECT_EQ(StatusLine(home), "HTTP/1.0 200 OK") << home;
  EXPECT_NE(home.find("<h1>Larkspire demo</h1>"), std::string::npos) << home;
  EXPECT_NE(home.find("3 + 4 = 7"), std::string::npos);
  EXPECT_NE(home.find("Realm: Larkspire"), std::string::npos);
  EXPECT_EQ(home.find("<$"), std::string::npos) << "every tag expanded";

  EXPECT_EQ(StatusLine(Get(lark_.port, "/members/")), "HTTP/1.0 401 Unauthorized");
  const std::string member = Get(lark_.port, "/members/", Base64("demo:" + password_));
  EXPECT_EQ(StatusLine(member), "HTTP/1.0 200 OK") << member;
  EXPECT_NE(member.find("Only logged-in members"), std::string::npos);
  EXPECT_EQ(StatusLine(Get(lark_.port, "/members/", Base64("DEMO:" + password_ + "x"))),
            "HTTP/1.0 401 Unauthorized");
  EXPECT_EQ(StatusLine(Get(lark_.port, "/members/")), "HTTP/1.0 401 Unauthorized");
  EXPECT_EQ(StatusLine(Get(lark_.port, "/")), "HTTP/1.0 401 Unauthorized")
      << "a client that logged in and comes without credentials is asked again";
  EXPECT_EQ(StatusLine(Get(lark_.port, "/members/", Base64("DEMO:" + password_))), "HTTP/1.0 200 OK");
  EXPECT_EQ(lark_.Stop(), 0);
}

// What the demo's pages pull in and link to arrives whole: the database
// fragment of the home page without the installer's marker, every picture
// the kit page may choose (img/ has its rule), and the group line of the
// members' kit page for DEMO, who is in no group.
TEST_F(DemoSite, FragmentsPicturesAndTheMembersGroupLineShowWhatThePagesMean) {
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::string home = Get(lark_.port, "/");
  const std::size_t list = home.find("<ul>", home.find("Five cities"));
  ASSERT_NE(list, std::string::npos) << home;
  const std::string cities = home.substr(list, home.find("</ul>", list) - list);
  EXPECT_NE(cities.find("<li>"), std::string::npos) << cities;
  EXPECT_EQ(cities.find("<!--"), std::string::npos) << cities;
  for (const char* picture : {"white", "black", "red", "yellow"})
    EXPECT_EQ(StatusLine(Get(lark_.port, std::string("/img/") + picture + ".gif")), "HTTP/1.0 200 OK") << picture;
  const std::string kit = Get(lark_.port, "/members/kit.html", Base64("DEMO:" + password_));
  EXPECT_EQ(StatusLine(kit), "HTTP/1.0 200 OK") << kit;
  EXPECT_NE(kit.find("<p id=\"groups\">You are in neither USERS nor ADMINS"), std::string::npos) << kit;
  EXPECT_EQ(lark_.Stop(), 0);
}

TEST_F(DemoSite, NoTestPlugInAMissingPageIs404AndAHalfClosedClientGetsTheSameBytes) {
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  EXPECT_EQ(StatusLine(Get(lark_.port, "/$TESTPAGE.x")), "HTTP/1.0 404 Not Found") << "no test plug-in is linked";
  EXPECT_EQ(StatusLine(Get(lark_.port, "/$TESTPAGE.%3C$f%20Data/demo-password.txt%3E")), "HTTP/1.0 404 Not Found");
  EXPECT_EQ(StatusLine(Get(lark_.port, "/nothere.htm")), "HTTP/1.0 404 Not Found");
  const std::string whole = Get(lark_.port, "/index.htm");
  EXPECT_EQ(StatusLine(whole), "HTTP/1.0 200 OK");
  auto c = Connect(lark_.port);
  ASSERT_TRUE(c);
  SendAll(c.get(), "GET /index.htm HTTP/1.0\r\n\r\n");
  ::shutdown(c.get(), SHUT_WR);
  EXPECT_EQ(ReadAll(c.get()), whole);
  EXPECT_EQ(lark_.Stop(), 0);
}

TEST_F(DemoSite, NoPageIncludesTheUserTablesFolderOrTheSettingsFiles) {
  const std::string inst = lark_.dir.path();
  ASSERT_EQ(::symlink((inst + "/Data/demo-password.txt").c_str(), (inst + "/htdocs/pw.txt").c_str()), 0);
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  ASSERT_EQ(lark_.Stop(), 0);  // the first start writes aliases.conf
  ASSERT_TRUE(FileExists(inst + "/aliases.conf"));
  const char* const refused[] = {"/Data/demo-password.txt", "/htdocs/../Data/demo-password.txt", "/htdocs/pw.txt",
                                 "/DATA/Demo-Password.TXT", "/HTTPSERV.INI", "/httpserv.ini", "/aliases.conf"};
  std::string page = "<$f " + inst + "/htdocs/members/index.html>\n";
  for (const char* path : refused) page += "[<$f " + inst + path + ">]\n";
  WriteFile(inst + "/htdocs/inc.htm", page);
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::string answer = Get(lark_.port, "/inc.htm");
  EXPECT_EQ(StatusLine(answer), "HTTP/1.0 200 OK");
  EXPECT_NE(answer.find("Only logged-in members"), std::string::npos) << "an include inside the site works";
  EXPECT_EQ(answer.find(password_), std::string::npos) << answer;
  EXPECT_EQ(answer.find("[Network]"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("LARKSPIRE="), std::string::npos) << answer;
  for (const char* path : refused) EXPECT_NE(answer.find(std::string("[<$f ") + inst + path + ">]"), std::string::npos) << path;
  EXPECT_EQ(lark_.Stop(), 0);
}

TEST_F(DemoSite, ARelativeProgramFolderFromItsParentFolder) {
  // lark changes into its program folder after reading the setting: the
  // relative name must not be read again from inside it.
  const std::string& path = lark_.dir.path();
  const std::size_t slash = path.rfind('/');
  lark_.workDir = path.substr(0, slash);
  lark_.programDirSetting = path.substr(slash + 1);
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::string home = Get(lark_.port, "/");
  EXPECT_EQ(StatusLine(home), "HTTP/1.0 200 OK") << home;
  EXPECT_NE(home.find("<h1>Larkspire demo</h1>"), std::string::npos) << home;
  EXPECT_EQ(lark_.Stop(), 0);
}

TEST_F(DemoSite, HostileCredentialsNeitherCrashNorAdmit) {
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::string hundred(100, 'X');
  const std::string cases[] = {
      Base64("DEMO:" + password_ + hundred),
      Base64("DEMO:" + hundred),
      Base64(hundred + ":" + password_),
      Base64(hundred + ":" + hundred),
      Base64("DEMO" + password_),
      Base64(":" + password_),
      Base64("DEFAULT:"),
      "!!!not base 64!!!",
      "RE",
      "====",
      std::string(300, 'A'),
  };
  // Each case from an address of its own: five failures from one address
  // would stop its password checks for a minute.
  int host = 10;
  for (const std::string& auth : cases) {
    const std::string source = "127.0.0." + std::to_string(host++);
    EXPECT_EQ(StatusLine(Get(lark_.port, "/members/", auth, source)), "HTTP/1.0 401 Unauthorized") << auth;
  }
  EXPECT_EQ(StatusLine(Get(lark_.port, "/members/", Base64("DEMO:" + password_), "127.0.0." + std::to_string(host))),
            "HTTP/1.0 200 OK")
      << "the server still serves";
  EXPECT_EQ(lark_.Stop(), 0);
}

// A wrong password answered from the kept answers is a failure like any
// other, and the limit on failures comes before the kept answers: a right
// password whose answer is kept is refused too while the address waits.
TEST_F(DemoSite, KeptAnswersOfWrongPasswordsCountTowardsTheLimit) {
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::string right = Base64("DEMO:" + password_), wrong = Base64("DEMO:wrong");
  auto get = [&](const std::string& auth, const char* source) {
    return StatusLine(Get(lark_.port, "/members/", auth, source));
  };
  EXPECT_EQ(get(right, "127.0.0.30"), "HTTP/1.0 200 OK");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(get(wrong, "127.0.0.30"), "HTTP/1.0 401 Unauthorized") << i;
  EXPECT_EQ(get(right, "127.0.0.30"), "HTTP/1.0 401 Unauthorized") << "the address waits";
  EXPECT_EQ(get(right, "127.0.0.31"), "HTTP/1.0 200 OK") << "another address is checked";
  EXPECT_TRUE(lark_.WaitFor("too many failed passwords from 127.0.0.30")) << lark_.Out();
  EXPECT_EQ(lark_.Stop(), 0);
}

// The server keeps the answers of its checks, yet every change that another
// process has finished writing to the user tables decides the very next
// request, also when changes follow each other at once.
TEST_F(DemoSite, ChangesToTheUserTablesDecideTheNextRequest) {
  MakeDirs(lark_.dir / "htdocs/club");
  WriteFile(lark_.dir / "htdocs/club/note.txt", "club note");
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::string data = lark_.dir / "Data", club = lark_.dir / "htdocs/club";
  // Runs a program of the build with `input` on its standard input.
  auto run = [&](const std::string& program, const std::string& args, const std::string& input = {}) {
    const std::string command = "printf '%s\\n' '" + input + "' | " + program + " " + args + " >>" +
                                (lark_.dir / "tools.txt") + " 2>&1";
    return std::system(command.c_str());
  };
  const std::string larkuser = std::string(LARK_BIN_DIR) + "/larkuser";
  auto rule = [&](const std::string& options) { return run(larkuser, "rule " + data + " --dir " + club + " " + options); };
  const std::string ok = "HTTP/1.0 200 OK", refused = "HTTP/1.0 401 Unauthorized";
  const std::string ivy = Base64("ivy:first"), ivyNew = Base64("ivy:second");
  auto get = [&](const std::string& auth = {}) { return StatusLine(Get(lark_.port, "/club/note.txt", auth)); };

  struct Step {
    const char* what;
    std::function<int()> change;
    std::string auth;
    std::string expected;
  } steps[] = {
      {"no rule", [] { return 0; }, "", refused},
      {"asked again", [] { return 0; }, "", refused},
      {"a rule for everyone", [&] { return rule(""); }, "", ok},
      {"asked again", [] { return 0; }, "", ok},
      {"an address pattern refused", [&] { return rule("--ip D --address '127.0.*'"); }, "", refused},
      {"addresses ignored again", [&] { return rule("--ip I"); }, "", ok},
      {"members only", [&] { return rule("--enforce Y --user IVY"); }, "", refused},
      {"everyone, at once", [&] { return rule("--enforce N"); }, "", ok},
      {"members only, at once", [&] { return rule("--enforce Y --user IVY"); }, "", refused},
      // With a login from here on (the realm store asks a client that
      // logged in for its login again).
      {"a user not there yet", [] { return 0; }, ivy, refused},
      {"the user added", [&] { return run(larkuser, "adduser " + data + " ivy", "first"); }, ivy, ok},
      {"asked again", [] { return 0; }, ivy, ok},
      {"the password changed", [&] { return run(larkuser, "passwd " + data + " ivy", "second"); }, ivy, refused},
      {"the new password", [] { return 0; }, ivyNew, ok},
      {"the user deleted", [&] { return run(larkuser, "deluser " + data + " ivy"); }, ivyNew, refused},
      {"the rule for everyone again", [&] { return rule("--enforce N"); }, Base64("demo:" + password_), ok},
  };
  for (const Step& step : steps) {
    ASSERT_EQ(step.change(), 0) << step.what << "\n" << ReadFile(lark_.dir / "tools.txt");
    EXPECT_EQ(get(step.auth), step.expected) << step.what;
  }
  EXPECT_EQ(lark_.Stop(), 0);
}

// A rule kept from an installation in the default folder, for a folder
// that exists here as htdocs/private/, is moved at the first Start to the
// key that the server asks for.
void DemoSite::FirstStartMovesTheRule() {
  MakeDirs(lark_.dir / "htdocs/private");
  WriteFile(lark_.dir / "htdocs/private/note.txt", "private note");
  const std::string command = std::string(LARK_BIN_DIR) + "/larkuser rule " + (lark_.dir / "Data") +
                              " SERVER 'C:\\LARK\\HTDOCS\\PRIVATE\\' GET >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  EXPECT_EQ(StatusLine(Get(lark_.port, "/private/note.txt")), "HTTP/1.0 200 OK")
      << "the rule now names this folder, upper-cased with \"/\"";
  EXPECT_EQ(lark_.Stop(), 0);
  platform::IniFile ini(lark_.dir / "HTTPSERV.INI");
  EXPECT_EQ(ini.ReadString("Network", "DBInit", ""), "0");
}

TEST_F(DemoSite, TheFirstStartMovesRulesOfTheDefaultInstallationThroughALinkedProgramFolder) {
  TempDir other;
  const std::string link = other / "instance";
  ASSERT_EQ(::symlink(lark_.dir.path().c_str(), link.c_str()), 0);
  lark_.programDirSetting = link;
  FirstStartMovesTheRule();
}

TEST_F(DemoSite, TheFirstStartMovesRulesOfTheDefaultInstallationAndAddsTheDataAlias) {
  FirstStartMovesTheRule();
  const std::string aliases = ReadFile(lark_.dir / "aliases.conf");
  EXPECT_NE(aliases.find("LARKSPIRE=PATH:" + lark_.dir.path() + "/Data/"), std::string::npos) << aliases;
  EXPECT_NE(aliases.find("LARKDB=PATH:" + lark_.dir.path() + "/LarkDB/"), std::string::npos) << aliases;
  EXPECT_NE(aliases.find("LARKDATA=PATH:" + lark_.dir.path() + "/htdocs/database/"), std::string::npos)
      << "the installer made the folder, so the alias names it as it is: " << aliases;
}

// board-passwords.txt: user name, password.
std::vector<std::pair<std::string, std::string>> BoardPasswords(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> users;
  const std::string text = ReadFile(folder + "/Data/board-passwords.txt");
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const std::size_t blank = line.find(' ');
    users.emplace_back(line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1));
    at = end + 1;
  }
  return users;
}

TEST_F(DemoSite, TheBoardAndItsUsersAreMadeOnceAndKept) {
  const std::string board = lark_.dir / "kzbbs";
  const std::string check = "KZDRIVES='K=" + board + "' " + LARK_BIN_DIR + "/kzcheck " + board + " >" +
                            (lark_.dir / "kzcheck.txt") + " 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0) << ReadFile(lark_.dir / "kzcheck.txt");

  struct stat st{};
  ASSERT_EQ(::stat((lark_.dir / "Data/board-passwords.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Private mail and the directory files are the server user's alone.
  for (const auto& [path, mode] : {std::pair{board, 0700u}, {board + "/MSGS", 0700u}, {board + "/MSGS/MAIL.MSG", 0660u}}) {
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, mode) << path;
  }
  const auto users = BoardPasswords(lark_.dir.path());
  ASSERT_EQ(users.size(), 5u);
  const char* const names[] = {"alice", "bob", "carol", "mod", "admin"};
  for (std::size_t i = 0; i < users.size(); ++i) {
    EXPECT_EQ(users[i].first, names[i]);
    EXPECT_EQ(users[i].second.size(), 12u);
  }

  // A second install keeps what was changed on the board and every password.
  const std::string changed = board + "/manifest.json";
  WriteFile(changed, "changed after the first install\n");
  const std::string passwords = ReadFile(lark_.dir / "Data/board-passwords.txt");
  ASSERT_EQ(RunDemoInstaller(lark_.dir.path(), lark_.port), "");
  EXPECT_EQ(ReadFile(changed), "changed after the first install\n");
  EXPECT_EQ(ReadFile(lark_.dir / "Data/board-passwords.txt"), passwords);
  EXPECT_EQ(DemoPassword(lark_.dir.path()), password_);
  EXPECT_EQ(ReadFile(lark_.dir / "Data/demo-password.txt"), password_ + "\n") << "DEMO's file holds its one password";

  // Each user from an address of its own: failed checks count per address.
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  for (std::size_t i = 0; i < users.size(); ++i) {
    const auto& [name, password] = users[i];
    SCOPED_TRACE(name);
    const std::string source = "127.0.0." + std::to_string(20 + i);
    auto get = [&](const std::string& credentials) {
      return ExchangeFrom(source, lark_.port,
                          "GET / HTTP/1.0\r\nAuthorization: Basic " + Base64(credentials) + "\r\n\r\n");
    };
    const std::string home = get(name + ":" + password);
    EXPECT_EQ(StatusLine(home), "HTTP/1.0 200 OK") << home;
    EXPECT_EQ(StatusLine(get(name + ":" + password + "x")), "HTTP/1.0 401 Unauthorized");
  }
  EXPECT_EQ(lark_.Stop(), 0);
}

// A page of the demo as a visitor gets it, for the checks below.
struct ShownPage {
  std::string status, body;

  bool Has(std::string_view text) const { return body.find(text) != std::string::npos; }
  int Count(std::string_view text) const {
    int n = 0;
    for (std::size_t at = body.find(text); at != std::string::npos; at = body.find(text, at + text.size()))
      ++n;
    return n;
  }
  std::vector<std::string> All(const std::string& cls) const { return ClassTexts(body, cls); }
  // The text of the cell <td id="ID">, or "<none>".
  std::string Cell(const std::string& id) const {
    const std::string open = "<td id=\"" + id + "\">";
    const std::size_t at = body.find(open);
    if (at == std::string::npos) return "<none>";
    return body.substr(at + open.size(), body.find('<', at + open.size()) - at - open.size());
  }
};

// The first raw value a page shows, or "": a day number (the dates of these
// pages lie between 1868 and 2150, days 2403000 to 2506999), a memo's table
// markup, a page tag, a colour code of the board, a cell or element with
// nothing in it, a label with nothing after it, or a picture's file name
// offered as a choice.
std::string RawValueOf(const ShownPage& page) {
  static const std::regex kRaw(
      R"((^|[^0-9])2(4[0-9]|50)[0-9]{4}([^0-9]|$)|\$table|<\$|&lt;\$|\\[A-Za-z%][A-Za-z]|)"
      R"(<t[dh] [^>]*>\s*</t[dh]>|<(span|i|b|p|li|ul)( [^>]*)?>\s*</\4>|[A-Za-z]: *</|[A-Z]{2,}: *\n|)"
      R"(>[a-z]+\.gif</option>)");
  std::smatch found;
  return std::regex_search(page.body, found, kRaw) ? found.str() : std::string();
}

// The pages that show dates, notes, the board's messages and the game, as
// the demo installs them: every date through a date pattern, each city's
// note once and rendered, no test string among the messages, no label
// without its value, the game's pieces in words and its new-game form
// keeping the choices.
TEST_F(DemoSite, ThePagesShowDatesNotesMessagesAndTheGameInWords) {
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  // Each user from an address of its own, a visitor without a login from
  // the default one.
  std::map<std::string, std::pair<std::string, std::string>> users = {
      {"", {std::string(kDefaultSource), ""}}, {"demo", {"127.0.0.40", "demo:" + password_}}};
  int address = 41;
  for (const auto& [name, password] : BoardPasswords(lark_.dir.path()))
    users[name] = {"127.0.0." + std::to_string(address++), name + ":" + password};
  const auto send = [&](const std::string& user, const std::string& path, const std::string& form = {}) {
    const auto& [source, credentials] = users.at(user);
    std::string request = (form.empty() ? "GET " : "POST ") + path + " HTTP/1.0\r\n";
    if (!credentials.empty()) request += "Authorization: Basic " + Base64(credentials) + "\r\n";
    if (!form.empty())
      request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 std::to_string(form.size()) + "\r\n";
    const std::string answer = ExchangeFrom(source, lark_.port, request + "\r\n" + form);
    return ShownPage{StatusLine(answer), Body(answer)};
  };
  const std::regex dateAndTime(
      R"([A-Z][a-z]+ [0-9]{1,2}(st|nd|rd|th), [0-9]{4} at [0-9]{1,2}:[0-9]{2} [ap]m)");

  {  // the guestbook, and an entry added and changed
    const ShownPage book = send("", "/$LARKDB.query.guestbook.GUESTBOOK");
    ASSERT_EQ(book.status, "HTTP/1.0 200 OK") << book.body;
    EXPECT_EQ(book.All("signed"),
              (std::vector<std::string>{"May 1st, 2026 at 10:00 am", "May 2nd, 2026 at 11:30 am"}))
        << book.body;
    EXPECT_EQ(RawValueOf(book), "") << book.body;
    const struct {
      const char* path;
      const char* form;
    } entries[] = {{"/$LARKDB.add.added.GUEST_ADD", "ID=3&NAME=Cy&MESSAGE=Hello"},
                   {"/$LARKDB.edit.edited.GUEST_EDIT", "LARKDB_KEY=3&MESSAGE=Again"}};
    for (const auto& e : entries) {
      const ShownPage entry = send("demo", e.path, e.form);
      ASSERT_EQ(entry.status, "HTTP/1.0 200 OK") << e.path << entry.body;
      for (const char* id : {"created", "updated"})
        EXPECT_TRUE(std::regex_match(entry.Cell(id), dateAndTime))
            << e.path << " " << id << ": " << entry.Cell(id);
      EXPECT_EQ(RawValueOf(entry), "") << entry.body;
      EXPECT_FALSE(entry.Has("day number")) << entry.body;
    }
  }
  {  // every city: its facts, the date it was founded, its note once
    const ShownPage list = send("", "/$LARKDB.query.list.CITIES");
    const std::string link = "/$LARKDB.query.city.CITYNAME.";
    std::vector<std::string> cities;
    for (std::size_t at = list.body.find(link); at != std::string::npos; at = list.body.find(link, at + 1))
      cities.push_back(list.body.substr(at + link.size(), list.body.find('"', at) - at - link.size()));
    ASSERT_EQ(cities.size(), 31u) << list.body;
    std::map<std::string, std::string> founded;
    for (const std::string& city : cities) {
      ShownPage page = send("", link + city);
      ASSERT_EQ(page.status, "HTTP/1.0 200 OK") << city;
      EXPECT_FALSE(page.Has("<th>NOTES</th>") || page.Has("<th>FOUNDED</th>")) << city << "\n" << page.body;
      EXPECT_LE(page.Count("<div id=\"notes\">"), 1) << city;
      if (page.Cell("founded") != "<none>") founded[city] = page.Cell("founded");
      // A number of inhabitants may look like a day number.
      for (const std::string id : {"pop", "area", "elevation"}) {
        const std::string open = "<td id=\"" + id + "\">";
        const std::size_t at = page.body.find(open);
        if (at != std::string::npos)
          page.body.replace(at + open.size(), page.body.find('<', at + 1) - at - open.size(), "N");
      }
      EXPECT_EQ(RawValueOf(page), "") << city << "\n" << page.body;
    }
    EXPECT_EQ(founded, (std::map<std::string, std::string>{{"Bras~c3~adlia", "April 21st, 1960"},
                                                           {"Chicago", "March 4th, 1837"},
                                                           {"Kyoto", "January 1st, 794"},
                                                           {"L~27Aquila", "January 1st, 1254"},
                                                           {"Tokyo", "January 1st, 1457"},
                                                           {"Washington", "July 16th, 1790"}}));
    const ShownPage paris = send("", link + "Paris");
    EXPECT_EQ(paris.Count("The capital of France lies on the Seine."), 1) << paris.body;
    EXPECT_EQ(paris.Count("<table  border=1><CAPTION>Largest districts</CAPTION>"), 1) << paris.body;
    EXPECT_TRUE(
        paris.Has("\"/$LARKDB.query.country.COUNTRY.FR\">France</a>, of which it is the capital</td>"))
        << paris.body;
  }
  {  // a profile with a birthday, and one with only a login name
    const ShownPage saved = send("alice", "/$PROFILE.post", "NICK=Al&BIRTHDAY=3%2F15%2F1997");
    ASSERT_EQ(saved.status, "HTTP/1.0 200 OK") << saved.body;
    EXPECT_EQ(saved.Cell("birthday"), "March 15th, 1997") << saved.body;
    EXPECT_TRUE(saved.Has("<input name=\"BIRTHDAY\" value=\"3/15/1997\">")) << "the form keeps the birthday";
    EXPECT_EQ(RawValueOf(saved), "") << saved.body;
    for (const char* page : {"/$PROFILE.show", "/$PROFILE.show.card"}) {
      const ShownPage bare = send("bob", page);
      ASSERT_EQ(bare.status, "HTTP/1.0 200 OK") << bare.body;
      EXPECT_EQ(RawValueOf(bare), "") << page << "\n" << bare.body;
      EXPECT_FALSE(bare.Has("id=\"city\"") || bare.Has("id=\"birthday\"") || bare.Has("from .")) << bare.body;
    }
  }
  {  // the file library's lists
    for (const char* path :
         {"/$FILELIB.files.GAMES.*.20", "/$FILELIB.new.30.0.0.20", "/$FILELIB.files.PRIVATE.*.20"}) {
      const ShownPage files = send("admin", path);
      ASSERT_EQ(files.status, "HTTP/1.0 200 OK") << path << files.body;
      const std::vector<std::string> dates = files.All("date");
      EXPECT_FALSE(dates.empty()) << path << "\n" << files.body;
      for (const std::string& date : dates)
        EXPECT_TRUE(std::regex_match(date, std::regex("[A-Z][a-z]{2} [0-9]{1,2}, [0-9]{4}")))
            << path << ": " << date;
      EXPECT_EQ(RawValueOf(files), "") << path << "\n" << files.body;
    }
    EXPECT_TRUE(send("admin", "/$FILELIB.files.PRIVATE.*.20").Has("<span id=\"total\">1</span> file."));
    EXPECT_TRUE(send("admin", "/$FILELIB.files.GAMES.*.20").Has("<span id=\"total\">8</span> files."));
  }
  {  // the board's messages read as a board's, dated; a message that no
     // other follows in its thread has no thread under it
    for (int n : {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) {
      const ShownPage message = send("", "/$FORUMS.read.GENERAL." + std::to_string(n));
      ASSERT_EQ(message.status, "HTTP/1.0 200 OK") << n;
      EXPECT_EQ(RawValueOf(message), "") << n << "\n" << message.body;
      const std::vector<std::string> date = message.All("date");
      ASSERT_EQ(date.size(), 1u) << message.body;
      EXPECT_TRUE(std::regex_match(
          date[0],
          std::regex(
              "[A-Z][a-z]+day, " +
              std::string(R"([A-Z][a-z]+ [0-9]{1,2}(st|nd|rd|th), 2024 at [0-9]{1,2}:[0-9]{2} [ap]m)"))))
          << n << ": " << date[0];
      EXPECT_EQ(message.Has("The thread from here"), message.Has("<li>")) << n << "\n" << message.body;
      for (const char* test : {"X-Injected", "HOSTAPI", "&lt;", "QQ", "gone"})
        EXPECT_FALSE(message.Has(test)) << n << ": " << test;
    }
    EXPECT_EQ(send("", "/$FORUMS.read.GENERAL.1").All("date"),
              std::vector<std::string>{"Tuesday, January 2nd, 2024 at 9:00 am"});
    EXPECT_FALSE(send("", "/$FORUMS.read.GENERAL.3").Has("The thread from here"));
    // A message without a recipient names none.
    const ShownPage guest = send("", "/$FORUMS.post.0.read", "CONF=GENERAL&SUBJ=Hello&TEXT=Hi");
    ASSERT_EQ(guest.status, "HTTP/1.0 200 OK") << guest.body;
    EXPECT_FALSE(guest.Has("class=\"to\"")) << guest.body;
    EXPECT_EQ(RawValueOf(guest), "") << guest.body;
  }
  {  // the board game: the colours in words; the new-game form keeps them
    const ShownPage start = send("", "/$FLIPGAME.");
    EXPECT_EQ(RawValueOf(start), "") << start.body;
    EXPECT_TRUE(start.Has(
        "Your pieces are <span id=\"yours\">white</span>, the computer's\n<span id=\"theirs\">black</span>."))
        << start.body;
    const ShownPage chosen = send("", "/$FLIPGAME.", "WHITE=rvy.gif&BLACK=rvr.gif&DEFAULT=rvb.gif&SKILL=2");
    ASSERT_EQ(chosen.status, "HTTP/1.0 200 OK") << chosen.body;
    EXPECT_EQ(RawValueOf(chosen), "") << chosen.body;
    EXPECT_TRUE(chosen.Has(
        "Your pieces are <span id=\"yours\">yellow</span>, the computer's\n<span id=\"theirs\">red</span>."))
        << chosen.body;
    for (const char* kept :
         {"<option value=\"rvy.gif\" selected>yellow</option>",
          "<option value=\"rvr.gif\" selected>red</option>", "<option selected>2</option>"})
      EXPECT_EQ(chosen.Count(kept), 1) << kept << "\n" << chosen.body;
    EXPECT_EQ(chosen.Count(" selected>"), 3) << chosen.body;
  }
  EXPECT_EQ(lark_.Stop(), 0);
}

constexpr int kInstallerPort = 18080;  // written into HTTPSERV.INI; no server runs
constexpr std::string_view kMarker = "<!-- demo page: scripts/install-demo.sh -->\n";
const char* const kPages[] = {"htdocs/index.html", "htdocs/members/index.html", "default.html"};

// Every file and link under `root` with its size, a hash of its contents,
// its modification time and its inode: a file rewritten with the same bytes
// still differs.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st{};
    if (::lstat(entry.path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    const std::string content =
        S_ISLNK(st.st_mode) ? std::filesystem::read_symlink(entry.path()).string() : ReadFile(entry.path());
    files[std::filesystem::relative(entry.path(), root).string()] =
        "size " + std::to_string(content.size()) + " hash " + std::to_string(std::hash<std::string>{}(content)) +
        " mtime " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " inode " +
        std::to_string(st.st_ino);
  }
  return files;
}

const char* const kUserTables[] = {"USERS", "GROUPS", "ACCESS", "FIELDS"};

// Every row of a table of the user tables' SQLite file, its values as text:
// all its columns, or the first `columns` (a table that gained columns still
// holds its rows); *width, when given, gets the table's column count; or
// the columns `select` names. Read from a copy, so that the instance's
// folder gains no file.
std::set<std::string> Rows(const std::string& file, const std::string& table, int columns = 0,
                           int* width = nullptr, const std::string& select = "*") {
  std::set<std::string> rows;
  const std::string copy = ProcessScratch() + "/rows.sqlite";
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(copy + suffix);
  for (const char* suffix : {"", "-wal"})
    if (FileExists(file + suffix)) std::filesystem::copy_file(file + suffix, copy + suffix);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << file;
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* st = nullptr;
  const std::string sql = "SELECT " + select + " FROM \"" + table + "\"";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      if (width) *width = sqlite3_column_count(st);
      const int count = columns > 0 ? std::min(columns, sqlite3_column_count(st)) : sqlite3_column_count(st);
      for (int i = 0; i < count; ++i) {
        const auto* text = static_cast<const char*>(sqlite3_column_blob(st, i));
        row += std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i))) + "|";
      }
      rows.insert(row);
    }
  } else {
    ADD_FAILURE() << sqlite3_errmsg(db);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// An instance is served by one server: while it runs, what `PORT=... ./run.sh`
// does to the instance (the installer, then a second lark on it) is refused
// and writes nothing, and the first server keeps its MessageHandle.
TEST_F(DemoSite, ARunningInstanceIsNotServedTwiceNorChanged) {
  ASSERT_TRUE(lark_.Start()) << lark_.Out();
  ASSERT_EQ(StatusLine(Get(lark_.port, "/")), "HTTP/1.0 200 OK") << "the Start is over";
  const std::string inst = lark_.dir.path();
  const std::string holder = "process " + std::to_string(lark_.pid);
  const platform::RegistryKey key;
  const auto handle = key.Read(platform::kMessageHandleValue);
  ASSERT_TRUE(handle.has_value());
  auto state = [&] {
    auto files = Snapshot(inst);
    files.erase("stdout.txt");  // the first server's own output
    files.erase("stderr.txt");
    return files;
  };
  const auto before = state();

  const std::string installer = RunDemoInstaller(inst, FreePort());
  EXPECT_NE(installer.find(inst + " is served by " + holder + ": stop that server first"), std::string::npos)
      << installer;
  // run.sh (a copy whose instance is this one) refuses before it builds.
  TempDir root;
  MakeDirs(root / "scripts");
  std::filesystem::copy_file(std::string(LARK_SOURCE_DIR) + "/run.sh", root / "run.sh");
  const std::string lookup = std::string(LARK_SOURCE_DIR) + "/scripts/instance-server.sh";
  if (FileExists(lookup)) std::filesystem::copy_file(lookup, root / "scripts/instance-server.sh");
  std::filesystem::create_directory_symlink(inst, root / "instance");
  const int runStatus = std::system(("bash " + (root / "run.sh") + " >" + (root / "out.txt") + " 2>&1").c_str());
  EXPECT_TRUE(WIFEXITED(runStatus) && WEXITSTATUS(runStatus) == 1) << runStatus;
  EXPECT_NE(ReadFile(root / "out.txt").find("The server (" + holder + ") already serves " + (root / "instance") +
                                            ": nothing was built or changed."),
            std::string::npos)
      << ReadFile(root / "out.txt");

  LarkProcess second;
  second.programDirSetting = inst;
  ASSERT_TRUE(second.Start({}, false));
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_EQ(second.Err(), "lark: The instance " + inst + "/ is served by " + holder + ": this server does not start.\n");
  EXPECT_EQ(state(), before) << "nothing in the instance was written";
  EXPECT_EQ(key.Read(platform::kMessageHandleValue), handle) << "the running server's entry stays";
  EXPECT_EQ(StatusLine(Get(lark_.port, "/")), "HTTP/1.0 200 OK");

  EXPECT_EQ(lark_.Stop(), 0);
  ASSERT_TRUE(second.Start()) << "the instance is free once its server ended: " << second.Err();
  EXPECT_EQ(second.Stop(), 0);
}

// The lock file removed while the server runs (as a sweep of stale lock
// files would): the instance keeps its one server, and the installer and a
// second lark on it are refused as before.
TEST_F(DemoSite, ARemovedLockFileLetsNoSecondServerIn) {
  ASSERT_TRUE(lark_.Start()) << lark_.Out();
  ASSERT_EQ(StatusLine(Get(lark_.port, "/")), "HTTP/1.0 200 OK") << "the Start is over";
  const std::string inst = lark_.dir.path();
  const std::string holder = "process " + std::to_string(lark_.pid);
  ASSERT_EQ(::unlink((inst + "/LARK.LCK").c_str()), 0);
  const std::string settings = ReadFile(inst + "/HTTPSERV.INI");

  const std::string installer = RunDemoInstaller(inst, FreePort());
  EXPECT_NE(installer.find(inst + " is served by " + holder + ": stop that server first"), std::string::npos)
      << installer;
  EXPECT_EQ(ReadFile(inst + "/HTTPSERV.INI"), settings) << "the served instance keeps its port";
  LarkProcess second;
  second.programDirSetting = inst;
  ASSERT_TRUE(second.Start({}, false));
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_EQ(second.Err(), "lark: The instance " + inst + "/ is served by " + holder + ": this server does not start.\n");
  EXPECT_EQ(StatusLine(Get(lark_.port, "/")), "HTTP/1.0 200 OK");
  EXPECT_EQ(lark_.Stop(), 0);
}

TEST(DemoInstaller, BringsTheLandedScriptsInstanceUpToDateAndChangesNothingElse) {
  TempDir fresh;
  ASSERT_EQ(RunDemoInstaller(fresh.path(), kInstallerPort), "");
  TempDir old;
  ASSERT_EQ(RunDemoInstaller(old.path(), kInstallerPort, std::string(LARK_SOURCE_DIR) +
                                                             "/server/tests/data/landed-install-demo.sh"),
            "");
  const std::string tables = old / "Data/tables.sqlite";
  std::map<std::string, std::set<std::string>> rows;
  std::map<std::string, int> widths;
  for (const char* table : kUserTables) rows[table] = Rows(tables, table, 0, &widths[table]);
  const std::string password = ReadFile(old / "demo-password.txt");
  ASSERT_TRUE(std::filesystem::is_symlink(old / "testpage.so")) << "the landed script linked the test plug-in";

  ASSERT_EQ(RunDemoInstaller(old.path(), kInstallerPort), "");
  EXPECT_FALSE(std::filesystem::is_symlink(old / "testpage.so")) << "no test plug-in stays in an instance";
  for (const auto& entry : std::filesystem::directory_iterator(old.path())) {
    if (!entry.is_symlink()) continue;
    EXPECT_EQ(std::filesystem::read_symlink(entry.path()).string().find("/tests/"), std::string::npos) << entry.path();
  }
  for (const char* page : kPages) {
    const std::string text = ReadFile(old / page);
    EXPECT_EQ(text.substr(0, kMarker.size()), kMarker) << page;
    EXPECT_EQ(text, ReadFile(fresh / page)) << page;
  }
  // Users, passwords and rules stay as they were; the board's users and
  // groups join them, and USERS gains the kit pages' and the user profiles'
  // custom fields. DEFAULT, the template of registered users, joins the
  // group USERS: of its row only the name and the password stay.
  for (const char* table : kUserTables) {
    const std::set<std::string> now = Rows(tables, table, widths[table]);
    std::vector<std::string> gone;
    for (const std::string& row : rows[table]) {
      std::string kept = row;
      if (std::string_view(table) == "USERS" && row.starts_with("DEFAULT|")) {
        std::size_t cut = 0;
        for (int field = 0; field < 3 && cut != std::string::npos; ++field) cut = row.find('|', cut + 1);
        kept = row.substr(0, cut + 1);
      }
      const auto at = now.lower_bound(kept);
      if (at == now.end() || !at->starts_with(kept)) gone.push_back(row);
    }
    EXPECT_TRUE(gone.empty()) << table << ": " << testing::PrintToString(gone);
  }
  EXPECT_EQ(ReadFile(old / "Data/demo-password.txt"), password) << "moved beside the user tables, unchanged";
  EXPECT_FALSE(FileExists(old / "demo-password.txt"));
  struct stat st{};
  ASSERT_EQ(::stat((old / "Data/demo-password.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(BoardPasswords(old.path()).size(), 5u);
  // The file library's rules and the rule of the kit page's pictures reach
  // an instance made before them.
  const std::set<std::string> rules = Rows(tables, "ACCESS", 0, nullptr, "MODULE, RESOURCE, ACTION");
  for (const char* rule : {"FILELIB|ADMINISTRATOR||", "FILELIB|GAMES|READ|", "FILELIB|UTILS|READ|",
                           "FILELIB|UPLOADS|READ|", "FILELIB|UPLOADS|WRITE|", "FILELIB|DOCS|READ|",
                           "FILELIB|DOCS|WRITE|"})
    EXPECT_EQ(rules.count(rule), 1u) << rule << " " << testing::PrintToString(rules);
  EXPECT_EQ(std::count_if(rules.begin(), rules.end(),
                          [](const std::string& r) { return r.starts_with("SERVER|") && r.ends_with("/HTDOCS/IMG/|GET|"); }),
            1)
      << testing::PrintToString(rules);
  // The board's mail fields, fixed by the operator, with alice's and bob's
  // names.
  const std::set<std::string> fields = Rows(tables, "FIELDS");
  EXPECT_EQ(fields.count("MAIL_NAME|X|"), 1u) << testing::PrintToString(fields);
  EXPECT_EQ(fields.count("MAIL_ALIAS|X|"), 1u);
  const std::set<std::string> mail = Rows(tables, "USERS", 0, nullptr, "LOGINNAME, MAIL_NAME, MAIL_ALIAS");
  for (const char* row : {"ALICE|ALICE|AL|", "BOB|BOB||", "CAROL|||"}) EXPECT_EQ(mail.count(row), 1u) << row;
  const std::string ini = ReadFile(old / "HTTPSERV.INI");
  EXPECT_EQ(ini.find("MaxSockets="), std::string::npos) << "the settings of an instance stay";
  EXPECT_NE(ini.find("UseDefaultDoc=1"), std::string::npos);

  const auto everything = Snapshot(old.path());
  ASSERT_EQ(RunDemoInstaller(old.path(), kInstallerPort), "");
  EXPECT_EQ(Snapshot(old.path()), everything) << "a run with nothing to do changes no file";
}

TEST(DemoInstaller, RewritesAMarkedPageAndKeepsAPageWhoseMarkerWasRemoved) {
  TempDir inst;
  ASSERT_EQ(RunDemoInstaller(inst.path(), kInstallerPort), "");
  const std::string home = ReadFile(inst / "htdocs/index.html");
  const std::string members = ReadFile(inst / "htdocs/members/index.html");
  ASSERT_EQ(members.substr(0, kMarker.size()), kMarker);
  const std::string ownMembers = members.substr(kMarker.size()) + "<p>The operator's own line.</p>\n";
  const std::string ownDefault = "<html><body>An operator's own default page.</body></html>\n";
  WriteFile(inst / "htdocs/index.html", home + "<p>Edited, but still marked.</p>\n");
  WriteFile(inst / "htdocs/members/index.html", ownMembers);
  WriteFile(inst / "default.html", ownDefault);

  ASSERT_EQ(RunDemoInstaller(inst.path(), kInstallerPort), "");
  EXPECT_EQ(ReadFile(inst / "htdocs/index.html"), home);
  EXPECT_EQ(ReadFile(inst / "htdocs/members/index.html"), ownMembers);
  EXPECT_EQ(ReadFile(inst / "default.html"), ownDefault);
}

// Every page of the demo declares the character set its forms send and
// its text is read in (UTF-8), where a browser looks for it: in the first
// 1024 bytes. Pages without their own head (fragments) are left out.
TEST(DemoPages, EveryPageDeclaresItsCharacterSet) {
  int pages = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(LARK_SOURCE_DIR) + "/demo/site")) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".htm" && ext != ".html")) continue;
    const std::string text = ReadFile(entry.path().string());
    if (text.find("<head>") == std::string::npos) continue;
    ++pages;
    EXPECT_NE(text.substr(0, 1024).find("<head><meta charset=\"utf-8\">"), std::string::npos) << entry.path();
  }
  EXPECT_GE(pages, 40);
}

// An instance made while the guestbook's pages lay in LarkDB/ itself, shared
// with every other view: its guestbook views move to LarkDB/guestbook/ and
// the installer's old pages go; an operator's own page there stays.
TEST(DemoInstaller, MovesTheGuestbookViewsOfAnEarlierInstanceIntoTheirOwnFolder) {
  TempDir inst;
  ASSERT_EQ(InstallDemoSite(inst.path(), kInstallerPort), "");
  const std::string views = inst / "LarkDB/tables.sqlite";
  const std::set<std::string> moved = Rows(views, "ldviews", 0, nullptr, "VNAME, VTMPLPATH");
  for (const char* row : {"GUESTBOOK|LarkDB/guestbook|", "GUEST_ADD|LarkDB/guestbook|", "GUEST_EDIT|LarkDB/guestbook|"})
    EXPECT_EQ(moved.count(row), 1u) << row << testing::PrintToString(moved);
  const char* const pages[] = {"guestbook", "guestform", "added", "edited", "editform"};
  for (const char* page : pages) {
    EXPECT_FALSE(FileExists(inst / ("LarkDB/" + std::string(page) + ".htm"))) << page;
    WriteFile(inst / ("LarkDB/" + std::string(page) + ".htm"), ReadFile(inst / ("LarkDB/guestbook/" + std::string(page) + ".htm")));
  }
  WriteFile(inst / "LarkDB/edited.htm", "<p>The operator's own page.</p>\n");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(views.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "UPDATE ldviews SET VTMPLPATH = '' WHERE VNAME LIKE 'GUEST%'", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  ASSERT_EQ(RunDemoInstaller(inst.path(), kInstallerPort), "");
  EXPECT_EQ(Rows(views, "ldviews", 0, nullptr, "VNAME, VTMPLPATH"), moved);
  for (const char* page : pages)
    EXPECT_EQ(FileExists(inst / ("LarkDB/" + std::string(page) + ".htm")), std::string_view(page) == "edited") << page;
  EXPECT_EQ(ReadFile(inst / "LarkDB/edited.htm"), "<p>The operator's own page.</p>\n");
}

// What a fresh install holds, one line per entry (sorted by path), in the
// form of server/tests/data/demo-site.manifest: "dir MODE PATH", "file MODE
// SHA256 PATH", "link TARGET PATH" and, for each table of an SQLite file,
// "table SHA256 PATH NAME" over its rows in rowid order. Only what differs
// from one install to the next is replaced: the instance's path (also in
// capitals, as the folder rules store it) by @INSTANCE@, the generated
// passwords by @PASSWORD@ and their hashes by @HASH@. The board's
// data set (kzbbs/) is kzgen's output, so its files are listed without
// their contents; the links to the program folder's libraries are checked
// apart, since that folder holds what the build made.
class SiteManifest {
 public:
  explicit SiteManifest(const std::string& root) : root_(root) {
    std::string upper = root;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    replacements_ = {{root, "@INSTANCE@"}, {upper, "@INSTANCE@"}};
    for (const auto& [user, password] : BoardPasswords(root)) replacements_.emplace_back(password, "@PASSWORD@");
    replacements_.emplace_back(DemoPassword(root), "@PASSWORD@");
  }

  std::string Lines() const {
    std::map<std::string, std::string> lines;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      const std::string path = entry.path().lexically_relative(root_).string();
      struct stat st{};
      if (::lstat(entry.path().c_str(), &st) != 0) {
        ADD_FAILURE() << path;
        continue;
      }
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
      if (S_ISLNK(st.st_mode)) {
        if (path.find('/') == std::string::npos && path.ends_with(".so")) continue;
        lines[path] = "link " + Normal(std::filesystem::read_symlink(entry.path()).string()) + " " + path;
      } else if (S_ISDIR(st.st_mode)) {
        lines[path] = std::string("dir ") + mode + " " + path;
      } else if (path.ends_with(".sqlite")) {
        lines[path] = std::string("file ") + mode + " - " + path;
        for (const auto& [table, rows] : Tables(entry.path()))
          lines[path + "\t" + table] = "table " + Sha256(rows) + " " + path + " " + table;
      } else {
        const std::string sum = path.starts_with("kzbbs/") ? "-" : Sha256(Normal(ReadFile(entry.path())));
        lines[path] = std::string("file ") + mode + " " + sum + " " + path;
      }
    }
    std::string text;
    for (const auto& [path, line] : lines) text += line + "\n";
    return text;
  }

 private:
  std::string Normal(std::string text) const {
    for (const auto& [from, to] : replacements_) {
      if (from.empty()) continue;
      for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    }
    return text;
  }

  static std::string Sha256(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
  }

  // Each table's rows in rowid order, a line each, values as text joined by
  // "|"; a password hash (USERS, and TEMP, the copy a new field leaves) is
  // @HASH@ (an empty one stays empty).
  std::map<std::string, std::string> Tables(const std::filesystem::path& file) const {
    std::map<std::string, std::string> tables;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << file;
      sqlite3_close(db);
      return tables;
    }
    std::vector<std::string> names;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    for (const std::string& name : names) {
      std::string& rows = tables[name];
      const std::string sql = "SELECT * FROM \"" + name + "\" ORDER BY rowid";
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << file << " " << name << ": " << sqlite3_errmsg(db);
        continue;
      }
      while (sqlite3_step(st) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
          const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, i));
          std::string value(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
          if (std::string_view(sqlite3_column_name(st, i)) == "PASSHASH" && !value.empty())
            value = "@HASH@";
          rows += Normal(value) + "|";
        }
        rows += "\n";
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return tables;
  }

  std::string root_;
  std::vector<std::pair<std::string, std::string>> replacements_;
};

// A fresh install holds the recorded site: every page, template, picture
// and settings file with its bytes and mode, every folder, the rows of
// every table (the user tables' users, groups, fields and access rules in
// the order they were added), and a link to each library of the program
// folder. A change to the site is recorded by writing the lines that the
// failure lists as installed into the manifest in place of the recorded ones.
TEST(DemoInstaller, AFreshInstallHoldsTheRecordedSite) {
  TempDir inst;
  const mode_t umask = ::umask(022);
  const std::string failure = RunDemoInstaller(inst.path(), kInstallerPort);
  ::umask(umask);
  ASSERT_EQ(failure, "");
  // The lines of each side that the other lacks (the recorded file's
  // comments, lines starting with "#", aside).
  const auto lines = [](const std::string& text) {
    std::set<std::string> set;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      if (end > at && text[at] != '#') set.insert(text.substr(at, end - at));
    }
    return set;
  };
  const std::set<std::string> installed = lines(SiteManifest(inst.path()).Lines());
  const std::set<std::string> recorded =
      lines(ReadFile(std::string(LARK_SOURCE_DIR) + "/server/tests/data/demo-site.manifest"));
  const auto only = [](const std::set<std::string>& these, const std::set<std::string>& others) {
    std::string text;
    for (const std::string& line : these)
      if (!others.contains(line)) text += line + "\n";
    return text;
  };
  const std::string missing = only(recorded, installed), unexpected = only(installed, recorded);
  EXPECT_TRUE(missing.empty() && unexpected.empty())
      << "recorded, not installed:\n" << missing << "installed, not recorded:\n" << unexpected;
  std::set<std::string> libraries, links;
  for (const auto& entry : std::filesystem::directory_iterator(LARK_BIN_DIR))
    if (entry.path().extension() == ".so") libraries.insert(entry.path().filename().string());
  for (const auto& entry : std::filesystem::directory_iterator(inst.path())) {
    if (!entry.is_symlink()) continue;
    const std::string name = entry.path().filename().string();
    links.insert(name);
    EXPECT_EQ(std::filesystem::read_symlink(entry.path()),
              std::filesystem::canonical(LARK_BIN_DIR) / name);
  }
  EXPECT_EQ(links, libraries);
}

// Runs larkuser on the instance's user tables; its exit status.
int Larkuser(const LarkProcess& lark, const std::string& args, const std::string& input = {}) {
  const std::string command = "printf '%s\\n' '" + input + "' | " + std::string(LARK_BIN_DIR) + "/larkuser " +
                              args + " >>" + (lark.dir / "larkuser.txt") + " 2>&1";
  return WEXITSTATUS(std::system(command.c_str()));
}

TEST_F(DemoSite, AGroupAUserAndARuleFromTheUserToolThenTheUserDeleted) {
  MakeDirs(lark_.dir / "htdocs/team");
  WriteFile(lark_.dir / "htdocs/team/plan.txt", "the team's plan");
  const std::string data = lark_.dir / "Data";
  ASSERT_EQ(Larkuser(lark_, "group " + data + " Team"), 0) << ReadFile(lark_.dir / "larkuser.txt");
  ASSERT_EQ(Larkuser(lark_, "adduser " + data + " mate", "matepw"), 0)
      << ReadFile(lark_.dir / "larkuser.txt");
  ASSERT_EQ(Larkuser(lark_, "member " + data + " mate team"), 0) << ReadFile(lark_.dir / "larkuser.txt");
  ASSERT_EQ(Larkuser(lark_, "rule " + data + " --dir " + (lark_.dir / "htdocs/team") +
                                " --enforce Y --group Team --user mate"),
            0)
      << ReadFile(lark_.dir / "larkuser.txt");
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::string mate = Base64("mate:matepw");
  EXPECT_EQ(StatusLine(Get(lark_.port, "/team/plan.txt")), "HTTP/1.0 401 Unauthorized");
  EXPECT_EQ(StatusLine(Get(lark_.port, "/team/plan.txt", mate)), "HTTP/1.0 200 OK");

  // Deleted while the server runs: the login is refused, and the rule no
  // longer names the user, so a new user of the same name, who is in no
  // group, is not admitted by it.
  ASSERT_EQ(Larkuser(lark_, "deluser " + data + " MATE"), 0) << ReadFile(lark_.dir / "larkuser.txt");
  EXPECT_EQ(StatusLine(Get(lark_.port, "/team/plan.txt", mate)), "HTTP/1.0 401 Unauthorized");
  ASSERT_EQ(Larkuser(lark_, "adduser " + data + " mate", "matepw"), 0)
      << ReadFile(lark_.dir / "larkuser.txt");
  EXPECT_EQ(StatusLine(Get(lark_.port, "/", mate)), "HTTP/1.0 200 OK") << "the new user logs in";
  EXPECT_EQ(StatusLine(Get(lark_.port, "/team/plan.txt", mate)), "HTTP/1.0 401 Unauthorized");
  EXPECT_EQ(lark_.Stop(), 0);
}

TEST_F(DemoSite, HitsAndLoginsFromTwoAddressesAreSavedInStatsDat) {
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::string demo = Base64("demo:" + password_);
  // From 127.0.0.1: a new entry without a login, then the login (the entry
  // updated), then no credentials (answer 3: 401, not counted).
  EXPECT_EQ(StatusLine(Get(lark_.port, "/")), "HTTP/1.0 200 OK");
  EXPECT_EQ(StatusLine(Get(lark_.port, "/members/", demo)), "HTTP/1.0 200 OK");
  EXPECT_EQ(StatusLine(Get(lark_.port, "/")), "HTTP/1.0 401 Unauthorized");
  // From 127.0.0.2: a new entry with the login, then a wrong password.
  EXPECT_EQ(StatusLine(Get(lark_.port, "/members/", demo, "127.0.0.2")), "HTTP/1.0 200 OK");
  EXPECT_EQ(StatusLine(Get(lark_.port, "/members/", Base64("demo:wrong"), "127.0.0.2")),
            "HTTP/1.0 401 Unauthorized");
  EXPECT_EQ(lark_.Stop(), 0);

  for (int run = 0; run < 2; ++run) {
    const std::string file = ReadFile(lark_.dir / "STATS.DAT");
    ASSERT_EQ(file.size(), 42800u);
    for (int length = 0; length < 4; ++length) {
      SCOPED_TRACE("run " + std::to_string(run) + ", bucket length " + std::to_string(length));
      const SavedRecord hits = Saved(file, 0, length);
      EXPECT_EQ(hits.total[1], 3) << "requests answered 1 or 2";
      EXPECT_EQ(hits.total[0], 2) << "those with an accepted login";
      const SavedRecord logins = Saved(file, 1, length);
      EXPECT_EQ(logins.total[1], 2) << "new entries";
      EXPECT_EQ(logins.total[0], 1) << "new entries with a login";
    }
    if (run == 0) {
      ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
      EXPECT_EQ(lark_.Stop(), 0);
    }
  }
}

TEST(LarkStats, AnIdleConnectionIsSampledTwiceASecond) {
  LarkProcess lark;
  ASSERT_TRUE(lark.Start()) << lark.Out() << lark.Err();
  const auto started = std::chrono::steady_clock::now();
  constexpr int kHeldSeconds = 3;
  {
    platform::UniqueFd idle = Connect(lark.port);
    ASSERT_TRUE(idle);
    std::this_thread::sleep_for(std::chrono::seconds(kHeldSeconds));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(lark.Stop(), 0);
  const SavedRecord connections = Saved(ReadFile(lark.dir / "STATS.DAT"), 2, 0);
  EXPECT_GE(connections.total[1], 2 * (kHeldSeconds - 1));
  EXPECT_EQ(connections.total[0], 0) << "the first series is fed 0";
  EXPECT_NEAR(static_cast<double>(connections.samples[1]), 2 * ran, 4.0) << "ran " << ran << " s";
  EXPECT_EQ(connections.samples[0], connections.samples[1]);
}

}  // namespace
}  // namespace lark::test
