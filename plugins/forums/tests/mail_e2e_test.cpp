// Private mail on the demo site through the real server, in one case on one
// instance (they build on each other's mail): the mail log rows of mail sent
// and read, who reads which mail by every route (read, list, thread,
// replies, the reply form), reply references, and the operator's settings:
// mail fields that users could set themselves and a missing mail log.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board_site.h"
#include "dbe/cursor.h"
#include "dbe/engine.h"

namespace lark::test {
namespace {

constexpr const char* kRefused = "HTTP/1.0 401 Unauthorized";

// A mail template: the message, its chain links, and the replies loop.
constexpr const char* kMailTemplate =
    "<span class=\"num\"><$NUM></span><span class=\"subj\"><$SUBJ></span><span class=\"next\"><$NEXT></span>"
    "<span class=\"prev\"><$PREV></span><span class=\"first\"><$FIRST></span><span class=\"last\"><$LAST></span>"
    "<span class=\"isfirst\"><$ISFIRST></span><span class=\"islast\"><$ISLAST></span>"
    "<span class=\"isreply\"><$ISREPLY></span><span class=\"orig\"><$ORIG></span>"
    "<pre class=\"text\"><$while $TEXT><$LINE></pre><$end>"
    "<$while $REPLIES><span class=\"reply\"><$NUM></span><$end>";
constexpr const char* kThreadTemplate = "<$while $LIST thread><span class=\"item\"><$NUM></span><$end>";
constexpr const char* kListTemplate = "<$while $LIST><span class=\"item\"><$NUM></span><$end>";

// The demo's MAIL: numbers to their text.
const std::map<std::string, std::string> kMailText = {
    {"1", "Lunch on Friday?"}, {"2", "Gladly."},
    {"3", "Your account is ready."}, {"4", "Your account is ready too."},
    {"5", "Sent to AL."}, {"6", "Bob, may I come too?"},
    {"7", "Nobody has read this mail yet."}};

struct EmailRow {
  std::string local, remote, subj, type, email, text;
};

// The rows of the mail log (the table Email of the instance's Forums/).
std::vector<EmailRow> EmailRows(const std::string& folder) {
  std::vector<EmailRow> rows;
  if (dbe::Init() != dbe::kOk) return rows;
  dbe::Database* db = nullptr;
  dbe::Cursor* c = nullptr;
  if (dbe::OpenDatabase(folder, &db) == dbe::kOk && dbe::OpenTable(db, "Email", true, false, &c) == dbe::kOk) {
    std::vector<dbe::FieldDesc> descs;
    dbe::GetFieldDescs(c, &descs);
    std::map<std::string, std::uint16_t> at;
    for (std::size_t i = 0; i < descs.size(); ++i) at[descs[i].name] = static_cast<std::uint16_t>(i + 1);
    dbe::Record r;
    for (dbe::SetToBegin(c); dbe::GetNext(c, dbe::LockReq::None, &r) == dbe::kOk;) {
      auto text = [&](const char* name) {
        dbe::Value v;
        bool blank = true;
        dbe::GetField(c, r, at[name], &v, &blank);
        return blank ? std::string() : std::string(v.text());
      };
      EmailRow row{text("LOCAL"), text("REMOTE"), text("SUBJ"), text("TYPE"), text("EMAIL"), {}};
      std::uint32_t size = 0;
      if (dbe::OpenBlob(c, r, at["TEXT"], false) == dbe::kOk && dbe::GetBlobSize(c, r, at["TEXT"], &size) == dbe::kOk) {
        std::vector<std::uint8_t> bytes(size);
        std::uint32_t got = 0;
        dbe::GetBlob(c, r, at["TEXT"], 0, size, bytes.data(), &got);
        row.text.assign(bytes.begin(), bytes.begin() + got);
        dbe::FreeBlob(c, r, at["TEXT"]);
      }
      rows.push_back(row);
    }
    dbe::CloseCursor(c);
  }
  if (db) dbe::CloseDatabase(db);
  dbe::Exit();
  return rows;
}


// Drops the mail log's table, or makes it anew as the installer does.
bool DropMailLog(const std::string& folder) {
  if (dbe::Init() != dbe::kOk) return false;
  dbe::Database* db = nullptr;
  const bool dropped = dbe::OpenDatabase(folder, &db) == dbe::kOk && dbe::DeleteTable(db, "Email") == dbe::kOk;
  if (db) dbe::CloseDatabase(db);
  dbe::Exit();
  return dropped;
}
bool MakeMailLog(const std::string& folder) {
  const std::string command = std::string(LARK_BIN_DIR) + "/dbload " + folder + " " + LARK_SOURCE_DIR +
                              "/plugins/forums/demo/email.txt >/dev/null";
  return std::system(command.c_str()) == 0;
}

class MailSite : public SharedBoardSite<MailSite> {
 public:
  static std::vector<std::pair<std::string, std::string>> Files() {
    return {{"forums/mail.htm", kMailTemplate}, {"forums/mthread.htm", kThreadTemplate}, {"forums/mlist.htm", kListTemplate}};
  }

