// The file library through the real server on the demo site: directory
// lists under the access rules, file lists page by page, new files and the
// search followed through every next page, downloads in place, as copies
// and behind a password, the administrator's commands, and uploads.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "demo_instance.h"
#include "http_client.h"
#include "lark_process.h"
#include "platform/ini_file.h"
#include "sync_fault.h"

namespace lark::test {
namespace {

// Each visitor comes from an address of its own: the realm store refuses an
// address that logged in and comes back without a login.
constexpr std::string_view kAnonymous = "127.0.0.1";
// Request sends from kAliceFrom for "alice" and from kAdminFrom for any other named user, so a
// test that adds a third user would share the administrator's address.
constexpr std::string_view kAliceFrom = "127.0.0.2";
constexpr std::string_view kAdminFrom = "127.0.0.3";

// Encodes in standard Base64 for the Basic Authorization header. Each full triple of bytes becomes
// four digits of six bits each. A tail of one or two bytes is padded with '='. For example, "ab"
// gives v = 0x616200, the digits 24, 22 and 8, and so "YWI=".
std::string Base64(std::string_view in) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Testing i + 2 < size, rather than i < size - 2, keeps the bound from wrapping around on inputs
  // shorter than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8 |
                       static_cast<unsigned char>(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kDigits[(v >> s) & 63];
  }
  // One or two bytes are left over. The missing low bytes stay zero in v, so the last digit that
  // is written carries only real bits.
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    // The third digit exists only when two bytes remain. With one byte, both trailing places are
    // '='.
    out += i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Keeps each line of body that starts with kind and then '|', without those two characters. For
// "F|A|3\nN|B|1" and 'F' the result is {"A|3"}. A last line without '\n' still counts, because end
// falls back to body.size(). Empty lines and a lone "F" are skipped.
std::vector<std::string> Lines(const std::string& body, char kind) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t end = body.find('\n', at);
    if (end == std::string::npos) end = body.size();
    // The test at + 1 < end keeps the '|' check inside the current line, so it never reads the
    // newline or past the end of the body.
    if (end > at && body[at] == kind && at + 1 < end && body[at + 1] == '|') out.push_back(body.substr(at + 2, end - at - 2));
    at = end + 1;
  }
  return out;
}

// Splits on every '|' and keeps empty fields, so "A||B" gives {"A", "", "B"} and "" gives {""}.
// The result always has at least one element, which lets callers use .at(0) without a check.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t bar = line.find('|', at);
    out.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos) return out;
    at = bar + 1;
  }
}

// Holds one server reply. status is the first line, head is everything before the first blank line
// (status line included), and body is what Body() extracts.
struct Answer {
  std::string status;
  std::string head;
  std::string body;

  // The status code; "404" also for the demo's default document, which
  // the server sends in place of a page that is not found.
  std::string Code() const {
    if (body.find("This is the default document") != std::string::npos) return "404";
    // Offset 9 skips "HTTP/1.0 " and takes three characters, so "HTTP/1.0 200 OK" gives "200". A
    // status line shorter than 12 characters is returned whole, which fails any comparison with a
    // code.
    return status.size() >= 12 ? status.substr(9, 3) : status;
  }

  // The first fields of the "F|" lines.
  std::vector<std::string> Names(std::size_t field = 0) const {
    std::vector<std::string> out;
    // Fields(...).at(field) throws std::out_of_range when an "F|" line has fewer fields than asked
    // for. The test then fails instead of reading garbage.
    for (const std::string& line : Lines(body, 'F')) out.push_back(Fields(line).at(field));
    return out;
  }
  std::string Next() const {
    const std::vector<std::string> n = Lines(body, 'N');
    return n.empty() ? "<none>" : Fields(n.front()).at(0);
  }
  // True only when the second field of the first N line, $MORE, is exactly "1". A missing N line
  // counts as no more pages.
  bool More() const {
    const std::vector<std::string> n = Lines(body, 'N');
    return !n.empty() && Fields(n.front()).at(1) == "1";
  }
};

// Test templates: one machine-readable line per item.
const std::map<std::string, std::string> kTemplates = {
    {"tdir.htm", "<$while $LIST GAMES* UTIL*>F|<$NAME>|<$TOTAL>\n<$end>"},
    {"tall.htm", "<$while $LIST *>F|<$NAME>\n<$end>"},
    {"twrite.htm", "<$ACCESSMODE WRITE><$while $LIST *>F|<$NAME>\n<$end>"},
    {"tfiles.htm",
     "<$while $LIST>F|<$NAME>|<$DOWNLOADS>|<$SHORT>|<$LONG>\n<$while $TEXT>L|<$NAME>|<$LINE>\n"
     "<$end><$end>N|<$NEXT>|<$MORE>\n"},
    {"tlist.htm", "<$while $LIST>F|<$NAME>|<$DIR>\n<$end>N|<$NEXT>|<$MORE>\n"},
    {"tpath.htm", "<$while $LIST>F|<$NAME>\n<$end>"},
};

