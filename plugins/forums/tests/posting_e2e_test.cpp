// Posting on the demo site through the real server: the stored message
// (sender rules, extra-field lines, width, translation, signature, single-
// line fields), refusals that store nothing, Internet senders and
// recipients, edits, deletes, multipost and the page shown after a change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "board_site.h"
#include "file_size_limit.h"
#include "sync_fault.h"
#include "kzcheck/kzcheck.h"
#include "support/peer.h"

namespace lark::test {
namespace {

constexpr const char* kRefused = "HTTP/1.0 401 Unauthorized";
constexpr const char* kNotFound = "HTTP/1.0 404 Not Found";

// A read template that shows every line of the text, empty ones too.
constexpr const char* kLinesTemplate =
    "<span class=\"num\"><$NUM></span><span class=\"from\"><$FROM></span><span class=\"to\"><$TO></span>"
    "<span class=\"subj\"><$SUBJ></span><pre class=\"text\"><$while $TEXT>[<$LINE>]<$end></pre>";

// The text of a page of that template, its lines in order.
std::vector<std::string> TextLines(const Page& p) {
  const std::string open = "<pre class=\"text\">";
  const std::size_t from = p.body.find(open);
  if (from == std::string::npos) return {};
  const std::size_t start = from + open.size();
  const std::size_t end = p.body.find("</pre>", start);
  std::vector<std::string> lines;
  for (std::size_t at = start; at < end && p.body[at] == '[';) {
    const std::size_t close = p.body.find("][", at);
    const std::size_t stop = close != std::string::npos && close < end ? close : end - 1;
    lines.push_back(p.body.substr(at + 1, stop - at - 1));
    at = stop + 1;
  }
  return lines;
}

// A page's text with the entities the board writes decoded.
std::string Unescaped(std::string text) {
  static const std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, byte] : kEntities)
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + byte.size()))
      text.replace(at, entity.size(), byte);
  return text;
}

// The value of `attribute` in the tag that starts at `tag`, or "".
std::string Attribute(const std::string& html, std::size_t tag, const std::string& attribute) {
  const std::size_t end = html.find('>', tag);
  const std::string open = " " + attribute + "=\"";
  const std::size_t at = html.find(open, tag);
  if (at == std::string::npos || at > end) return {};
  const std::size_t from = at + open.size();
  return Unescaped(html.substr(from, html.find('"', from) - from));
}

// The first form of a page as a browser sends it untouched: its action,
// and every named input and textarea with the value the page gave it,
// with TEXT replaced by `text`.
std::pair<std::string, std::string> FormWithText(const std::string& html, const std::string& text) {
  const std::size_t form = html.find("<form");
  if (form == std::string::npos) return {};
  std::string body;
  auto add = [&body](const std::string& name, const std::string& value) {
    if (name.empty()) return;
    body += (body.empty() ? "" : "&") + name + "=" + FormEncoded(value);
  };
  for (std::size_t at = html.find("<input", form); at != std::string::npos; at = html.find("<input", at + 1)) {
    if (Attribute(html, at, "type") != "submit") add(Attribute(html, at, "name"), Attribute(html, at, "value"));
  }
  for (std::size_t at = html.find("<textarea", form); at != std::string::npos; at = html.find("<textarea", at + 1))
    add(Attribute(html, at, "name"), Attribute(html, at, "name") == "TEXT" ? text : std::string());
  return {Attribute(html, form, "action"), body};
}

class PostingSite : public SharedBoardSite<PostingSite> {
 public:
  static std::vector<std::pair<std::string, std::string>> Files() {
    return {{"forums/lines.htm", kLinesTemplate},
            {"htdocs/forums/done.html", "<p class=\"done\"><$define $v done><$v></p>"},
            {"forums/SIGX.TXT", "sig \xE9\xE2\x83\n"}};
  }

 protected:
  void SetUp() override {
    alice_ = site_->User("alice", "127.0.0.2");
    bob_ = site_->User("bob", "127.0.0.4");
    mod_ = site_->User("mod", "127.0.0.5");
    admin_ = site_->User("admin", "127.0.0.3");
  }
  Page Post(const std::string& form, const Visitor& v, const std::string& path = "/$FORUMS.post.0.lines") {
    return site_->Post(path, form, v);
  }
  // The last message of an area, read by admin.
  Page Last(const std::string& area) { return Read(area, "-1"); }
  Page Read(const std::string& area, const std::string& n) { return Get("/$FORUMS.read." + area + "." + n + ".lines", admin_); }

  void StoredMessagesAndRefusals();
  void InternetAddressesEditsAndDeletes();
  void MultiPostAndThePageAfterAChange();
  void ThePageAfterAPostShowsThatPost();

  Visitor alice_, bob_, mod_, admin_;
};

