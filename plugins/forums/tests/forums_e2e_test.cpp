// The message board through the real server on the demo site: reading,
// threads, lists and their links, the conference list and its words, the
// search form, the reply form, access by conference, the messages' data,
// new-message state, the memory figures and a page that runs the board
// synchronously; a board whose header chains are damaged; and many readers
// at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "board_site.h"

namespace lark::test {
namespace {

// One demo instance for the reading tests (they change nothing but alice's
// new-message state, which one test owns).
class ForumsSite : public SharedBoardSite<ForumsSite> {
 public:
  // A conference template whose $LIST walks two words, list templates that
  // show the page links, and a page that runs the board from a template.
  static std::vector<std::pair<std::string, std::string>> Files() {
    return {{"forums/words.htm", "<$while $LIST GEN* LOC*>[<$NAME>]<$end>"},
            {"forums/fwd.htm", "<$while $LIST>[<$NUM>]<$end>|<$PREV>|<$NEXT>"},
            {"forums/rev.htm", "<$while $LIST rev>[<$NUM>]<$end>|<$PREV>|<$NEXT>"},
            {"forums/thread.htm", "<$while $LIST thread>[<$NUM>]<$end>|<$PREV>|<$NEXT>"},
            {"htdocs/run.htm", "<p><$RUN $FORUMS.read.GENERAL.0></p>"}};
  }

 protected:
  void SetUp() override {
    alice_ = site_->User("alice", "127.0.0.2");
    admin_ = site_->User("admin", "127.0.0.3");
  }