// Each test gets its own demo site and server. The test templates are written into filelib/ first.
// The demo passwords of alice and admin are turned into Basic credentials, and the K drive is
// pointed at the site's kzbbs folder, all before the server starts.
class FileLibrarySite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InstallDemoSite(lark_.dir.path(), lark_.port), "");
    // The templates must be on disk before any request names them. Their file names are the last
    // path element of the requests below, such as ".tfiles".
    for (const auto& [name, text] : kTemplates) WriteFile(lark_.dir / ("filelib/" + name), text);
    const std::string passwords = ReadFile(lark_.dir / "Data/board-passwords.txt");
    // Each password line reads "user password". For "alice secret\n", the text after "alice " up
    // to the newline gives auth_["alice"] = Base64("alice:secret").
    for (const std::string user : {"alice", "admin"}) {
      const std::size_t at = passwords.find(user + " ");
      ASSERT_NE(at, std::string::npos);
      const std::size_t from = at + user.size() + 1;
      // If the user's line is the last one and has no newline, find returns npos. The length npos
      // - from then makes substr take the rest of the file.
      auth_[user] = Base64(user + ":" + passwords.substr(from, passwords.find('\n', from) - from));
    }
    ::setenv("KZDRIVES", ("K=" + (lark_.dir / "kzbbs")).c_str(), 1);
    // The hook runs after the site is installed and KZDRIVES is set, but before Start. A subclass
    // can therefore change the INI file or the process environment and have the server see it.
    BeforeStart();
    ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  }
  // Settings a test's fixture changes before the server starts.
  virtual void BeforeStart() {}
  // A non-zero exit status from the server fails the test, and its captured output is printed with
  // it.
  void TearDown() override { EXPECT_EQ(lark_.Stop(), 0) << lark_.Out() << lark_.Err(); }

  // Builds an HTTP/1.0 request by hand. Only POST gets Content-Type and Content-Length, so a GET
  // never carries a body. The user name selects both the credentials and the source address.
  Answer Request(const std::string& method, const std::string& path, const std::string& user,
                 const std::string& body = {},
                 const std::string& contentType = "application/x-www-form-urlencoded") {
    std::string request = method + " " + path + " HTTP/1.0\r\n";
    std::string_view from = kAnonymous;
    if (!user.empty()) {
      request += "Authorization: Basic " + auth_.at(user) + "\r\n";
      from = user == "alice" ? kAliceFrom : kAdminFrom;
    }
    if (method == "POST")
      request += "Content-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    // The reply is split at the first blank line. If there is none, end is npos and head becomes
    // the whole reply.
    const std::string answer = ExchangeFrom(from, lark_.port, request + "\r\n" + body);
    const std::size_t end = answer.find("\r\n\r\n");
    return {StatusLine(answer), answer.substr(0, end), Body(answer)};
  }
  Answer Get(const std::string& path, const std::string& user = {}) { return Request("GET", path, user); }
  Answer Post(const std::string& path, const std::string& body, const std::string& user = {}) {
    return Request("POST", path, user, body);
  }
  // Admin's command on the demo's post path with page size 1.
  Answer Admin(const std::string& form, const std::string& user = "admin") {
    return Post("/$FILELIB.post.tfiles", form, user);
  }
  // Asks as admin, so access rules never hide a file. The page size is 0, which the tests use to
  // get a directory's whole list on one page.
  std::vector<std::string> Listing(const std::string& dir) {
    return Get("/$FILELIB.files." + dir + ".*.0.tfiles", "admin").Names();
  }
  // The K drive's root: KZDRIVES maps K to this same kzbbs folder, so these are the paths the
  // server writes.
  std::string Board(const std::string& path) { return lark_.dir / ("kzbbs/" + path); }

  LarkProcess lark_;
  std::map<std::string, std::string> auth_;
};

// Tests compare the full status line, so a different reason phrase or protocol version also fails.
const std::string kOk = "HTTP/1.0 200 OK";

TEST_F(FileLibrarySite, DirectoriesUnderTheRules) {
  // tdir lists only GAMES* and UTIL*, so UTILS matches while UPLOADS, DOCS and PRIVATE never show
  // here. alice sees both; the anonymous visitor sees only GAMES.
  EXPECT_EQ(Get("/$FILELIB.dir.*.tdir", "alice").Names(), (std::vector<std::string>{"GAMES", "UTILS"}));
  EXPECT_EQ(Get("/$FILELIB.dir.*.tdir").Names(), (std::vector<std::string>{"GAMES"}));
  // twrite asks for write access. That leaves alice only UPLOADS, leaves the anonymous visitor
  // nothing, and gives admin all five directories.
  EXPECT_EQ(Get("/$FILELIB.dir.*.twrite", "alice").Names(), (std::vector<std::string>{"UPLOADS"}));
  EXPECT_EQ(Get("/$FILELIB.dir.*.twrite").Names(), (std::vector<std::string>{}));
  const std::vector<std::string> all = Get("/$FILELIB.dir.*.twrite", "admin").Names();
  // The administrator's list is compared as a set, so the order of directories is not part of what
  // is checked.
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()),
            (std::set<std::string>{"GAMES", "UTILS", "UPLOADS", "DOCS", "PRIVATE"}));
  // $TOTAL counts the open directory's files.
  const std::vector<std::string> games = Lines(Get("/$FILELIB.dir.*.tdir").body, 'F');
  ASSERT_EQ(games.size(), 1u);
  // Eight, the same eight files that the page-by-page walk in FileListsAndDescriptions collects
  // from GAMES.
  EXPECT_EQ(games[0], "GAMES|8");

  // Without a template, alice's request for PRIVATE answers 401. admin gets the one file of that
  // directory.
  EXPECT_EQ(Get("/$FILELIB.files.PRIVATE", "alice").Code(), "401");
  EXPECT_EQ(Get("/$FILELIB.files.PRIVATE.*.0.tfiles", "admin").Names(), (std::vector<std::string>{"PLANS.TXT"}));
  // A prefix of a directory's name opens nothing.
  EXPECT_EQ(Get("/$FILELIB.files.GAM.*.0.tfiles", "admin").Names(), (std::vector<std::string>{}));
  // The demo's own pages.
  const Answer demo = Get("/$FILELIB.dir");
  // The demo's own dir page. It must link GAMES with page size 20 and leave no "<$" tag
  // unexpanded.
  ASSERT_EQ(demo.status, kOk);
  EXPECT_NE(demo.body.find("/$FILELIB.files.GAMES.*.20"), std::string::npos) << demo.body;
  EXPECT_EQ(demo.body.find("<$"), std::string::npos);
  EXPECT_NE(Get("/").body.find("/$FILELIB.dir"), std::string::npos) << "the home page links the library";

  // The pattern of the path, when the template gives $LIST none; an empty
  // pattern matches no directory (the demo's page asks for "*").
  EXPECT_EQ(Get("/$FILELIB.dir.U*.tpath", "admin").Names(), (std::vector<std::string>{"UPLOADS", "UTILS"}));
  // The demo's dir.htm is replaced while the server runs. The next request already uses the
  // pattern-less template, and the bare path then supplies no pattern, so nothing is listed.
  WriteFile(lark_.dir / "filelib/dir.htm", kTemplates.at("tpath.htm"));
  EXPECT_EQ(Get("/$FILELIB.dir", "admin").Names(), (std::vector<std::string>{}));
}