 protected:
  void SetUp() override {
    alice_ = site_->User("alice", "127.0.0.2");
    bob_ = site_->User("bob", "127.0.0.4");
    carol_ = site_->User("carol", "127.0.0.6");
  }
  Page Read(const std::string& n, const Visitor& v) { return Get("/$FORUMS.read.MAIL." + n + ".mail", v); }
  Page Send(const std::string& path, const std::string& form, const Visitor& v) { return site_->Post(path, form, v); }
  std::vector<EmailRow> Rows() { return EmailRows(site_->lark.dir / "Forums"); }
  // Restarts the server after `change` (run while it is stopped).
  void Restart(const std::function<void()>& change) {
    ASSERT_EQ(site_->lark.Stop(), 0) << site_->lark.Out() << site_->lark.Err();
    change();
    ASSERT_TRUE(site_->Start()) << site_->lark.Out() << site_->lark.Err();
  }
  void FieldAccess(const char* field, const char* letter) {
    const std::string command = std::string(LARK_BIN_DIR) + "/larkuser fieldaccess " + (site_->lark.dir / "Data") +
                                " " + field + " " + letter + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  void MailSentAndReadIsLogged();
  void EachMailOnlyToItsAddressee();
  void OperatorSettings();

  Visitor alice_, bob_, carol_;
};

// Sent: one "F" row per copy, and the mail is logged, so reading it adds
// none; read: the demo's unlogged mail adds one "T" row, once. (The posts
// show the thanks page: the read page after a post would be alice's own
// last mail, the unlogged one.)
void MailSite::MailSentAndReadIsLogged() {
  ASSERT_TRUE(Rows().empty());
  ASSERT_EQ(Send("/$FORUMS.post.0.mail", "CONF=MAIL&TO=bob&SUBJ=Sent&TEXT=one%0Atwo&RETURN=thanks.htm", alice_).status, kOk);
  std::vector<EmailRow> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].type, "F");
  EXPECT_EQ(rows[0].local, "ALICE");
  EXPECT_EQ(rows[0].remote, "BOB");
  EXPECT_EQ(rows[0].subj, "Sent");
  EXPECT_EQ(rows[0].email, "");
  EXPECT_EQ(rows[0].text, "one\ntwo\n");
  EXPECT_EQ(First(Read("-1", bob_), "subj"), "Sent");
  EXPECT_EQ(Rows().size(), 1u);

  ASSERT_EQ(Send("/$FORUMS.post.0.mail", "CONF=MAIL&TO=bob&SUBJ=Out&TEXT=x&EMAILTO=a%40x.test%2C+b%40x.test&RETURN=thanks.htm", alice_)
                .status,
            kOk);
  rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].email, "a@x.test");
  EXPECT_EQ(rows[2].email, "b@x.test");
  EXPECT_EQ(rows[2].type, "F");
  EXPECT_EQ(rows[2].text, "x\n");

  ASSERT_EQ(First(Read("7", alice_), "num"), "7");
  rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[3].type, "T");
  EXPECT_EQ(rows[3].local, "ALICE");
  EXPECT_EQ(rows[3].remote, "SYSOP");
  EXPECT_EQ(rows[3].text, kMailText.at("7") + "\n");
  Read("7", alice_);
  EXPECT_EQ(Rows().size(), 4u);
}