void PostingSite::StoredMessagesAndRefusals() {
  const Page p = Post("CONF=GENERAL&TO=All&FROM=Bob&SUBJ=Hi&TEXT=x&PHONE=555&BACKTO=0", alice_);
  ASSERT_EQ(p.status, kOk) << p.body;
  EXPECT_EQ(First(p, "from"), "ALICE");
  EXPECT_EQ(First(p, "subj"), "Hi");
  EXPECT_EQ(TextLines(p), (std::vector<std::string>{"PHONE: 555", "", "x"}));

  // What a message stores is text on the demo's read page: markup and page
  // tags in its subject and lines stay text and add no header line, colour
  // codes (a backslash, "%" and a character, or one of the codes) go.
  const Page stored =
      Post("CONF=GENERAL&SUBJ=" + FormEncoded("<b><$HOSTAPI.ADDHEADER X-Injected: 1>") + "&TEXT=" +
               FormEncoded("<b>bold</b> words\r\n<$HOSTAPI.ADDHEADER X-Injected: 1>\r\n"
                           "\\RDred\r\n\\%Xgone\r\n\\QQkept\r\nin \\rdsmall letters"),
           alice_);
  ASSERT_EQ(stored.status, kOk) << stored.body;
  const Page tags = Get("/$FORUMS.read.GENERAL." + First(stored, "num"));
  ASSERT_EQ(tags.status, kOk);
  EXPECT_TRUE(tags.Has("<h1 class=\"subj\">&lt;b&gt;&lt;$HOSTAPI.ADDHEADER X-Injected: 1&gt;</h1>"))
      << tags.body;
  EXPECT_TRUE(
      tags.Has("<pre class=\"text\">&lt;b&gt;bold&lt;/b&gt; words\n&lt;$HOSTAPI.ADDHEADER X-Injected: 1&gt;\n"
               "red\ngone\n\\QQkept\nin small letters\n</pre>"))
      << tags.body;
  EXPECT_EQ(tags.head.find("X-Injected"), std::string::npos) << tags.head;
  EXPECT_EQ(tags.body.find("<b>"), std::string::npos);

  EXPECT_EQ(First(Post("CONF=GENERAL&FROM=Sysop&SUBJ=m&TEXT=x", mod_), "from"), "Sysop");
  // A guest may write to GENERAL but never under a registered user's name.
  for (const char* from : {"alice", "BOB", "Carol"}) {
    const Page g = Post(std::string("CONF=general&FROM=") + from + "&SUBJ=g&TEXT=x", guest_);
    ASSERT_EQ(g.status, kOk) << from;
    EXPECT_EQ(First(g, "from"), "Guest") << from;
  }
  EXPECT_EQ(First(Post("CONF=GENERAL&FROM=Wanderer&SUBJ=g&TEXT=x", guest_), "from"), "Wanderer");
  EXPECT_EQ(First(Post("CONF=GENERAL&SUBJ=g&TEXT=x", guest_), "from"), "Guest");
  EXPECT_EQ(First(Post("CONF=GENERAL&FROM=x&SUBJ=a%0D%0Ab&TEXT=x", alice_), "subj"), "a  b");

  // Refusals store nothing: the last message of each area they aim at,
  // as admin reads it, is the same before and after them.
  const char* const areas[] = {"GENERAL", "LOCAL", "GENEALOG"};
  std::vector<Page> before;
  for (const char* area : areas) before.push_back(Last(area));
  std::string longText;
  for (int i = 0; i < 2000; ++i) longText += "l%0A";
  const struct {
    std::string form;
    const char* status;
  } cases[] = {
      {"CONF=LOCAL&SUBJ=s&TEXT=x", kRefused},
      {"CONF=GENEALOG&SUBJ=s&TEXT=x", kRefused},
      {"CONF=NOSUCH&SUBJ=s&TEXT=x", kNotFound},
      {"CONF=GENER&SUBJ=s&TEXT=x", kNotFound},
      {"CONF=GENERAL&SUBJ=s&TEXT=" + longText, kNotFound},
      {"CONF=GENERAL&SUBJ=s&TEXT=" + std::string(1000001, 'a'), kNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(Post(c.form, alice_).status, c.status) << c.form.substr(0, 40);
  for (std::size_t i = 0; i < std::size(areas); ++i) {
    const Page after = Last(areas[i]);
    EXPECT_EQ(after.status, before[i].status) << areas[i];
    EXPECT_EQ(after.All("num"), before[i].All("num")) << areas[i];
    EXPECT_EQ(TextLines(after), TextLines(before[i])) << areas[i];
  }

  // Width, translation and the signature.
  const std::string words(200, 'a');
  const struct {
    const char* wrap;
    std::size_t longest;
  } widths[] = {{"0", 78}, {"81", 78}, {"80", 81}, {"10", 11}, {"", 78}};
  for (const auto& w : widths) {
    const Page p = Post(std::string("CONF=GENERAL&SUBJ=w&WRAP=") + w.wrap + "&TEXT=" + words, alice_);
    std::size_t longest = 0;
    for (const std::string& line : TextLines(p)) longest = std::max(longest, line.size());
    EXPECT_EQ(longest, w.longest) << "WRAP=" << w.wrap;
  }
  // Each line is turned into DOS characters once: the extra field, the
  // text and the signature hold the same bytes.
  const Page t = Post("CONF=GENERAL&SUBJ=t&TRANSLATE=Y&NOTE=%E9%E2%83&TEXT=%E9%E2%83&SIGNATURE=sigx.txt", admin_);
  ASSERT_EQ(t.status, kOk);
  const std::vector<std::string> lines = TextLines(t);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "NOTE: " + lines[2]);
  EXPECT_EQ(lines[3], "sig " + lines[2]);
  EXPECT_NE(lines[2], "\xE9\xE2\x83");

  EXPECT_EQ(TextLines(Post("CONF=GENERAL&SUBJ=s&TEXT=x&SIGNATURE=sig.txt", admin_)),
            (std::vector<std::string>{"x", "-- ", "The Larkspire board administrators"}));
  for (const char* file : {"HTTPSERV.INI", "../HTTPSERV.INI", "..%2FHTTPSERV.INI", "forums%2FSIG.TXT"})
    EXPECT_EQ(TextLines(Post(std::string("CONF=GENERAL&SUBJ=s&TEXT=x&SIGNATURE=") + file, admin_)),
              std::vector<std::string>{"x"})
        << file;
  EXPECT_EQ(TextLines(Post("CONF=GENERAL&SUBJ=s&TEXT=x&SIGNATURE=sig.txt", alice_)), std::vector<std::string>{"x"});
}

void PostingSite::InternetAddressesEditsAndDeletes() {
  const Page start = Last("GENERAL");
  const int first = std::stoi(First(start, "num")) + 1;
  const Page p = Post("CONF=GENERAL&TO=All&SUBJ=n&TEXT=x&EMAILTO=a%40x.test%2C+b%40x.test%2C++c%40x.test", alice_);
  ASSERT_EQ(p.status, kOk);
  int copy = first;
  for (const char* address : {"a@x.test", "b@x.test", "c@x.test"}) {
    const Page m = Read("GENERAL", std::to_string(copy++));
    EXPECT_TRUE(m.Has("<span class=\"to\">All <A HREF=\"mailto:" + std::string(address) + "\">(" + address + ")</A>"))
        << address << m.body;
    EXPECT_EQ(TextLines(m), std::vector<std::string>{"x"});
  }
  const Page e = Post("CONF=GENERAL&SUBJ=n&TEXT=x&EMAIL=me%40x.test", alice_);
  EXPECT_TRUE(e.Has("mailto:me@x.test")) << e.body;
  // In the link's URL an address's blanks, quotes, angle brackets, back
  // quote, "%" and bytes outside ASCII are percent-encoded: wherever a
  // template puts the link, the address adds no attribute and no tag.
  const Page q = Post("CONF=GENERAL&SUBJ=n&TEXT=x&EMAIL=a%20b%22%27%3C%3E%60%25%C3%A9%09%40x.test", alice_);
  EXPECT_TRUE(q.Has("<span class=\"from\">ALICE <A HREF=\"mailto:a%20b%22%27%3C%3E%60%25%C3%A9%20@x.test\">"
                    "(a b&quot;&#39;&lt;&gt;`%\xC3\xA9 @x.test)</A>"))
      << q.body;

  const Page last = Last("GENERAL");
  // An address that does not fit, an empty one, or a list longer than its
  // field refuses the post whole, before any copy: nothing is cut.
  std::string longList;
  while (longList.size() < 2000) longList += "a@x.test,";
  for (const std::string& field :
       {"EMAILTO=" + std::string(300, 'a') + "%40x.test",
        "EMAILTO=a%40x.test%2C+b%40y.test%2C+" + std::string(300, 'z') + "%40z.test",
        std::string("EMAILTO=a%40x.test%2C%2Cb%40x.test"), std::string("EMAILTO=%2C%2C%2C"),
        "EMAILTO=" + FormEncoded(longList),
        "EMAIL=" + std::string(129, 'a')}) {
    EXPECT_EQ(Post("CONF=GENERAL&SUBJ=n&TEXT=x&" + field, alice_).status, kNotFound) << field.substr(0, 60);
    EXPECT_EQ(Last("GENERAL").All("num"), last.All("num")) << "nothing stored for " << field.substr(0, 60);
  }

  // Edits and deletes by owners and moderators.
  const Page mine = Post("CONF=GENERAL&TO=All&SUBJ=bobs&TEXT=first", bob_);
  ASSERT_EQ(mine.status, kOk);
  const std::string n = First(mine, "num");
  const std::string edit = "CONF=GENERAL&SUBJ=edited&TEXT=second&EDIT=" + n;
  EXPECT_EQ(Post(edit, alice_).status, kRefused);
  EXPECT_EQ(TextLines(Read("GENERAL", n)), std::vector<std::string>{"first"});

  const Page edited = Post(edit + "&FROM=Someone", bob_);
  ASSERT_EQ(edited.status, kOk);
  EXPECT_EQ(First(edited, "num"), n);
  EXPECT_EQ(First(edited, "from"), "BOB");
  EXPECT_EQ(First(edited, "subj"), "edited");
  EXPECT_EQ(TextLines(edited), std::vector<std::string>{"second"});
  EXPECT_EQ(TextLines(Post("CONF=GENERAL&SUBJ=m&TEXT=third&EDIT=" + n, mod_)), std::vector<std::string>{"third"});
  EXPECT_EQ(Post("CONF=GENERAL&SUBJ=m&TEXT=x&EDIT=99999", mod_).status, kNotFound);

  // Deletes: the owner or a moderator; the page after it the next message,
  // or the previous one after the last.
  const Page alices = Post("CONF=GENERAL&SUBJ=alices&TEXT=x", alice_);
  const std::string a = First(alices, "num");
  EXPECT_EQ(Get("/$FORUMS.delete.GENERAL." + a, bob_).status, kRefused);
  EXPECT_EQ(Get("/$FORUMS.delete.GENER." + a, alice_).status, kRefused);
  EXPECT_EQ(Get("/$FORUMS.delete.GENERAL." + a, guest_).status, kRefused);
  const Page gone = Get("/$FORUMS.delete.GENERAL." + a + ".lines", alice_);
  ASSERT_EQ(gone.status, kOk);
  EXPECT_EQ(First(gone, "num"), n);  // the previous message
  EXPECT_EQ(Read("GENERAL", a).status, kNotFound);
  const Page byMod = Get("/$FORUMS.delete.GENERAL." + n, mod_);
  ASSERT_EQ(byMod.status, kOk);
  EXPECT_EQ(Read("GENERAL", n).status, kNotFound);

  // The demo's edit form, followed from the message's page and sent with
  // only its text changed, changes only the text: for the owner, and for
  // a moderator, whose sender field the board keeps as sent.
  for (const Visitor* editor : {&bob_, &mod_}) {
    const Page lunch = Post("CONF=GENERAL&TO=Carol&SUBJ=Lunch+at+noon&TEXT=first", bob_);
    ASSERT_EQ(lunch.status, kOk);
    const std::string number = First(lunch, "num");
    const Page read = Get("/$FORUMS.read.GENERAL." + number, *editor);
    const std::size_t link = read.body.find("<a class=\"edit\"");
    ASSERT_NE(link, std::string::npos) << read.body;
    const Page form = Get(Attribute(read.body, link, "href"), *editor);
    ASSERT_EQ(form.status, kOk) << form.body;
    const auto [action, fields] = FormWithText(form.body, "changed");
    const Page sent = site_->Post(action, fields, *editor);
    EXPECT_EQ(sent.status, kOk) << fields;
    const Page stored = Read("GENERAL", number);
    EXPECT_EQ(First(stored, "subj"), "Lunch at noon") << fields;
    EXPECT_EQ(First(stored, "from"), "BOB");
    EXPECT_EQ(First(stored, "to"), "Carol");
    EXPECT_EQ(TextLines(stored), std::vector<std::string>{"changed"});
  }
}

void PostingSite::MultiPostAndThePageAfterAChange() {
  const Page get = Get("/$FORUMS.multipost", alice_);
  EXPECT_EQ(get.status, kOk);
  EXPECT_EQ(get.body, "multipost requies a form.\n");

  const std::string before = First(Last("SUGGEST"), "num");
  const Page p = site_->Post("/$FORUMS.multipost",
                             "FROM=Bob&TEXT=+suggest+%0AIdea%0Aplan%0AGENERAL%0AHello%0A%0Abody%0ALOCAL%0Amore%0A%0A%0A",
                             alice_);
  ASSERT_EQ(p.status, kOk) << p.body;
  const Page general = Last("GENERAL");
  EXPECT_EQ(First(general, "subj"), "Hello");
  EXPECT_EQ(First(general, "from"), "ALICE");
  EXPECT_EQ(TextLines(general), (std::vector<std::string>{"body", "LOCAL", "more"}));
  const Page suggest = Last("SUGGEST");
  EXPECT_NE(First(suggest, "num"), before);
  EXPECT_EQ(First(suggest, "subj"), "Idea");
  EXPECT_EQ(TextLines(suggest), std::vector<std::string>{"plan"});

  EXPECT_EQ(site_->Post("/$FORUMS.multipost", "TEXT=LOCAL%0Ahi%0Abody", alice_).status, kNotFound);

  // The page after the post.
  const Page thanks = Post("CONF=GENERAL&SUBJ=r&TEXT=x&RETURN=thanks.htm", alice_);
  ASSERT_EQ(thanks.status, kOk);
  EXPECT_TRUE(thanks.Has("class=\"thanks\"")) << thanks.body;
  EXPECT_TRUE(Post("CONF=GENERAL&SUBJ=r&TEXT=x&RETURN=%2Fsome%2Ffolder%2FDONE.HTML", alice_).Has("class=\"done\""));
  for (const char* back : {"..%2Fx.htm", "a%22b.htm", "..%2FHTTPSERV.INI%2Ex.htm", "read"}) {
    const Page p = Post(std::string("CONF=GENERAL&SUBJ=r&TEXT=x&RETURN=") + back, alice_);
    EXPECT_EQ(First(p, "subj"), "r") << back;
  }
  // BACKTO names the message shown after the post, and is no line of it.
  const Page back = Post("CONF=GENERAL&SUBJ=r&TEXT=x&BACKTO=3", alice_);
  EXPECT_EQ(First(back, "num"), "3");
  EXPECT_EQ(TextLines(Last("GENERAL")), std::vector<std::string>{"x"});
}

// Four posters at once: the page after each post shows the message that
// post stored, never one another poster stored meanwhile.
void PostingSite::ThePageAfterAPostShowsThatPost() {
  constexpr int kEach = 12;
  const std::vector<const Visitor*> posters = {&alice_, &bob_, &mod_, &admin_};
  std::vector<std::vector<std::string>> shown(posters.size());
  std::vector<std::thread> threads;
  for (std::size_t p = 0; p < posters.size(); ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        const Page page = Post("CONF=GENERAL&SUBJ=p" + std::to_string(p) + "-" + std::to_string(i) + "&TEXT=x", *posters[p]);
        shown[p].push_back(page.status + " " + First(page, "subj"));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t p = 0; p < posters.size(); ++p)
    for (int i = 0; i < kEach; ++i)
      EXPECT_EQ(shown[p][static_cast<std::size_t>(i)],
                std::string(kOk) + " p" + std::to_string(p) + "-" + std::to_string(i));
}

// The bytes of every header and text file of the board's areas (member
// files, which a read changes, left out).
std::string StoredMessages(const std::string& board) {
  std::string all;
  for (const char* area : {"GENERAL", "MAIL"})
    for (const char* ext : {".HDR", ".MSG"}) all += ReadFile(board + "/MSGS/" + area + ext);
  return all;
}

// Nobody owns through the web what someone else wrote: names the board
// holds or reserves and the cut of a long login are not registered, so
// their edits and deletes are refused and store nothing; the owner of a
// long login owns what was stored under its cut; an anonymous sender's
// name is compared without the blanks around it.
TEST_F(PostingSite, MessagesBelongOnlyToTheirWriters) {
  const Visitor registrar{"127.0.0.10", ""};
  auto registered = [&](const std::string& name, const std::string& source) -> Visitor {
    const Page p = site_->Post("/$PROFILE.new", "LOGINNAME=" + name + "&PASSHASH=pw&VERIFY=pw", registrar);
    if (p.body.find("DUPLICATE") == std::string::npos && p.status != kOk) ADD_FAILURE() << name << p.status;
    return {source, Base64(name + ":pw")};
  };
  const Visitor longUser = registered("longnamedvictimuser0123456789", "127.0.0.6");
  const Page own = Post("CONF=GENERAL&TO=All&SUBJ=mine&TEXT=first", longUser);
  ASSERT_EQ(own.status, kOk) << own.body;
  const std::string n = First(own, "num");
  EXPECT_EQ(First(own, "from"), "LONGNAMEDVICTIMUSER012345");
  const Page edited = Post("CONF=GENERAL&SUBJ=mine&TEXT=second&EDIT=" + n, longUser);
  EXPECT_EQ(edited.status, kOk) << "the owner edits under the stored cut";
  EXPECT_EQ(TextLines(Read("GENERAL", n)), std::vector<std::string>{"second"});
  const Page anonymous = Post("CONF=GENERAL&SUBJ=anon&TEXT=x", guest_);
  ASSERT_EQ(First(anonymous, "from"), "Guest");
  const std::string guestPost = First(anonymous, "num");
  // Names nobody had yet: a guest's, and one a moderator signed with.
  const Page signedByGuest = Post("CONF=GENERAL&FROM=reftest&SUBJ=anon&TEXT=x", guest_);
  ASSERT_EQ(First(signedByGuest, "from"), "reftest");
  const Page signedByMod = Post("CONF=GENERAL&FROM=modnote&SUBJ=mod&TEXT=x", mod_);
  ASSERT_EQ(First(signedByMod, "from"), "modnote");
  const std::vector<std::string> others = {"1", n, guestPost, First(signedByGuest, "num"), First(signedByMod, "num")};

  const std::string board = site_->lark.dir / "kzbbs";
  const std::string before = StoredMessages(board);
  const struct {
    const char* name;
    const char* source;
  } takers[] = {{"sysop", "127.0.0.7"},  {"guest", "127.0.0.8"},  {"longnamedvictimuser012345", "127.0.0.9"},
                 {"reftest", "127.0.0.12"}, {"modnote", "127.0.0.13"}};
  for (const auto& t : takers) {
    const Visitor v = registered(t.name, t.source);
    for (const std::string& number : others) {
      EXPECT_EQ(Post("CONF=GENERAL&SUBJ=taken&TEXT=taken&EDIT=" + number, v).status, kRefused) << t.name << " #" << number;
      if (number != "1") {
        EXPECT_EQ(Get("/$FORUMS.delete.GENERAL." + number, v).status, kRefused) << t.name << " #" << number;
      }
      EXPECT_FALSE(Get("/$FORUMS.read.GENERAL." + number, v).Has("class=\"edit\"")) << t.name << " #" << number;
    }
    EXPECT_EQ(Post("CONF=MAIL&TO=ALICE&SUBJ=taken&TEXT=taken&EDIT=7", v).status, kRefused) << t.name;
  }
  EXPECT_TRUE(StoredMessages(board) == before) << "a refused change stores nothing";
  // The owner still edits, and a moderator changes and deletes the
  // messages that belong to no one.
  EXPECT_TRUE(Get("/$FORUMS.read.GENERAL." + n, longUser).Has("class=\"edit\""));
  EXPECT_EQ(TextLines(Post("CONF=GENERAL&SUBJ=m&TEXT=moderated&EDIT=" + others[3], mod_)),
            std::vector<std::string>{"moderated"});
  EXPECT_EQ(First(Read("GENERAL", others[3]), "from"), "reftest");
  EXPECT_EQ(Get("/$FORUMS.delete.GENERAL." + others[4], mod_).status, kOk);

  // Blanks, white space and characters that show nothing, wherever they
  // stand in a name, hide no one; a typed name is stored without what
  // shows nothing.
  for (const char* from : {"ALICE%20", "%20ALICE", "ADMIN%C2%A0", "%09bob%0D", "ALICE%E2%80%83", "%A0Carol", "AL",
                           "Sysop", "guest%20", "ALICE%AD", "ALICE%E2%80%8E", "ALICE%E2%81%A3", "ADMIN%CD%8F",
                           "ALICE%E3%85%A4", "AL%C2%ADICE", "B%E2%80%8BOB"}) {
    const Page g = Post(std::string("CONF=GENERAL&SUBJ=g&TEXT=x&FROM=") + from, guest_);
    ASSERT_EQ(g.status, kOk) << from;
    EXPECT_EQ(First(g, "from"), "Guest") << from;
  }
  EXPECT_EQ(First(Post("CONF=GENERAL&SUBJ=g&TEXT=x&FROM=%E2%80%AEECILA", guest_), "from"), "ECILA");
  // Nor does a name that looks like one the board or a user holds: the
  // object replacement character shows nothing, and letters of other
  // scripts, digits, fullwidth and small-capital letters that look the
  // same are the same name.
  for (const char* from : {"ALICE%EF%BF%BC", "%D0%90L%D0%86%D0%A1%D0%95", "SYS%D0%9E%D0%A0", "B%CE%9FB", "B0B",
                           "%EF%BC%A1%EF%BC%AC%EF%BC%A9%EF%BC%A3%EF%BC%A5", "%E1%B4%80%CA%9F%C9%AA%E1%B4%84%E1%B4%87",
                           "A1", "C%D0%B0rol", "%EF%BD%87uest"}) {
    const Page g = Post(std::string("CONF=GENERAL&SUBJ=g&TEXT=x&FROM=") + from, guest_);
    ASSERT_EQ(g.status, kOk) << from;
    EXPECT_EQ(First(g, "from"), "Guest") << from;
  }
  EXPECT_EQ(First(Post("CONF=GENERAL&SUBJ=g&TEXT=x&FROM=ALICF", guest_), "from"), "ALICF");

  // A change that is stored never answers a refusal, also when the page
  // after it is one the editor may not see (carol receives no mail).
  const Page mailEdit = Post("CONF=MAIL&SUBJ=Re&TEXT=changed&EDIT=6", site_->User("carol", "127.0.0.11"));
  EXPECT_EQ(mailEdit.status, kOk) << mailEdit.body;
  EXPECT_EQ(TextLines(Get("/$FORUMS.read.MAIL.6.lines", bob_)), std::vector<std::string>{"changed"});
}

// One case on one instance: each part counts from the messages it finds.
TEST_F(PostingSite, StoredMessagesAddressesEditsDeletesAndMultiPost) {
  StoredMessagesAndRefusals();
  InternetAddressesEditsAndDeletes();
  MultiPostAndThePageAfterAChange();
  ThePageAfterAPostShowsThatPost();
}

// The page RETURN names is a page of the site, from forums/ of the document
// root, and goes through the server's template pass as any page of the
// site does; a template of the board is never sent as it stands.
TEST_F(PostingSite, TheReturnPageIsAPageOfTheSiteNeverATemplateOfTheBoard) {
  const Page done = Post("CONF=GENERAL&SUBJ=r&TEXT=x&RETURN=done.html", alice_);
  ASSERT_EQ(done.status, kOk);
  EXPECT_EQ(First(done, "done"), "done") << done.body;
  for (const char* back : {"post.htm", "read.htm", "lines.htm"}) {
    const Page p = Post(std::string("CONF=GENERAL&SUBJ=r&TEXT=x&RETURN=") + back, alice_);
    EXPECT_EQ(p.status, kOk) << back;
    EXPECT_EQ(First(p, "subj"), "r") << back << ": the message's page\n" << p.body;
    EXPECT_EQ(p.body.find("<$"), std::string::npos) << back << "\n" << p.body;
  }
}

// Slow posts from three addresses (22 each, under the 31 connections an
// address may hold) never take the board's 64 form slots: each address
// holds 8, its further posts answer 503 at once, and a visitor from
// another address still posts. The slow ones, dropped, store nothing.
TEST(BoardFormSlots, SlowPostsFromThreeAddressesLeaveTheFormSlotsToOthers) {
  BoardInstance site;
  ASSERT_EQ(site.failed, "");
  {
    platform::IniFile settings(site.lark.dir / "HTTPSERV.INI");
    settings.WriteString("Network", "MaxSockets", "255");
    settings.WriteString("Network", "Backlog", "128");
  }
  ASSERT_TRUE(site.Start()) << site.lark.Err();
  const std::string slowStart =
      "POST /$FORUMS.post.0 HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 1000000\r\n\r\nCONF=GENERAL&SUBJ=slow&TEXT=" +
      std::string(570, 'x');
  std::vector<std::vector<platform::UniqueFd>> slow(3);
  for (int i = 0; i < 22; ++i) {
    for (std::size_t a = 0; a < slow.size(); ++a) {
      slow[a].push_back(Connect(site.lark.port, "127.0.0." + std::to_string(60 + a)));
      ASSERT_TRUE(slow[a].back());
      SendAll(slow[a].back().get(), slowStart);
    }
  }
  for (std::size_t a = 0; a < slow.size(); ++a) {
    const std::vector<std::string> answers = AnswersWithin(slow[a], 1500);
    EXPECT_EQ(std::ranges::count(answers, std::string()), 8) << "127.0.0." << 60 + a;
    EXPECT_EQ(std::ranges::count_if(answers, [](const std::string& s) { return StatusLine(s) == "HTTP/1.0 503 Gateway Timeout"; }),
              14)
        << "127.0.0." << 60 + a;
  }
  const Page other = site.Post("/$FORUMS.post.0", "CONF=GENERAL&FROM=Passer&SUBJ=quick&TEXT=x", {"127.0.0.63", ""});
  EXPECT_EQ(other.status, kOk) << other.body;
  slow.clear();
  const Visitor admin = site.User("admin", "127.0.0.3");
  EXPECT_EQ(First(site.Get("/$FORUMS.read.GENERAL.-1", admin), "subj"), "quick");
}

// GENERAL as a server that died while posting leaves it: its marker
// GENERAL.RUN held by nobody, and a message count one too high. The next
// server checks the area before its first post there: while another
// process (a board node) has a file of it open the post is refused and
// nothing is stored, and so is a delete (503, the message still reads);
// once the node lets go the post repairs the area first, and both the
// post and the log say so.
TEST(BoardAfterACrash, TheFirstPostRepairsTheAreaOrIsRefusedWhileANodeHasItOpen) {
  BoardInstance site;
  ASSERT_EQ(site.failed, "");
  const std::string board = site.lark.dir / "kzbbs";
  WriteFile(board + "/MSGS/GENERAL.RUN", "");
  const std::string hdr = board + "/MSGS/GENERAL.HDR";
  std::string bytes = ReadFile(hdr);
  constexpr std::size_t kCount = 12 + 83;
  ASSERT_GT(bytes.size(), kCount + 4);
  ++bytes[kCount];
  WriteFile(hdr, bytes);
  ASSERT_TRUE(site.Start()) << site.lark.Err();
  const Visitor alice = site.User("alice", "127.0.0.2");
  const Visitor admin = site.User("admin", "127.0.0.3");
  const std::string last = First(site.Get("/$FORUMS.read.GENERAL.-1", admin), "num");
  {
    kz_test::Peer node(std::vector<std::string>{"open", board + "/MSGS/GENERAL.MSG"});
    ASSERT_EQ(node.Line(), "opened");
    const Page refused = site.Post("/$FORUMS.post.0", "CONF=GENERAL&SUBJ=refused&TEXT=x", alice);
    EXPECT_EQ(refused.status, "HTTP/1.0 503 Gateway Timeout");
    EXPECT_EQ(First(site.Get("/$FORUMS.read.GENERAL.-1", admin), "num"), last) << "nothing was stored";
    EXPECT_NE(site.lark.Err().find("Area GENERAL was left by a process that did not stop cleanly"), std::string::npos)
        << site.lark.Err();
    const Page notDeleted = site.Get("/$FORUMS.delete.GENERAL." + last, site.User("mod", "127.0.0.5"));
    EXPECT_EQ(notDeleted.status, "HTTP/1.0 503 Gateway Timeout") << notDeleted.body;
    EXPECT_EQ(First(site.Get("/$FORUMS.read.GENERAL." + last, admin), "num"), last) << "the message still reads";
    EXPECT_EQ(node.Release(), "closed");
  }
  const Page posted = site.Post("/$FORUMS.post.0", "CONF=GENERAL&SUBJ=after&TEXT=x", alice);
  EXPECT_EQ(posted.status, kOk) << posted.body;
  EXPECT_NE(site.lark.Err().find("it was repaired"), std::string::npos) << site.lark.Err();
  kzcheck::Options lenient;
  lenient.lenient = true;
  for (const kzcheck::Problem& p : kzcheck::CheckDataSet(board, lenient, "GENERAL")) ADD_FAILURE() << kzcheck::Format(p);
  EXPECT_EQ(First(site.Get("/$FORUMS.read.GENERAL.-1", admin), "subj"), "after");
}

// A repair marker that cannot be read as one (a symbolic link, a folder
// in its place): its area's pages answer 503 and the log says so once;
// the server goes on serving the other areas.
TEST(BoardAfterACrash, AnAreaWhoseRepairMarkerCannotBeReadAnswers503AndTheServerGoesOn) {
  BoardInstance site;
  ASSERT_EQ(site.failed, "");
  const std::string msgs = site.lark.dir / "kzbbs/MSGS";
  ASSERT_EQ(::symlink("GENERAL.HDR", (msgs + "/GENERAL.FIX").c_str()), 0);
  ASSERT_EQ(::mkdir((msgs + "/LOCAL.FIX").c_str(), 0770), 0);
  ASSERT_TRUE(site.Start()) << site.lark.Err();
  const Visitor alice = site.User("alice", "127.0.0.2");
  const Visitor admin = site.User("admin", "127.0.0.3");
  constexpr const char* kBusy = "HTTP/1.0 503 Gateway Timeout";
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(site.Get("/$FORUMS.List.GENERAL.0.10").status, kBusy) << round;
    EXPECT_EQ(site.Get("/$FORUMS.read.GENERAL.1").status, kBusy) << round;
    EXPECT_EQ(site.Get("/$FORUMS.List.LOCAL.0", alice).status, kBusy) << round;
    EXPECT_EQ(site.Get("/$FORUMS.List.SUGGEST.0", admin).status, kOk) << round;
  }
  const std::string log = site.lark.Err();
  for (const char* marker : {"GENERAL.FIX", "LOCAL.FIX"}) {
    const std::size_t first = log.find(std::string(marker) + " of area ");
    ASSERT_NE(first, std::string::npos) << marker << "\n" << log;
    EXPECT_NE(log.find("exists but cannot be read", first), std::string::npos) << log;
    EXPECT_EQ(log.find(marker, first + 1), std::string::npos) << "logged once\n" << log;
  }
  EXPECT_EQ(site.lark.Stop(), 0) << site.lark.Err();
}