TEST_F(FileLibrarySite, FileListsAndDescriptions) {
  // The path reads files.DIR.START.PAGESIZE.TEMPLATE. Starting at README with one file per page
  // gives README.TXT, with TETRIS as $NEXT and $MORE set.
  const Answer readme = Get("/$FILELIB.files.GAMES.README.1.tfiles");
  ASSERT_EQ(readme.status, kOk) << readme.body;
  EXPECT_EQ(readme.Names(), (std::vector<std::string>{"README.TXT"}));
  EXPECT_EQ(readme.Next(), "TETRIS");
  EXPECT_TRUE(readme.More());
  // A pattern as the start stops at its match, PUZZLE.ZIP. The next page begins at README, the
  // next name in order.
  const Answer before = Get("/$FILELIB.files.GAMES.PUZZLE*ZIP.1.tfiles");
  EXPECT_EQ(before.Names(), (std::vector<std::string>{"PUZZLE.ZIP"}));
  EXPECT_EQ(before.Next(), "README");

  // Every file once, in name order, following $NEXT with page size 3.
  std::vector<std::string> seen;
  std::string start = "*";
  // At most 10 pages, so a $NEXT that never ends cannot hang the test. Eight files at 3 per page
  // take 3 pages.
  for (int page = 0; page < 10; ++page) {
    const Answer a = Get("/$FILELIB.files.GAMES." + start + ".3.tfiles");
    for (const std::string& n : a.Names()) seen.push_back(n);
    if (!a.More()) break;
    start = a.Next();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ARCADE.ZIP", "CHESS.ZIP", "GAME1.ZIP", "LOCKED.ZIP", "OLDGAME.ZIP",
                                            "PUZZLE.ZIP", "README.TXT", "TETRIS.ZIP"}));

  const Answer all = Get("/$FILELIB.files.GAMES.*.0.tfiles");
  const std::vector<std::string> lines = Lines(all.body, 'L');
  // Collects the "L|" text lines of one file, which come from the nested $TEXT loop of tfiles.
  auto linesOf = [&lines](const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
      if (Fields(l).at(0) == name) out.push_back(Fields(l).at(1));
    return out;
  };
  EXPECT_EQ(linesOf("CHESS.ZIP"),
            (std::vector<std::string>{"Play chess against the computer", "Two players can share one board"}));
  EXPECT_EQ(linesOf("ARCADE.ZIP"), (std::vector<std::string>{"Ten arcade games of the eighties"}))
      << "the alternate path is no description";
  EXPECT_EQ(linesOf("GAME1.ZIP").size(), 2u);
  for (const std::string& line : Lines(all.body, 'F')) {
    const std::vector<std::string> f = Fields(line);
    if (f[0] == "CHESS.ZIP" || f[0] == "GAME1.ZIP") {
      // f[3] is $LONG in the F line. It is "1" for the two files that have long descriptions and
      // empty for README.TXT, which has no description at all.
      EXPECT_EQ(f[3], "1") << f[0];
    }
    if (f[0] == "README.TXT") {
      EXPECT_EQ(f[3], "") << "no description at all";
    }
  }
  // RETRO is only the alternate path's folder name, so it must appear nowhere in the listing.
  EXPECT_EQ(all.body.find("RETRO"), std::string::npos);
}

TEST_F(FileLibrarySite, NewFilesAndSearchFollowedPageByPage) {
  // new.30 is the window the assertions treat as days: today's files are in, and OLDGAME.ZIP, 100
  // days old, is out. Files of a directory alice cannot read are left out as well.
  const std::vector<std::string> recent = Get("/$FILELIB.new.30.0.0.0.tlist", "alice").Names();
  const std::set<std::string> recentSet(recent.begin(), recent.end());
  EXPECT_TRUE(recentSet.count("GAME1.ZIP") && recentSet.count("UTIL1.ZIP")) << "today's files";
  EXPECT_FALSE(recentSet.count("OLDGAME.ZIP")) << "100 days old";
  EXPECT_FALSE(recentSet.count("PLANS.TXT")) << "PRIVATE is not alice's";
  EXPECT_EQ(Get("/$FILELIB.new.30").status, kOk);

  // New files one to a page: each once, across GAMES and UTILS, and the
  // walk ends.
  std::vector<std::string> walked;
  // Only the part after "new." is kept, because $NEXT expands to that whole continuation, page
  // size and template included. It is appended to the same prefix on every page.
  std::string next = "30.0.0.1.tlist";
  for (int page = 0; page < 20; ++page) {
    const Answer a = Get("/$FILELIB.new." + next, "alice");
    ASSERT_EQ(a.status, kOk);
    for (const std::string& line : Lines(a.body, 'F')) walked.push_back(line);
    if (!a.More()) break;
    next = a.Next();
  }
  std::vector<std::string> names;
  for (const std::string& line : walked) names.push_back(Fields(line).at(0));
  // Equal sets alone would allow repeats. The size check next to it proves that each file came
  // exactly once across the one-per-page walk.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), recentSet);
  EXPECT_EQ(names.size(), recentSet.size()) << "each file once";

  // A search for ".ZIP" one to a page, posting KEY again on every page.
  std::vector<std::string> found;
  // The key and the libraries travel in the form, not in the path. Each page is therefore a POST
  // with the same body, while the path follows $NEXT.
  std::string path = "/$FILELIB.search.0.0.1.tlist";
  for (int page = 0; page < 30; ++page) {
    const Answer a = Post(path, "KEY=.ZIP&LIBRARIES=GAMES+UTILS", "alice");
    ASSERT_EQ(a.status, kOk);
    // Entries are "DIR/NAME", from the $DIR field of tlist. The same name in two directories
    // therefore counts twice, and a repeat on a later page shows up in the set check.
    for (const std::string& line : Lines(a.body, 'F')) found.push_back(Fields(line).at(1) + "/" + Fields(line).at(0));
    if (!a.More()) break;
    path = "/$FILELIB.search." + a.Next();
  }
  // Nine .ZIP files across GAMES and UTILS are visible to alice.
  EXPECT_EQ(found.size(), 9u) << ::testing::PrintToString(found);
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()).size(), found.size()) << "each once";

  // The long description is searched; LIBRARIES narrows the search; an
  // alternate path is not searched.
  EXPECT_EQ(Post("/$FILELIB.search.0.0.0.tlist", "KEY=nebula", "alice").Names(),
            (std::vector<std::string>{"GAME1.ZIP"}));
  // The same key restricted to UTILS finds nothing, because GAME1.ZIP lives in GAMES.
  EXPECT_EQ(Post("/$FILELIB.search.0.0.0.tlist", "KEY=nebula&LIBRARIES=UTILS", "alice").Names(),
            (std::vector<std::string>{}));
  // RETRO exists only in ARCADE.ZIP's alternate path, which the search does not look at. Its
  // description word "eighties" does find it.
  EXPECT_EQ(Post("/$FILELIB.search.0.0.0.tlist", "KEY=RETRO", "alice").Names(), (std::vector<std::string>{}));
  EXPECT_EQ(Post("/$FILELIB.search.0.0.0.tlist", "KEY=eighties", "alice").Names(),
            (std::vector<std::string>{"ARCADE.ZIP"}));

  // A search resumes at a directory index only when one is there: past the
  // last directory nothing is left to search, unless a further library
  // word starts again at the first directory.
  EXPECT_EQ(Get("/$FILELIB.search.99.0.100.tlist", "alice").Names(), (std::vector<std::string>{}));
  // The largest signed 32-bit value as the directory index still gives an empty list for admin,
  // who can read every directory.
  EXPECT_EQ(Get("/$FILELIB.search.2147483647.0.100.tlist", "admin").Names(), (std::vector<std::string>{}));
  const std::vector<std::string> utils = Post("/$FILELIB.search.0.0.100.tlist", "LIBRARIES=UTILS", "alice").Names();
  ASSERT_FALSE(utils.empty());
  // The trailing ".1" starts a further library word. From index 99, past the last directory, the
  // GAMES+UTILS search gives exactly what a UTILS-only search from 0 gives.
  EXPECT_EQ(Post("/$FILELIB.search.99.0.100.tlist.1", "LIBRARIES=GAMES+UTILS", "alice").Names(), utils);
}