  Visitor alice_, admin_;
};

TEST_F(ForumsSite, ReadingThreadsAccessAndTheMessagesData) {
  {  // read by number and the requests that find nothing
    const Page first = Get("/$FORUMS.read.GENERAL.0");
    ASSERT_EQ(first.status, kOk) << first.body;
    EXPECT_EQ(first.All("num"), std::vector<std::string>{"1"});
    EXPECT_EQ(first.All("subj")[0], "Welcome");
    EXPECT_TRUE(first.Has("Welcome to the Larkspire demo board.\nRead, reply and be kind to each other.\n"));
    EXPECT_EQ(first.body.find("<$"), std::string::npos);

    const struct {
      const char* path;
      const char* num;
    } numbers[] = {{"/$FORUMS.read.GENERAL.-1", "16"},
                   {"/$FORUMS.read.GENERAL.-2", "15"},
                   {"/$FORUMS.read.GENERAL.-100", "1"},
                   {"/$FORUMS.Read.general.3", "3"}};
    for (const auto& n : numbers) {
      const Page p = Get(n.path);
      ASSERT_EQ(p.status, kOk) << n.path;
      EXPECT_EQ(p.All("num"), std::vector<std::string>{n.num}) << n.path;
    }
    for (const char* path : {"/$FORUMS.read.NOSUCH.0", "/$FORUMS.read.GENERAL", "/$FORUMS.read.GENERAL.5",
                             "/$FORUMS.read.GENERAL.99", "/$FORUMS.nosuch"})
      EXPECT_EQ(Get(path).status, "HTTP/1.0 404 Not Found") << path;
  }
  {  // each conference under its rules
    const Visitor anonymous{"127.0.0.1", ""};
    const struct {
      const char* path;
      const Visitor* who;
      const char* status;
    } cases[] = {
        {"/$FORUMS.read.LOCAL.0", &anonymous, "HTTP/1.0 401 Unauthorized"},
        {"/$FORUMS.read.LOCAL.0", &alice_, kOk},
        {"/$FORUMS.List.LOCAL.0", &alice_, kOk},
        {"/$FORUMS.read.GENEALOG.0", &alice_, "HTTP/1.0 401 Unauthorized"},
        {"/$FORUMS.read.GENEALOG.0", &admin_, kOk},
        {"/$FORUMS.read.SUGGEST.0", &alice_, "HTTP/1.0 401 Unauthorized"},
        {"/$FORUMS.read.SUGGEST.0", &admin_, kOk},
        {"/$FORUMS.read.MAIL.0", &anonymous, "HTTP/1.0 401 Unauthorized"},
        {"/$FORUMS.read.MAIL.0", &alice_, kOk},  // her own mail (mail_e2e_test.cpp)
        {"/$FORUMS.read.mail.0", &admin_, "HTTP/1.0 401 Unauthorized"},
        {"/$FORUMS.List.MAIL.0", &admin_, "HTTP/1.0 401 Unauthorized"},
        {"/$FORUMS.post.MAIL", &admin_, "HTTP/1.0 401 Unauthorized"},
    };
    for (const auto& c : cases)
      EXPECT_EQ(Get(c.path, *c.who).status, c.status) << c.path << " from " << c.who->source;
  }
  {  // athread in thread order with its top and orig links
    const Page root = Get("/$FORUMS.read.GENERAL.1");
    ASSERT_EQ(root.status, kOk);
    EXPECT_TRUE(root.Has("<li><A HREF=\"/$FORUMS.Read.GENERAL.2.read\"><span class=\"subj\">Re: Welcome</span></a> "
                         "from <span class=\"from\">ALICE</span></li>\n"
                         "<li><A HREF=\"/$FORUMS.Read.GENERAL.4.read\"><span class=\"subj\">Re: Re: Welcome</span></a> "
                         "from <span class=\"from\">CAROL</span></li>\n"
                         "<li><A HREF=\"/$FORUMS.Read.GENERAL.3.read\">"))
        << root.body;
    EXPECT_FALSE(root.Has("class=\"thread\""));
    // After the loop the page's own message is current again.
    EXPECT_TRUE(root.Has("href=\"/$FORUMS.post.GENERAL.post.1\""));

    const Page reply = Get("/$FORUMS.read.GENERAL.4.read");
    ASSERT_EQ(reply.status, kOk);
    EXPECT_TRUE(reply.Has("<p class=\"thread\"><A HREF=\"/$FORUMS.Read.GENERAL.1.read\">Start of the thread</a> | "
                          "<A HREF=\"/$FORUMS.Read.GENERAL.2.read\">The message it answers</a></p>"))
        << reply.body;
  }
  {  // colour codes stripped (stored markup: posting_e2e_test.cpp), the
     // sender's address and the attached file
    const Page colours = Get("/$FORUMS.read.GENERAL.7");
    EXPECT_TRUE(
        colours.Has("<pre class=\"text\">Terminal callers see this in colour:\nRoses are red,\n"
                    "violets are blue.\n</pre>"))
        << colours.body;

    const Page address = Get("/$FORUMS.read.GENERAL.6");
    EXPECT_TRUE(address.Has("<span class=\"from\">ALICE <A HREF=\"mailto:alice@example.org\">(alice@example.org)</A>"))
        << address.body;
    EXPECT_TRUE(Get("/$FORUMS.read.GENERAL.8").Has("<span class=\"file\">MINUTES.TXT</span>"));
  }
}

TEST_F(ForumsSite, ListsLinksConferencesAndSearches) {
  {  // list pages and their links
    const Page forward = Get("/$FORUMS.List.GENERAL.0.10");
    ASSERT_EQ(forward.status, kOk) << forward.body;
    EXPECT_EQ(forward.All("num"), (std::vector<std::string>{"1", "2", "3", "4", "6", "7", "8", "9", "10", "11"}));
    EXPECT_TRUE(forward.Has("<A HREF=\"/$FORUMS.Read.GENERAL.6\"><span class=\"subj\">Write to me</span>"))
        << "no template in a list's message links";

    // The walks of templates with "rev" and "thread": [number] per item.
    const struct {
      const char* path;
      const char* items;
    } walks[] = {
        {"/$FORUMS.List.GENERAL.8.4.rev", "[8][7][6][4]"},
        {"/$FORUMS.List.GENERAL.5.2.rev", "[4][3]"},  // 5 is killed
        {"/$FORUMS.List.GENERAL.0.5.thread", "[1][6][7][8][9]"},
        {"/$FORUMS.List.GENERAL.-3.0.thread", "[14][15][16]"},
        {"/$FORUMS.List.GENERAL.2.0.thread", "[6][7][8][9][10][11][12][13][14][15][16]"},
    };
    for (const auto& w : walks) {
      const Page p = Get(w.path);
      ASSERT_EQ(p.status, kOk) << w.path;
      EXPECT_EQ(p.body.substr(0, p.body.find('|')), w.items) << w.path << "\n" << p.body;
    }

    // The previous and next links of a page: starts adjusted to messages
    // that exist.
    const struct {
      const char* path;
      const char* prev;
      const char* next;
    } links[] = {
        {"/$FORUMS.List.GENERAL.0.5.fwd", "0.5.fwd", "6.5.fwd"},      // below the first: 0
      {"/$FORUMS.List.GENERAL.2.3.fwd", "0.3.fwd", "6.3.fwd"},      // 5 is killed: on to 6
      {"/$FORUMS.List.GENERAL.8.3.fwd", "4.3.fwd", "11.3.fwd"},     // back from 5 to 4
      {"/$FORUMS.List.GENERAL.14.5.fwd", "9.5.fwd", "11.5.fwd"},    // above the last: 16 - 5
      {"/$FORUMS.List.GENERAL.15.20.fwd", "0.20.fwd", "1.20.fwd"},  // 16 - 20: the first
      {"/$FORUMS.List.GENERAL.8.4.rev", "4.4.rev", "12.4.rev"},
      {"/$FORUMS.List.GENERAL.-3.0.thread", "14.thread", "14.thread"},
    };
    for (const auto& l : links) {
      const Page p = Get(l.path);
      ASSERT_EQ(p.status, kOk) << l.path;
      // The templates write $PREV before $NEXT.
      const std::string prev = std::string("<A HREF=\"/$FORUMS.List.GENERAL.") + l.prev + "\">";
      const std::string next = std::string("<A HREF=\"/$FORUMS.List.GENERAL.") + l.next + "\">";
      const std::size_t at = p.body.find(prev);
      EXPECT_NE(at, std::string::npos) << l.path << "\n" << p.body;
      EXPECT_NE(p.body.find(next, at + 1), std::string::npos) << l.path << "\n" << p.body;
    }
  }
  {  // conference words and readers
    const Page admin = Get("/$FORUMS.conf.x.words", admin_);
    ASSERT_EQ(admin.status, kOk);
    EXPECT_EQ(admin.body, "[GENEALOG][GENERAL][LOCAL]");
    EXPECT_EQ(Get("/$FORUMS.conf.x.words").body, "[GENERAL]");

    const Page list = Get("/$FORUMS.conf", alice_);
    ASSERT_EQ(list.status, kOk);
    EXPECT_EQ(list.All("name"), (std::vector<std::string>{"GENERAL", "LOCAL", "MAIL"}));
    EXPECT_EQ(Get("/$FORUMS.conf", admin_).All("name"),
              (std::vector<std::string>{"GENEALOG", "GENERAL", "LOCAL", "MAIL", "SUGGEST"}));
    EXPECT_EQ(Get("/$FORUMS.conf").All("total"), std::vector<std::string>{"15"});
  }
  {  // the search form finds texts or headers only
    const Page text = site_->Post("/$FORUMS.List.GENERAL", "KEY=heliotrope");
    ASSERT_EQ(text.status, kOk) << text.body;
    EXPECT_EQ(text.All("num"), std::vector<std::string>{"12"});
    EXPECT_TRUE(text.Has("<title>GENERAL: search</title>")) << "the search template";
    EXPECT_TRUE(text.Has("value=\"heliotrope\""));
    EXPECT_TRUE(site_->Post("/$FORUMS.List.GENERAL", "KEY=heliotrope&SEARCHTEXT=N").All("num").empty());
    EXPECT_EQ(site_->Post("/$FORUMS.List.GENERAL", "KEY=flowers&SEARCHTEXT=N").All("num"),
              std::vector<std::string>{"12"});
    const Page hostile = site_->Post("/$FORUMS.List.GENERAL", "KEY=%3Cscript%3E");
    EXPECT_TRUE(hostile.Has("value=\"&lt;script&gt;\"")) << hostile.body;
  }
}

TEST_F(ForumsSite, ReplyFormNewStateMemoryAndARunFromAPage) {
  {  // the reply form
    const struct {
      const char* path;
      const char* subject;
    } replies[] = {{"/$FORUMS.post.GENERAL.post.1", "Re: Welcome"},
                   {"/$FORUMS.post.GENERAL.post.2", "Re: Welcome"},
                   {"/$FORUMS.post.GENERAL.post.10", "re: Garden club"}};
    for (const auto& r : replies) {
      const Page p = Get(r.path);
      ASSERT_EQ(p.status, kOk) << r.path;
      EXPECT_TRUE(p.Has(std::string("name=\"SUBJ\" value=\"") + r.subject + "\"")) << r.path << "\n" << p.body;
    }

    // SUGGEST: alice may write but not read.
    const Page refused = Get("/$FORUMS.post.SUGGEST.post.2", alice_);
    EXPECT_EQ(refused.status, "HTTP/1.0 401 Unauthorized");
    EXPECT_FALSE(refused.Has("dark theme"));
    const Page empty = Get("/$FORUMS.post.SUGGEST", alice_);
    ASSERT_EQ(empty.status, kOk);
    EXPECT_TRUE(empty.Has("<h1>New message in SUGGEST</h1>"));
    EXPECT_TRUE(empty.Has("name=\"SUBJ\" value=\"\""));
    const Page admin = Get("/$FORUMS.post.SUGGEST.post.2", admin_);
    ASSERT_EQ(admin.status, kOk);
    EXPECT_TRUE(admin.Has("name=\"SUBJ\" value=\"Re: A dark theme\"")) << admin.body;
    EXPECT_TRUE(admin.Has("The pages would look good in black."));
  }
  {  // reading the last message clears new
    auto generalNew = [&] {
      const Page conf = Get("/$FORUMS.conf", alice_);
      return conf.All("new").at(0);
    };
    EXPECT_EQ(generalNew(), "new: 14") << "alice has read up to 2 of 16";
    ASSERT_EQ(Get("/$FORUMS.read.GENERAL.-1", alice_).status, kOk);
    EXPECT_EQ(generalNew(), "");
  }
  {  // memory and the synchronous path
    const Page memory = Get("/$FORUMS.memory");
    ASSERT_EQ(memory.status, kOk);
    EXPECT_TRUE(std::regex_match(memory.body, std::regex("[0-9]+ / [0-9]+"))) << memory.body;

    const Page run = Get("/run.htm");
    ASSERT_EQ(run.status, kOk);
    EXPECT_TRUE(run.Has("Welcome to the Larkspire demo board.")) << run.body;
  }
}

TEST(ForumsDamagedBoard, CyclesInTheChainsAndAStaleFirstNumberEndTheWalks) {
  // The standard data set: GENERAL holds 1, 2, 3 (killed), 4, 5, 1024 and
  // 2048; 5's next number leads back to 2, 4's next in thread order back
  // to 2, and the area's first number names the killed 3.
  BoardInstance site("--damage next-number-cycle,thread-cycle,area-first-stale");
  ASSERT_EQ(site.failed, "");
  WriteFile(site.lark.dir / "forums/rev.htm", "<$while $LIST rev>[<$NUM>]<$end>");
  WriteFile(site.lark.dir / "forums/dump.htm", "<$NUM>:<$while $REPLIES>[<$NUM>]<$end>");
  ASSERT_TRUE(site.Start()) << site.lark.Out() << site.lark.Err();
  const Page list = site.Get("/$FORUMS.List.GENERAL.0");
  EXPECT_EQ(list.status, kOk);
  EXPECT_EQ(list.All("num"), (std::vector<std::string>{"4", "5", "2"})) << "from the first, 3, on to 4";
  const Page root = site.Get("/$FORUMS.read.GENERAL.1.dump");
  EXPECT_EQ(root.status, kOk);
  EXPECT_EQ(root.body, "1:[2][5][4]") << "the walk stops where it comes back to 2";
  // Below the start everything in first..last is killed: nothing, and the
  // page ends.
  const Page rev = site.Get("/$FORUMS.List.GENERAL.3.0.rev");
  EXPECT_EQ(rev.status, kOk);
  EXPECT_EQ(rev.body, "");
  EXPECT_EQ(site.Get("/").status, kOk);
  EXPECT_EQ(site.lark.Stop(), 0);
}

TEST(ForumsWithoutTheEngine, ALoadIsLoggedAndAReadGivesUpAfterItsTriesWhileTheServerServes) {
  BoardInstance site;
  ASSERT_EQ(site.failed, "");
  std::remove((site.lark.dir / "kz.so").c_str());
  ASSERT_TRUE(site.Start()) << site.lark.Out() << site.lark.Err();
  Page read;
  // The 15 tries for an engine session take about 15 s.
  std::thread reader([&] {
    platform::UniqueFd c = Connect(site.lark.port, "127.0.0.5");
    SendAll(c.get(), "GET /$FORUMS.read.GENERAL.0 HTTP/1.0\r\n\r\n");
    read = Split(ReadAll(c.get(), 40000));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(site.Get("/").status, kOk) << "served while the read waits for an engine session";
  reader.join();
  EXPECT_EQ(read.status.substr(0, 13), "HTTP/1.0 502 ") << read.status << read.body;
  EXPECT_EQ(site.lark.Stop(), 0);
  const std::string log = site.lark.Out() + site.lark.Err();
  EXPECT_NE(log.find("Failed to open KZ.DLL"), std::string::npos) << log;
  EXPECT_NE(log.find("Forums/FileLib"), std::string::npos);
}

TEST(ForumsManyReaders, SixtyFourReadsAtOnce) {
  BoardInstance site;
  ASSERT_EQ(site.failed, "");
  // The listen queue holds the burst of 64 connects: with the default of 5
  // the others' handshakes are dropped and wait for retransmissions.
  platform::IniFile(site.lark.dir / "HTTPSERV.INI").WriteString("Network", "Backlog", "64");
  ASSERT_TRUE(site.Start()) << site.lark.Out() << site.lark.Err();
  const Page expected = site.Get("/$FORUMS.read.GENERAL.12");
  ASSERT_EQ(expected.status, kOk);
  std::vector<Page> pages(64);
  std::vector<std::thread> readers;
  for (int i = 0; i < 64; ++i)
    readers.emplace_back([&, i] {
      pages[i] = site.Get("/$FORUMS.read.GENERAL.12", {"127.0.0." + std::to_string(10 + i % 8), ""});
    });
  for (std::thread& t : readers) t.join();
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(pages[i].status, kOk) << i;
    EXPECT_EQ(pages[i].body, expected.body) << i;
  }
  EXPECT_EQ(site.Get("/$FORUMS.read.GENERAL.0").status, kOk);
  EXPECT_EQ(site.lark.Stop(), 0);
}

}  // namespace
}  // namespace lark::test