// A burst of posts into one area beyond the ids its minute (and the four
// before it) offers: the post that finds no free id answers 503 with one
// log line naming the area, and the other areas go on taking posts.
TEST(BoardIds, APostThatFindsNoFreeIdAnswers503AndOtherAreasGoOn) {
  BoardInstance site;
  ASSERT_EQ(site.failed, "");
  ASSERT_TRUE(site.Start()) << site.lark.Err();
  const Visitor admin = site.User("admin", "127.0.0.3");
  Page refused;
  int stored = 0;
  for (; stored < 1000; ++stored) {
    refused = site.Post("/$FORUMS.post.0", "CONF=LOCAL&SUBJ=burst&TEXT=x", admin);
    if (refused.status != kOk) break;
  }
  EXPECT_GE(stored, 500);
  EXPECT_EQ(refused.status, "HTTP/1.0 503 Gateway Timeout");
  const std::string err = site.lark.Err();
  const std::string line = "Area LOCAL has no free message id";
  const std::size_t at = err.find(line);
  EXPECT_NE(at, std::string::npos) << err.substr(0, 2000);
  EXPECT_EQ(err.find(line, at + line.size()), std::string::npos) << "one line";
  EXPECT_EQ(site.Post("/$FORUMS.post.0", "CONF=SUGGEST&SUBJ=elsewhere&TEXT=x", admin).status, kOk);
}