void MailSite::EachMailOnlyToItsAddressee() {
  for (const Visitor* v : {&guest_, static_cast<const Visitor*>(&carol_)})
    for (const char* path : {"/$FORUMS.read.MAIL.0", "/$FORUMS.List.MAIL.0", "/$FORUMS.post.MAIL"})
      EXPECT_EQ(Get(path, *v).status, kRefused) << path << " from " << v->source;

  // alice along her chain, her mail to AL included.
  const struct {
    const char* n;
    const char* next;
    const char* prev;
  } chain[] = {{"0", "3", ""}, {"3", "5", "1"}, {"5", "7", "3"}, {"-1", "", "5"}, {"-3", "5", "1"}};
  for (const auto& c : chain) {
    const Page p = Read(c.n, alice_);
    ASSERT_EQ(p.status, kOk) << c.n;
    const std::string num = First(p, "num");
    EXPECT_TRUE(p.Has(kMailText.at(num))) << c.n;
    EXPECT_EQ(First(p, "first"), "1");
    EXPECT_EQ(First(p, "last"), "7");
    const std::string next = c.next[0] ? "<A HREF=\"/$FORUMS.Read.MAIL." + std::string(c.next) + ".mail\">" : "";
    const std::string prev = c.prev[0] ? "<A HREF=\"/$FORUMS.Read.MAIL." + std::string(c.prev) + ".mail\">" : "";
    EXPECT_TRUE(p.Has("<span class=\"next\">" + next + "</span>")) << c.n << p.body;
    EXPECT_TRUE(p.Has("<span class=\"prev\">" + prev + "</span>")) << c.n << p.body;
  }
  EXPECT_EQ(First(Read("0", alice_), "isfirst"), "1");
  EXPECT_EQ(First(Read("-1", alice_), "islast"), "1");

  // Every number, for both readers: their own next mail or 401, never
  // another's text. The mail sent to bob above (numbers past 7) is his.
  const std::set<std::string> alices = {"1", "3", "5", "7"};
  const auto own = [&](const Visitor* who, const std::string& num) {
    return (who == &alice_) == (alices.count(num) == 1);
  };
  for (int n = 1; n <= 11; ++n) {
    for (const Visitor* who : {&alice_, &bob_}) {
      const Page p = Read(std::to_string(n), *who);
      if (p.status == kRefused) continue;
      ASSERT_EQ(p.status, kOk);
      const std::string num = First(p, "num");
      EXPECT_TRUE(own(who, num)) << n << " read as " << num;
      for (const auto& [m, text] : kMailText)
        if (!own(who, m)) {
          EXPECT_FALSE(p.Has(text)) << n << " shows mail " << m;
        }
    }
  }

  // Replies, threads, lists and the reply form.
  EXPECT_TRUE(Read("1", alice_).All("reply").empty());
  EXPECT_EQ(Get("/$FORUMS.List.MAIL.0.0.mthread", alice_).All("item"), (std::vector<std::string>{"1", "3", "5", "7"}));
  for (const std::string& item : Get("/$FORUMS.List.MAIL.0.0.mlist", bob_).All("item"))
    EXPECT_TRUE(own(&bob_, item)) << item;
  EXPECT_EQ(Get("/$FORUMS.post.MAIL.post.1", bob_).status, kRefused);
  EXPECT_EQ(Get("/$FORUMS.post.MAIL.post.1", alice_).status, kOk);

  // A reply reference must name a mail to or from the poster: bob's to
  // alice's mail 3 is stored without a parent, his to the mail he sent her
  // (number 1) keeps it.
  const Page dropped = Send("/$FORUMS.post.-3.mail", "CONF=MAIL&TO=alice&SUBJ=r1&TEXT=x", bob_);
  ASSERT_EQ(dropped.status, kOk) << dropped.body;
  const Page kept = Send("/$FORUMS.post.-1.mail", "CONF=MAIL&TO=alice&SUBJ=r2&TEXT=x", bob_);
  ASSERT_EQ(kept.status, kOk);
  const Page last = Read("-1", alice_), before = Read("-2", alice_);
  EXPECT_EQ(First(last, "subj"), "r2");
  EXPECT_EQ(First(last, "isreply"), "1");
  EXPECT_EQ(First(before, "subj"), "r1");
  EXPECT_EQ(First(before, "isreply"), "");
}

// Mail fields users can set count for nothing; without the mail log a mail
// is still sent, and stays unlogged.
void MailSite::OperatorSettings() {
  Restart([&] { FieldAccess("MAIL_NAME", "W"); });
  EXPECT_EQ(Read("0", alice_).status, kRefused);

  Restart([&] {
    FieldAccess("MAIL_NAME", "X");
    FieldAccess("MAIL_ALIAS", "W");
    ASSERT_TRUE(DropMailLog(site_->lark.dir / "Forums"));
  });
  EXPECT_EQ(First(Read("5", alice_), "num"), "7") << "her mail to AL is not hers now";
  EXPECT_EQ(First(Read("3", alice_), "num"), "3");
  ASSERT_EQ(Send("/$FORUMS.post.0.mail", "CONF=MAIL&TO=bob&SUBJ=Unlogged&TEXT=x", alice_).status, kOk);

  Restart([&] {
    FieldAccess("MAIL_ALIAS", "X");
    ASSERT_TRUE(MakeMailLog(site_->lark.dir / "Forums"));
  });
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(First(Read("-1", bob_), "subj"), "Unlogged");
  const std::vector<EmailRow> rows = Rows();
  ASSERT_EQ(rows.size(), 1u) << "bob's read is the mail's first row";
  EXPECT_EQ(rows.back().type, "T");
  EXPECT_EQ(rows.back().local, "BOB");
  EXPECT_EQ(rows.back().remote, "ALICE");
}

TEST_F(MailSite, LogPrivacyAndOperatorSettings) {
  MailSentAndReadIsLogged();
  EachMailOnlyToItsAddressee();
  OperatorSettings();
}

}  // namespace
}  // namespace lark::test