TEST_F(FileLibrarySite, Downloads) {
  const Answer game = Get("/$FILELIB.send.GAMES.GAME1.ZIP");
  ASSERT_EQ(game.status, kOk) << game.body;
  // The body must equal the stored bytes exactly, and the head must carry the zip content type.
  EXPECT_EQ(game.body, ReadFile(Board("FILES/GAMES/GAME1.ZIP")));
  EXPECT_NE(game.head.find("Content-type: application/zip"), std::string::npos) << game.head;
  const Answer listed = Get("/$FILELIB.files.GAMES.GAME1*ZIP.1.tfiles");
  ASSERT_EQ(Lines(listed.body, 'F').size(), 1u);
  // Field 1 is $DOWNLOADS. The one GET above raised it from 3 to 4.
  EXPECT_EQ(Fields(Lines(listed.body, 'F')[0]).at(1), "4") << "3 before the download";

  // Lower-case directory and file names still find the file, which is stored as tetris.zip in
  // upper-case GAMES.
  EXPECT_EQ(Get("/$FILELIB.send.games.tetris.zip").body, ReadFile(Board("FILES/GAMES/tetris.zip")));
  // ARCADE.ZIP listed in GAMES is sent from its alternate path, ALT/RETRO.
  EXPECT_EQ(Get("/$FILELIB.send.GAMES.ARCADE.ZIP").body, ReadFile(Board("ALT/RETRO/ARCADE.ZIP")));
  EXPECT_EQ(Get("/$FILELIB.send.GAMES.NOSUCH.ZIP").Code(), "404");
  // UTILS is closed to the anonymous visitor (401). A missing file answers 404.
  EXPECT_EQ(Get("/$FILELIB.send.UTILS.UTIL1.ZIP").Code(), "401");

  // UTILS copies before sending: the copy goes with the reply.
  const Answer util = Get("/$FILELIB.send.UTILS.UTIL1.ZIP", "alice");
  ASSERT_EQ(util.status, kOk);
  EXPECT_EQ(util.body, ReadFile(Board("FILES/UTILS/UTIL1.ZIP")));
  // After a download of a UTILS file, which is sent as a copy, the temp folder is scanned for any
  // .ZIP left behind.
  std::string leftovers;
  if (DIR* d = ::opendir((lark_.dir / "temp").c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string_view(e->d_name).ends_with(".ZIP")) leftovers += std::string(e->d_name) + " ";
    ::closedir(d);
  }
  EXPECT_EQ(leftovers, "") << "no copy stays in the temp folder";

  // A protected file answers 200 with the password page, not with the file. A wrong password gets
  // that page again.
  const Answer locked = Get("/$FILELIB.send.GAMES.LOCKED.ZIP");
  EXPECT_EQ(locked.status, kOk);
  EXPECT_NE(locked.body.find("id=\"password-page\""), std::string::npos) << locked.body;
  EXPECT_NE(Post("/$FILELIB.send.GAMES.LOCKED.ZIP", "PASSWORD=wrong").body.find("id=\"password-page\""),
            std::string::npos);
  EXPECT_EQ(Post("/$FILELIB.send.GAMES.LOCKED.ZIP", "PASSWORD=abc").body, ReadFile(Board("FILES/GAMES/LOCKED.ZIP")));

  const Answer memory = Get("/$FILELIB.memory");
  EXPECT_EQ(memory.status, kOk);
  // The memory page is only checked for a " / " somewhere in its body.
  EXPECT_NE(memory.body.find(" / "), std::string::npos) << memory.body;
}

// Wrong download passwords count per address as wrong logins do: the sixth
// try within the minute is refused without a check, also the right one,
// while another address still downloads.
TEST_F(FileLibrarySite, WrongFilePasswordsAreLimitedPerAddress) {
  // The request is built here rather than through Request, which picks the address from the user
  // name. This way any address can be used. The result is true only when the body is exactly
  // LOCKED.ZIP's bytes.
  auto tryPassword = [this](std::string_view from, const std::string& password) {
    const std::string form = "PASSWORD=" + password;
    const std::string answer = ExchangeFrom(from, lark_.port,
                                            "POST /$FILELIB.send.GAMES.LOCKED.ZIP HTTP/1.0\r\nContent-Type: "
                                            "application/x-www-form-urlencoded\r\nContent-Length: " +
                                                std::to_string(form.size()) + "\r\n\r\n" + form);
    return Body(answer) == ReadFile(Board("FILES/GAMES/LOCKED.ZIP"));
  };
  constexpr std::string_view kGuesser = "127.0.0.7";
  constexpr std::string_view kOther = "127.0.0.8";
  EXPECT_TRUE(tryPassword(kGuesser, "abc")) << "a right password leaves nothing counted";
  // Five wrong tries from one address. The right password after them is the sixth try and is
  // refused, while kOther is unaffected.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(tryPassword(kGuesser, "wrong" + std::to_string(i)));
  EXPECT_FALSE(tryPassword(kGuesser, "abc")) << "refused without a check";
  EXPECT_TRUE(tryPassword(kOther, "abc"));
  // From the same blocked address, a file without a password still downloads.
  EXPECT_EQ(Body(ExchangeFrom(kGuesser, lark_.port, "GET /$FILELIB.send.GAMES.GAME1.ZIP HTTP/1.0\r\n\r\n")),
            ReadFile(Board("FILES/GAMES/GAME1.ZIP")))
      << "files without a password are not limited";
}