// Points the id-index bucket of message `number` of an area's NAME.HDR
// past the file's records: the message still reads by its number, but a
// kill can no longer take it out of the id index.
void BreakIdChainOf(const std::string& hdr, int32_t number) {
  constexpr std::size_t kDataStart = 8332, kRecordSize = 256, kIdIndex = 4236;
  const std::string bytes = ReadFile(hdr);
  const auto le32 = [&](std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return static_cast<int32_t>(v);
  };
  for (std::size_t at = kDataStart; at + kRecordSize <= bytes.size(); at += kRecordSize) {
    if (bytes[at] != 0 || le32(at + 1) != number) continue;
    std::fstream file(hdr, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(kIdIndex + 4 * (std::abs(le32(at + 5)) % 1024)));
    file.write("\x00\x00\xff\x7f", 4);
    return;
  }
  ADD_FAILURE() << "no message " << number << " in " << hdr;
}

// A delete answers what the engine's kill did: while another process
// repairs the area it is refused with 503 (as a post there is, and as the
// area's pages are), and a kill that could not finish answers 503 too,
// although the message no longer reads by its number.
TEST(BoardRefusals, ADeleteAnswersWhatTheKillDid) {
  BoardInstance site;
  ASSERT_EQ(site.failed, "");
  ASSERT_TRUE(site.Start()) << site.lark.Err();
  const std::string board = site.lark.dir / "kzbbs";
  const Visitor mod = site.User("mod", "127.0.0.5");
  const Page mine = site.Post("/$FORUMS.post.0", "CONF=GENERAL&SUBJ=mine&TEXT=x", mod);
  ASSERT_EQ(mine.status, kOk);
  const std::string n = First(mine, "num");
  constexpr const char* kBusy = "HTTP/1.0 503 Gateway Timeout";
  {
    WriteFile(board + "/MSGS/GENERAL.FIX", "");
    kz_test::Peer repairer(board + "/MSGS/GENERAL.FIX", false);
    ASSERT_EQ(repairer.Line(), "locked");
    EXPECT_EQ(site.Get("/$FORUMS.delete.GENERAL." + n, mod).status, kBusy);
    EXPECT_EQ(site.Post("/$FORUMS.post.0", "CONF=GENERAL&SUBJ=busy&TEXT=x", mod).status, kBusy);
    EXPECT_EQ(site.Get("/$FORUMS.read.GENERAL." + n, mod).status, kBusy);
    EXPECT_EQ(repairer.Release(), "released");
  }
  EXPECT_EQ(First(site.Get("/$FORUMS.read.GENERAL." + n, mod), "num"), n) << "not deleted";

  BreakIdChainOf(board + "/MSGS/GENERAL.HDR", std::stoi(n));
  EXPECT_EQ(site.Get("/$FORUMS.delete.GENERAL." + n, mod).status, kBusy);
}