TEST_F(FileLibrarySite, AdministratorCommands) {
  // Only admin may post commands; alice gets 401. P sets a password (the download then shows the
  // password page), and C removes it again.
  EXPECT_EQ(Admin("COMMAND=P&DIR=GAMES&FILE=README.TXT&PASSWORD=abc", "alice").Code(), "401");
  const Answer set = Admin("COMMAND=P&DIR=GAMES&FILE=README.TXT&PASSWORD=abc");
  ASSERT_EQ(set.status, kOk) << set.body;
  EXPECT_EQ(set.Names(), (std::vector<std::string>{"README.TXT"})) << "the files page from FILE, page size 1";
  EXPECT_NE(Get("/$FILELIB.send.GAMES.README.TXT").body.find("password-page"), std::string::npos);
  ASSERT_EQ(Admin("COMMAND=C&DIR=GAMES&FILE=README.TXT").status, kOk);
  EXPECT_EQ(Get("/$FILELIB.send.GAMES.README.TXT").body, ReadFile(Board("FILES/GAMES/README.TXT")));

  // D only takes the record out of the list and keeps the file. K removes both the record and the
  // file.
  ASSERT_EQ(Admin("COMMAND=D&DIR=DOCS&FILE=MANUAL.TXT").status, kOk);
  EXPECT_EQ(Listing("DOCS"), (std::vector<std::string>{"README.TXT"}));
  EXPECT_TRUE(FileExists(Board("FILES/DOCS/MANUAL.TXT"))) << "D keeps the file";
  ASSERT_EQ(Admin("COMMAND=K&DIR=DOCS&FILE=README.TXT").status, kOk);
  EXPECT_EQ(Listing("DOCS"), (std::vector<std::string>{}));
  EXPECT_FALSE(FileExists(Board("FILES/DOCS/README.TXT"))) << "K deletes it";

  // A new record, then refused names.
  ASSERT_EQ(Admin("COMMAND=N&DIR=DOCS&FILE=new.txt&DESC=Fresh").status, kOk);
  EXPECT_EQ(Listing("DOCS"), (std::vector<std::string>{"NEW.TXT"}));
  // URL-encoded backslash traversal, a slash and a newline in the name. N and K both answer 404
  // for each, and the list stays as it was.
  for (const std::string& bad : {std::string("..%5CX"), std::string("A%2FB"), std::string("A%0AB.TXT")}) {
    EXPECT_EQ(Admin("COMMAND=N&DIR=DOCS&FILE=" + bad).Code(), "404") << bad;
    EXPECT_EQ(Admin("COMMAND=K&DIR=DOCS&FILE=" + bad).Code(), "404") << bad;
  }
  EXPECT_EQ(Listing("DOCS"), (std::vector<std::string>{"NEW.TXT"}));
  // DIR must match a directory name exactly; DOC, one letter short of DOCS, is refused.
  EXPECT_EQ(Admin("COMMAND=N&DIR=DOC&FILE=X.TXT").Code(), "404") << "DIR by its exact name";
}

TEST_F(FileLibrarySite, MovesKeepFilesAndDescriptions) {
  const std::vector<std::string> gamesBefore = Listing("GAMES");
  // Refused moves change nothing.
  for (const std::string& form : {std::string("FILE=README.TXT&NEWDIR=GAMES"), std::string("FILE=..%5CX&NEWDIR=DOCS"),
                                  std::string("FILE=A%2FB&NEWDIR=DOCS"), std::string("FILE=README.TXT&NEWDIR=DOCS"),
                                  std::string("FILE=GAME1.ZIP&NEWDIR=DOC")}) {
    EXPECT_EQ(Admin("COMMAND=M&DIR=GAMES&" + form).Code(), "404") << form;
  }
  EXPECT_EQ(Listing("GAMES"), gamesBefore);
  EXPECT_EQ(Listing("DOCS"), (std::vector<std::string>{"MANUAL.TXT", "README.TXT"}));

  struct Move {
    std::string file, extra;
  } moves[] = {{"CHESS.ZIP", ""}, {"ARCADE.ZIP", ""}, {"GAME1.ZIP", ""}, {"PUZZLE.ZIP", "&DESC=New+words&TEXT=Line+one"}};
  for (const Move& m : moves) {
    SCOPED_TRACE(m.file);
    // Moves run in order, each from GAMES to DOCS. The answer is DOCS's files page starting at the
    // moved file, one per page.
    const Answer a = Admin("COMMAND=M&DIR=GAMES&FILE=" + m.file + "&NEWDIR=DOCS" + m.extra);
    ASSERT_EQ(a.status, kOk) << a.body;
    EXPECT_EQ(a.Names(), (std::vector<std::string>{m.file})) << "NEWDIR's files page";
    EXPECT_TRUE(FileExists(Board("FILES/DOCS/" + m.file)));
  }
  EXPECT_FALSE(FileExists(Board("FILES/GAMES/CHESS.ZIP")));
  // ARCADE.ZIP leaves its alternate folder too. Later it downloads from FILES/DOCS.
  EXPECT_FALSE(FileExists(Board("ALT/RETRO/ARCADE.ZIP")));
  // The files that were not moved stay in GAMES, in name order.
  EXPECT_EQ(Listing("GAMES"), (std::vector<std::string>{"LOCKED.ZIP", "OLDGAME.ZIP", "README.TXT", "TETRIS.ZIP"}));

  const Answer docs = Get("/$FILELIB.files.DOCS.*.0.tfiles", "admin");
  std::map<std::string, std::vector<std::string>> lines;
  for (const std::string& l : Lines(docs.body, 'L')) lines[Fields(l).at(0)].push_back(Fields(l).at(1));
  std::map<std::string, std::string> shortText;
  // Field 2 of an F line is $SHORT, the short description.
  for (const std::string& l : Lines(docs.body, 'F')) shortText[Fields(l).at(0)] = Fields(l).at(2);
  EXPECT_EQ(lines["CHESS.ZIP"],
            (std::vector<std::string>{"Play chess against the computer", "Two players can share one board"}));
  EXPECT_EQ(lines["ARCADE.ZIP"], (std::vector<std::string>{"Ten arcade games of the eighties"}));
  EXPECT_EQ(lines["GAME1.ZIP"].size(), 2u) << "the long description came along";
  EXPECT_EQ(shortText["GAME1.ZIP"], "The first game");
  EXPECT_EQ(lines["PUZZLE.ZIP"], (std::vector<std::string>{"Line one"}));
  EXPECT_EQ(shortText["PUZZLE.ZIP"], "New words");
  // The moved files download from DOCS.
  EXPECT_EQ(Get("/$FILELIB.send.DOCS.ARCADE.ZIP").body, ReadFile(Board("FILES/DOCS/ARCADE.ZIP")));
}

// --- Uploads -------------------------------------------------------------------

constexpr std::string_view kBoundary = "----lark-upload-7Qx";

// A part of a multipart form. With file set, it also gets a filename and an octet-stream type,
// which marks it as the uploaded file.
struct FormPart {
  std::string name;
  std::string value;
  bool file = false;
};

// Each part is a delimiter line, its headers, a blank line, then the value and CRLF. With closed
// false the final "--boundary--" is left out, giving an unterminated body.
std::string MultipartBody(const std::vector<FormPart>& parts, bool closed = true) {
  std::string body;
  for (const FormPart& p : parts) {
    body += "--" + std::string(kBoundary) + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (p.file) body += "; filename=\"upload.bin\"\r\nContent-Type: application/octet-stream";
    body += "\r\n\r\n" + p.value + "\r\n";
  }
  if (closed) body += "--" + std::string(kBoundary) + "--\r\n";
  return body;
}