// A full disk. With the temp folder full the page after a stored post
// cannot be written: the error says the change may have been stored, and
// it was. With the board's files full part-way through a post to several
// Internet addresses, the copies stored before go again: nothing stays.
TEST(BoardOnAFullDisk, AStoredPostSaysSoAndAFailedOneTakesItsCopiesBack) {
  BoardInstance site;
  ASSERT_EQ(site.failed, "");
  WriteFile(site.lark.dir / "forums/big.htm",
            std::string(300 * 1024, ' ') + "<span class=\"subj\"><$SUBJ></span>");
  {
    FileSizeLimit none(RLIM_INFINITY);  // the server ignores SIGXFSZ too
    ASSERT_TRUE(site.Start()) << site.lark.Err();
  }
  const Visitor alice = site.User("alice", "127.0.0.2");
  const Visitor admin = site.User("admin", "127.0.0.3");
  const auto lastSubject = [&] { return First(site.Get("/$FORUMS.read.GENERAL.-1", admin), "subj"); };

  ASSERT_TRUE(LimitFileSizeOf(site.lark.pid, 256 * 1024));
  const Page stored = site.Post("/$FORUMS.post.0.big", "CONF=GENERAL&SUBJ=Stored&TEXT=x", alice);
  ASSERT_TRUE(LimitFileSizeOf(site.lark.pid, RLIM_INFINITY));
  EXPECT_EQ(stored.status, "HTTP/1.0 500 Internal Error");
  EXPECT_TRUE(stored.Has("may have been stored")) << stored.body;
  EXPECT_EQ(lastSubject(), "Stored");

  // The area's files cannot grow (they grow 32 records at a time) while
  // each has a free record for the first copy: a post of 70 copies fails
  // part-way.
  const std::string hdr = site.lark.dir / "kzbbs/MSGS/GENERAL.HDR";
  const std::string msg = site.lark.dir / "kzbbs/MSGS/GENERAL.MSG";
  const auto freeHead = [](const std::string& file) { return ReadFile(file).substr(8, 4) != std::string(4, '\0'); };
  for (int i = 0; i < 40 && !(freeHead(hdr) && freeHead(msg)); ++i)
    ASSERT_EQ(site.Post("/$FORUMS.post.0", "CONF=GENERAL&SUBJ=Stored&TEXT=x", alice).status, kOk);
  ASSERT_TRUE(freeHead(hdr) && freeHead(msg));
  const auto fullAt = std::max(std::filesystem::file_size(hdr), std::filesystem::file_size(msg)) + 100;
  std::string list;
  for (int i = 0; i < 70; ++i) list += (list.empty() ? "" : "%2C") + std::to_string(i) + "%40x.test";
  ASSERT_TRUE(LimitFileSizeOf(site.lark.pid, fullAt));
  const Page refused = site.Post("/$FORUMS.post.0", "CONF=GENERAL&SUBJ=Copies&TEXT=x&EMAILTO=" + list, alice);
  ASSERT_TRUE(LimitFileSizeOf(site.lark.pid, RLIM_INFINITY));
  EXPECT_EQ(refused.status, "HTTP/1.0 503 Gateway Timeout");
  EXPECT_EQ(lastSubject(), "Stored") << "no copy stays";
  kzcheck::Options lenient;
  lenient.lenient = true;
  for (const kzcheck::Problem& p : kzcheck::CheckDataSet(site.lark.dir / "kzbbs", lenient, "GENERAL"))
    ADD_FAILURE() << kzcheck::Format(p);
}