// Deterministic bytes from a linear congruential step seeded with 12345, each taken from bits 16
// to 23 of the state. The same n always gives the same bytes, so two Blob calls compare equal.
std::string Blob(std::size_t n) {
  std::string s(n, '\0');
  unsigned v = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    v = v * 1103515245u + 12345u;
    s[i] = static_cast<char>(v >> 16);
  }
  // Bytes that look like a delimiter's start inside the file.
  if (n > 64) s.replace(20, 20, "\r\n--" + std::string(kBoundary).substr(0, 16));
  return s;
}

std::string MultipartType() { return "multipart/form-data; boundary=" + std::string(kBoundary); }

class FileUploads : public FileLibrarySite {
 protected:
  // The default target is UPLOADS with page size 1 and the tfiles template, so a good upload
  // answers with the files page starting at the stored name.
  Answer Upload(const std::vector<FormPart>& parts, const std::string& user, const std::string& path = "UPLOADS.1.tfiles",
                bool closed = true) {
    return Request("POST", "/$FILELIB.upload." + path, user, MultipartBody(parts, closed), MultipartType());
  }
  std::vector<FormPart> Form(const std::string& name, const std::string& bytes,
                             std::vector<FormPart> more = {}) {
    // Every form carries filename and a short description of "Test". The file part always comes
    // last, after any extra fields, so the text fields arrive before the file bytes.
    std::vector<FormPart> parts = {{"filename", name}, {"short", "Test"}};
    for (FormPart& p : more) parts.push_back(std::move(p));
    parts.push_back({"userfile", bytes, true});
    return parts;
  }
  // The spool and extract files in the program folder, with their sizes.
  std::map<std::string, long> UploadFiles() {
    std::map<std::string, long> out;
    if (DIR* d = ::opendir(lark_.dir.path().c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if ((n.starts_with("WM") || n.starts_with("FM")) && n.ends_with(".DAT")) {
          struct stat st{};
          if (::stat((lark_.dir / std::string(n)).c_str(), &st) == 0) {
            EXPECT_EQ(st.st_mode & 0777, 0600u) << n;
            out[std::string(n)] = static_cast<long>(st.st_size);
          }
        }
      }
      ::closedir(d);
    }
    return out;
  }
  // The spool files may exist; they only have to be empty. An empty map passes too.
  void ExpectUploadFilesEmpty() {
    for (const auto& [name, size] : UploadFiles()) EXPECT_EQ(size, 0) << name;
  }
  std::string Uploads(const std::string& name) { return Board("FILES/UPLOADS/" + name); }
};

TEST_F(FileUploads, AUserUploadIsListedWithItsDescriptionAndStoredWhole) {
  const std::string blob = Blob(100000);
  const std::string longText =
      "First line of the long description, long enough to be wrapped at seventy-eight characters by the library.\r\n"
      "Second line.";
  // The long text has one line over 78 characters and a CRLF. Every stored L line must be at most
  // 78 characters, and the last must be "Second line.".
  const Answer a = Upload(Form("new.bin", blob, {{"long", longText}, {"password", "pw"}}), "alice");
  ASSERT_EQ(a.status, kOk) << a.body;
  EXPECT_EQ(a.Names(), (std::vector<std::string>{"NEW.BIN"})) << "the files page from the stored name";
  EXPECT_EQ(ReadFile(Uploads("NEW.BIN")), blob);
  const std::vector<std::string> lines = Lines(a.body, 'L');
  ASSERT_GE(lines.size(), 3u) << a.body;
  for (const std::string& l : lines) EXPECT_LE(Fields(l).at(1).size(), 78u) << l;
  EXPECT_EQ(Fields(lines.back()).at(1), "Second line.");
  EXPECT_EQ(Fields(Lines(a.body, 'F').at(0)).at(2), "Test");
  // The password protects the download.
  EXPECT_NE(Get("/$FILELIB.send.UPLOADS.NEW.BIN", "alice").body.find("password-page"), std::string::npos);
  // The password given at upload guards the download. A POST with it returns the exact uploaded
  // bytes.
  EXPECT_EQ(Request("POST", "/$FILELIB.send.UPLOADS.NEW.BIN", "alice", "PASSWORD=pw").body, blob);
  ExpectUploadFilesEmpty();
  EXPECT_FALSE(UploadFiles().empty()) << "the files stay behind, empty";

  // 5 MiB arrives whole; a client path keeps its name.
  const std::string big = Blob(5 << 20);
  // 5 << 20 is 5242880 bytes. A Windows client path is stored under its last part, A.ZIP.
  ASSERT_EQ(Upload(Form("C:\\TEMP\\A.ZIP", big), "alice").status, kOk);
  EXPECT_EQ(ReadFile(Uploads("A.ZIP")), big);
  ExpectUploadFilesEmpty();
}