// A failing disk: a change the board stored while a flush of the area's
// files to disk failed answers 500, whose page says that the change may
// have been stored, logs one line, and stays (it reads back; the area
// checks clean). With the disk well again a post answers 200.
TEST(BoardOnAFailingDisk, AChangeStoredWhileAFlushFailedAnswers500AndStays) {
  BoardInstance site;
  ASSERT_EQ(site.failed, "");
  SyncFault disk(site.lark.dir / "sync-fault.txt");
  site.lark.moreEnv = disk.Environment();
  ASSERT_TRUE(site.Start()) << site.lark.Err();
  const Visitor alice = site.User("alice", "127.0.0.2");
  const Visitor admin = site.User("admin", "127.0.0.3");
  const std::string board = site.lark.dir / "kzbbs";
  const auto read = [&](const std::string& n) { return site.Get("/$FORUMS.read.GENERAL." + n, admin); };
  const auto logged = [&] {
    const std::string log = site.lark.Out() + site.lark.Err();
    std::size_t lines = 0;
    for (std::size_t at = log.find("was stored, but a write"); at != std::string::npos;
         at = log.find("was stored, but a write", at + 1))
      ++lines;
    return lines;
  };
  ASSERT_EQ(site.Post("/$FORUMS.post.0", "CONF=GENERAL&SUBJ=Well&TEXT=x", alice).status, kOk);

  std::string n;  // the message the failing post stored
  const struct Change {
    const char* what;
    std::function<Page()> send;
    std::function<bool()> stays;
  } changes[] = {
      {"a post", [&] { return site.Post("/$FORUMS.post.0", "CONF=GENERAL&SUBJ=Failing&TEXT=x", alice); },
       [&] {
         n = First(read("-1"), "num");
         return First(read(n), "subj") == "Failing";
       }},
      {"an edit", [&] { return site.Post("/$FORUMS.post.0", "CONF=GENERAL&SUBJ=Edited&TEXT=y&EDIT=" + n, alice); },
       [&] { return First(read(n), "subj") == "Edited"; }},
      {"a multipost", [&] { return site.Post("/$FORUMS.multipost", "TEXT=GENERAL%0AMulti%0Abody", alice); },
       [&] { return First(read("-1"), "subj") == "Multi"; }},
      {"a mail", [&] { return site.Post("/$FORUMS.post.0", "CONF=MAIL&TO=bob&SUBJ=Mailed&TEXT=x", alice); },
       [&] { return ReadFile(board + "/MSGS/MAIL.HDR").find("Mailed") != std::string::npos; }},
      {"a delete", [&] { return site.Get("/$FORUMS.delete.GENERAL." + n, alice); },
       [&] { return read(n).status != kOk || First(read(n), "num") != n; }},
  };
  for (const Change& c : changes) {
    const std::size_t before = logged();
    disk.FailFlushesOf("/MSGS/");
    const Page p = c.send();
    disk.Heal();
    EXPECT_EQ(p.status, "HTTP/1.0 500 Internal Error") << c.what << "\n" << p.body;
    EXPECT_TRUE(p.Has("may have been stored")) << c.what << "\n" << p.body;
    EXPECT_TRUE(c.stays()) << c.what;
    EXPECT_EQ(logged(), before + 1) << c.what << "\n" << site.lark.Err();
  }
  EXPECT_EQ(site.Post("/$FORUMS.post.0", "CONF=GENERAL&SUBJ=Well&TEXT=x", alice).status, kOk);
  for (const kzcheck::Problem& p : kzcheck::CheckDataSet(board, kzcheck::Options{}, "GENERAL"))
    ADD_FAILURE() << kzcheck::Format(p);
}

}  // namespace
}  // namespace lark::test