TEST_F(FileUploads, RefusedUploadsEnterNothing) {
  // Anonymous: refused before anything is spooled.
  EXPECT_EQ(Upload(Form("ANON.BIN", "x"), "").Code(), "404");
  // The anonymous upload is turned away before any spool file exists, so the map is empty, not
  // merely all zero.
  EXPECT_TRUE(UploadFiles().empty()) << "no spool was ever made";
  // A GET of the upload path touches no file.
  EXPECT_EQ(Get("/$FILELIB.upload.UPLOADS", "alice").Code(), "404");
  EXPECT_TRUE(UploadFiles().empty());
  ASSERT_EQ(Upload(Form("KEEP.BIN", "kept"), "alice").status, kOk);
  // KEEP.BIN is uploaded first, so that "keep.bin" below collides with a listed name differing
  // only in case.
  const std::vector<std::string> before = Listing("UPLOADS");

  struct Case {
    const char* what;
    std::vector<FormPart> parts;
    bool closed;
  } cases[] = {
      {"dot dot", Form("..", "x"), true},
      {"20 characters", Form("ABCDEFGHIJKLMNOP.TXT", "x"), true},
      {"0-byte file", Form("EMPTY.BIN", ""), true},
      {"unterminated body", Form("CUT.BIN", "abc"), false},
      {"name already listed", Form("keep.bin", "x"), true},
      {"no file part", {{"filename", "NOFILE.BIN"}}, true},
      {"a control byte", Form("A\x01.BIN", "x"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Upload(c.parts, "alice", "UPLOADS.1.tfiles", c.closed).Code(), "404") << c.what;
    // After each refusal the spool holds nothing. Neither the list nor KEEP.BIN's bytes change.
    ExpectUploadFilesEmpty();
  }
  EXPECT_EQ(Listing("UPLOADS"), before);
  EXPECT_EQ(ReadFile(Uploads("KEEP.BIN")), "kept");
  EXPECT_FALSE(FileExists(Uploads("EMPTY.BIN")));
  EXPECT_FALSE(FileExists(Uploads("CUT.BIN")));

  // alice may not write DOCS: a destination there is refused.
  const std::vector<std::string> docs = Listing("DOCS");
  // A destination in the form and a destination in the path are refused the same way for a
  // directory alice cannot write.
  EXPECT_EQ(Upload(Form("INTO.DOC", "x", {{"destination", "DOCS"}}), "alice").Code(), "404");
  EXPECT_EQ(Upload(Form("INTO.DOC", "x"), "alice", "DOCS.1.tfiles").Code(), "404");
  EXPECT_EQ(Listing("DOCS"), docs);
  EXPECT_FALSE(FileExists(Board("FILES/DOCS/INTO.DOC")));
  ExpectUploadFilesEmpty();
}

TEST_F(FileUploads, DestinationsReturnPagesAndSteppedNames) {
  // An administrator chooses DOCS in the form.
  const Answer docs = Upload(Form("ADMIN.TXT", "admin's", {{"destination", "docs"}}), "admin");
  // The lower-case "docs" in the form still selects DOCS for the administrator.
  ASSERT_EQ(docs.status, kOk) << docs.body;
  EXPECT_EQ(docs.Names(), (std::vector<std::string>{"ADMIN.TXT"}));
  EXPECT_EQ(ReadFile(Board("FILES/DOCS/ADMIN.TXT")), "admin's");

  // A return page with force.
  const Answer thanks = Upload(Form("T.BIN", "t", {{"return", "x\\thanks.htm"}, {"force", "1"}}), "alice");
  // With force set, the return value "x\thanks.htm" brings back the page with id "thanks", and the
  // file is stored as well.
  ASSERT_EQ(thanks.status, kOk);
  EXPECT_NE(thanks.body.find("id=\"thanks\""), std::string::npos) << thanks.body;
  EXPECT_TRUE(FileExists(Uploads("T.BIN")));
  // A return name that is not plain shows the files page.
  const Answer odd = Upload(Form("U.BIN", "u", {{"return", "a.b.htm"}, {"force", "1"}}), "alice");
  // "a.b.htm" has two dots and is not taken as a page name. The files page of U.BIN comes back
  // instead.
  EXPECT_EQ(odd.Names(), (std::vector<std::string>{"U.BIN"}));

  // An unlisted file of the name in the folder: the upload takes the
  // stepped name and the old file stays.
  WriteFile(Uploads("OLD.BIN"), "old bytes");
  // OLD.BIN exists on disk but is not listed. The upload steps the last letter of the stem, D to
  // E, and is stored as OLE.BIN, while the old bytes stay where they are.
  const Answer stepped = Upload(Form("OLD.BIN", "new bytes"), "alice");
  ASSERT_EQ(stepped.status, kOk) << stepped.body;
  EXPECT_EQ(stepped.Names(), (std::vector<std::string>{"OLE.BIN"}));
  EXPECT_EQ(ReadFile(Uploads("OLD.BIN")), "old bytes");
  EXPECT_EQ(Get("/$FILELIB.send.UPLOADS.OLE.BIN", "alice").body, "new bytes");
  ExpectUploadFilesEmpty();
}

// The page a return field names is a page of the site: taken from
// filelib/ of the document root and run through the server's template
// pass as any page of the site is. A template of the file library (the
// upload form, the administrator's page, a test's own) is never sent as it
// stands: such an upload shows its files page.
TEST_F(FileUploads, TheReturnPageIsAPageOfTheSiteNeverATemplateOfTheLibrary) {
  // Written into htdocs/filelib. The define must be expanded by the template pass, so the answer
  // contains "done" inside the paragraph.
  WriteFile(lark_.dir / "htdocs/filelib/done.htm", "<p id=\"done\"><$define $v done><$v></p>");
  const Answer done = Upload(Form("R0.BIN", "r", {{"return", "done.htm"}, {"force", "1"}}), "alice");
  ASSERT_EQ(done.status, kOk) << done.body;
  EXPECT_NE(done.body.find("<p id=\"done\">done</p>"), std::string::npos) << done.body;
  int n = 0;
  for (const char* back : {"upload.htm", "admin.htm", "tfiles.htm", "x\\files.htm"}) {
    const std::string name = "R" + std::to_string(++n) + ".BIN";
    // Each library template named as the return page yields the files page of the new R1 to R4
    // file, with no "<$" tag left.
    const Answer a = Upload(Form(name, "r", {{"return", back}, {"force", "1"}}), "alice");
    EXPECT_EQ(a.status, kOk) << back;
    EXPECT_EQ(a.Names(), std::vector<std::string>{name}) << back << ": its files page\n" << a.body;
    EXPECT_EQ(a.body.find("<$"), std::string::npos) << back << "\n" << a.body;
  }
}

// An uploaded page, picture or script never renders in the site's origin:
// every library file goes out as an attachment under its own name, in place
// or as a copy; the password page before it stays a page.
TEST_F(FileUploads, LibraryFilesAreSentAsDownloads) {
  // head starts with the status line and has no final CRLF. Adding one lets every header, the last
  // included, be matched between two CRLFs.
  auto expectDownload = [](const Answer& a, const std::string& name) {
    EXPECT_EQ(a.status, kOk) << name;
    const std::string lines = a.head + "\r\n";
    EXPECT_NE(lines.find("\r\nContent-Disposition: attachment; filename=\"" + name + "\"\r\n"), std::string::npos)
        << a.head;
    EXPECT_NE(lines.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos) << a.head;
  };
  const struct {
    const char* name;
    const char* bytes;
  } uploads[] = {
      {"PIC.HTM", "<html><script>document.title='ran'</script></html>"},
      {"PIC.SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>"},
      {"PIC.JS", "document.title='ran';"},
  };
  for (const auto& u : uploads) {
    ASSERT_EQ(Upload(Form(u.name, u.bytes), "alice").status, kOk) << u.name;
    const Answer sent = Get("/$FILELIB.send.UPLOADS." + std::string(u.name), "alice");
    EXPECT_EQ(sent.body, u.bytes);
    expectDownload(sent, u.name);
  }
  expectDownload(Get("/$FILELIB.send.UTILS.UTIL1.ZIP", "alice"), "UTIL1.ZIP");  // sent as a copy
  const Answer password = Get("/$FILELIB.send.GAMES.LOCKED.ZIP");
  // The password page is a normal page without Content-Disposition. Only the POST with the right
  // password is sent as an attachment.
  EXPECT_EQ(password.head.find("Content-Disposition"), std::string::npos) << password.head;
  expectDownload(Post("/$FILELIB.send.GAMES.LOCKED.ZIP", "PASSWORD=abc"), "LOCKED.ZIP");
}

TEST_F(FileUploads, TwoUploadsOfOneNameAtOnce) {
  std::string codes[2];
  // alice and admin post the same name at once from different addresses. Exactly one gets 200 and
  // the other 404.
  std::thread other([&] { codes[0] = Upload(Form("SAME.BIN", Blob(300000)), "alice").Code(); });
  codes[1] = Upload(Form("SAME.BIN", Blob(300000)), "admin").Code();
  other.join();
  EXPECT_EQ(std::multiset<std::string>(codes, codes + 2), (std::multiset<std::string>{"200", "404"}));
  // The loser is refused, not stepped: no SAMF.BIN (E stepped to F) appears.
  EXPECT_FALSE(FileExists(Uploads("SAMF.BIN")));
  ExpectUploadFilesEmpty();
}

// A failing disk: a file the library entered while a flush of the
// directory's files to disk failed (an upload, an administrator's command)
// answers 500, whose page says that the change may have been stored, logs
// one line and stays as entered. With the disk well again an upload
// answers 200.
class FileUploadsOnAFailingDisk : public FileUploads {
 protected:
  // The fault's environment is handed to the server process before Start. disk_ is declared in
  // this class, so it is built after the base's lark_, and lark_.dir is ready when it is.
  void BeforeStart() override { lark_.moreEnv = disk_.Environment(); }
  // Counts how often the failure phrase appears in the server's stdout and stderr together.
  size_t Logged() {
    const std::string log = lark_.Out() + lark_.Err();
    std::size_t lines = 0;
    for (std::size_t at = log.find("was stored, but a write"); at != std::string::npos;
         at = log.find("was stored, but a write", at + 1))
      ++lines;
    return lines;
  }
  SyncFault disk_{lark_.dir / "sync-fault.txt"};
};

TEST_F(FileUploadsOnAFailingDisk, AFileEnteredWhileAFlushFailedAnswers500AndStays) {
  const auto listed = [this](const std::string& name) {
    const std::vector<std::string> names = Listing("UPLOADS");
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  const struct Change {
    const char* what;
    std::function<Answer()> send;
    std::function<bool()> stays;
  } changes[] = {
      {"an upload", [&] { return Upload(Form("KEPT.BIN", "kept"), "alice"); },
       [&] { return listed("KEPT.BIN") && ReadFile(Uploads("KEPT.BIN")) == "kept"; }},
      {"a new record", [&] { return Admin("COMMAND=N&DIR=UPLOADS&FILE=NOTE.TXT&DESC=Fresh"); },
       [&] { return listed("NOTE.TXT"); }},
      {"an unlisting", [&] { return Admin("COMMAND=D&DIR=UPLOADS&FILE=KEPT.BIN"); },
       [&] { return !listed("KEPT.BIN") && FileExists(Uploads("KEPT.BIN")); }},
  };
  for (const Change& c : changes) {
    const std::size_t before = Logged();
    // The flush failure applies only to the send. Heal comes right after, so the Listing checks in
    // stays() run on a working disk.
    disk_.FailFlushesOf("DIRS/UPLOADS.");
    const Answer a = c.send();
    disk_.Heal();
    EXPECT_EQ(a.Code(), "500") << c.what << "\n" << a.body;
    EXPECT_NE(a.body.find("may have been stored"), std::string::npos) << c.what << "\n" << a.body;
    EXPECT_TRUE(c.stays()) << c.what;
    // Each change adds exactly one log line.
    EXPECT_EQ(Logged(), before + 1) << c.what << "\n" << lark_.Err();
  }
  ExpectUploadFilesEmpty();
  EXPECT_EQ(Upload(Form("WELL.BIN", "well"), "alice").status, kOk);
}

TEST_F(FileUploads, AClientThatDropsMidBodyLeavesTheSpoolEmpty) {
  // Sends the headers with the full Content-Length but only the first 100000 of about 200000 body
  // bytes. The server keeps waiting for the rest.
  const std::string body = MultipartBody(Form("DROP.BIN", Blob(200000)));
  platform::UniqueFd c = Connect(lark_.port, kAliceFrom);
  ASSERT_TRUE(c);
  const std::string head = "POST /$FILELIB.upload.UPLOADS HTTP/1.0\r\nAuthorization: Basic " + auth_.at("alice") +
                           "\r\nContent-Type: " + MultipartType() + "\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  ASSERT_TRUE(SendAll(c.get(), head + body.substr(0, 100000)));
  // The spool fills, then the connection goes.
  bool spooled = false;
  // Waits up to 200 × 20 ms, four seconds, for some spool file to grow. Only then is the socket
  // closed.
  for (int i = 0; i < 200 && !spooled; ++i) {
    for (const auto& [name, size] : UploadFiles()) spooled = spooled || size > 0;
    if (!spooled) ::usleep(20000);
  }
  EXPECT_TRUE(spooled);
  // Closing the socket mid-body. Up to 250 × 20 ms, five seconds, is then allowed for every spool
  // file to be emptied, and no DROP.BIN may appear.
  c.reset();
  bool empty = false;
  for (int i = 0; i < 250 && !empty; ++i) {
    empty = true;
    for (const auto& [name, size] : UploadFiles()) empty = empty && size == 0;
    if (!empty) ::usleep(20000);
  }
  EXPECT_TRUE(empty);
  EXPECT_FALSE(FileExists(Uploads("DROP.BIN")));
}

// Uploads closed to users and a small body limit.
class ClosedUploads : public FileUploads {
 protected:
  // Written to the INI before Start, in the KZBBS section: AllowUploads 0 refuses
  // non-administrators, and UploadLimit caps the body at 4096 bytes.
  void BeforeStart() override {
    platform::IniFile settings(lark_.dir / "HTTPSERV.INI");
    settings.WriteString("KZBBS", "AllowUploads", "0");
    settings.WriteString("KZBBS", "UploadLimit", "4096");
  }
};

TEST_F(ClosedUploads, OnlyAdministratorsUploadAndTheLimitHolds) {
  EXPECT_EQ(Upload(Form("USER.BIN", "x"), "alice").Code(), "404");
  EXPECT_TRUE(UploadFiles().empty()) << "refused before anything is spooled";
  // Blob(5000) plus the multipart headers goes over 4096. Even the administrator is refused,
  // before any spool file is made.
  EXPECT_EQ(Upload(Form("BIG.BIN", Blob(5000)), "admin").Code(), "404");
  EXPECT_TRUE(UploadFiles().empty()) << "a Content-Length over the limit is refused before spooling";
  // A body under the limit from the administrator is stored, while alice's USER.BIN never appears.
  const Answer admin = Upload(Form("ADMIN.BIN", "admin's"), "admin");
  ASSERT_EQ(admin.status, kOk) << admin.body;
  EXPECT_EQ(ReadFile(Uploads("ADMIN.BIN")), "admin's");
  EXPECT_FALSE(FileExists(Uploads("USER.BIN")));
  ExpectUploadFilesEmpty();
}

}  // namespace
}  // namespace lark::test
