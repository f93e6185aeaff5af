// Posting, replying, editing and killing messages: the links of the four
// kinds after each of the edge cases, each followed by kzcheck.
#include "kz/posting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "kz/engine_date.h"
#include "kz/members.h"
#include "kz/message_text.h"
#include "kz/shared_state.h"
#include "kzgen/packer.h"
#include "support/area_fixture.h"
#include "support/fault_file.h"
#include "support/posting.h"

using namespace lark::kz;
using kz_test::Buffer;
using kz_test::CheckArea;
using kz_test::DataSet;
using kz_test::Field;
using kz_test::HeaderBytes;
using kz_test::NewHeader;
using kz_test::TakeSnapshot;

namespace {

// These helpers post from plain lines, read headers back by number and walk a thread. They check
// through EXPECT, so a failure is reported and the calling test carries on.
class PostingTest : public kz_test::PostingAreaTest {
 protected:
  // Posts a message of `lines`; the header as stored comes back in `hdr`.
  static int32_t Post(Handle* h, HeaderBytes& hdr, const std::vector<std::string>& lines, int32_t replyRef = 0,
                      bool linkMail = true) {
    Buffer b(lines);
    // A last argument of 0 makes this a new post; the edit tests pass an existing message number
    // there instead.
    return MsgPost(*h, b.msg, hdr, replyRef, true, linkMail, 0);
  }
  // Posts and answers the stored header.
  static HeaderBytes PostNew(Handle* h, const std::string& subject, int32_t replyRef = 0,
                             const std::string& to = "ALL") {
    HeaderBytes hdr = NewHeader("SYSOP", to, subject);
    // EXPECT rather than ASSERT, so a failed post is reported and the returned header is still
    // used by the caller.
    EXPECT_NE(Post(h, hdr, {subject + " text"}, replyRef), 0) << subject;
    return hdr;
  }
  static HeaderBytes Get(Handle* h, int32_t number) {
    HeaderBytes out{};
    // On a miss, the zero-initialised header comes back, and its number and id read as 0.
    EXPECT_NE(FindHeader(*h, out, kByNumber, number, 0), 0) << "message " << number;
    return out;
  }
  static int32_t Number(const HeaderBytes& h) { return Field(h, msghdr::kNumber); }
  static int32_t Id(const HeaderBytes& h) { return Field(h, msghdr::kId); }
  // Thread order from the message numbered `root`, as numbers.
  static std::vector<int32_t> Thread(Handle* h, int32_t root) {
    std::vector<int32_t> out;
    HeaderBytes m = Get(h, root);
    // The guard stops the walk after 100 messages, so a cycle in the next-thread links fails the
    // comparison instead of hanging the test.
    for (int guard = 0; guard < 100; ++guard) {
      out.push_back(Number(m));
      int32_t next = Field(m, msghdr::kNextThread);
      // Next-thread links hold ids, not numbers, so each step looks the message up by id. A link
      // to a message that no longer exists ends the walk.
      if (next == 0 || FindHeader(*h, m, kById, next, 0) == 0) break;
    }
    return out;
  }
  static ConstByteView Sub(Handle* h) { return h->Subtype(); }
};

}  // namespace

// --- posting and replying ---------------------------------------------------------

TEST_F(PostingTest, FirstPostToAnEmptyAreaIsNumberOneFirstAndLast) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("LOCAL");
  HeaderBytes hdr = NewHeader("SYSOP", "ALL", "First");
  // Whatever the caller's buffer holds in the link block and reply count.
  std::fill(hdr.begin() + msghdr::kLinkBlock, hdr.begin() + msghdr::kLinkBlock + msghdr::kLinkBlockSize, 0x5A);
  ByteView(hdr).SetI32(msghdr::kReplies, 77);
  int32_t r = Post(h, hdr, {"Hello."});
  ASSERT_NE(r, 0);
  EXPECT_EQ(Number(hdr), 1);
  EXPECT_EQ(Field(hdr, msghdr::kPrevNumber), 0);
  EXPECT_EQ(Field(hdr, msghdr::kNextNumber), 0);
  EXPECT_EQ(Field(hdr, msghdr::kReplies), 0);
  EXPECT_EQ(Field(hdr, msghdr::kRoot), Id(hdr));
  EXPECT_EQ(Field(hdr, msghdr::kLastReply), Id(hdr));
  // Only the root and last-reply fields may be non-zero, and both hold the message's own id; every
  // other byte of the link block must be cleared.
  for (std::size_t off = msghdr::kLinkBlock; off < msghdr::kLinkBlock + msghdr::kLinkBlockSize; ++off)
    if (off < msghdr::kRoot || off >= msghdr::kLastReply + 4) {
      EXPECT_EQ(hdr[off], 0) << off;
    }
  EXPECT_EQ(Get(h, 1), hdr) << "the caller's buffer holds the header as stored";
  EXPECT_EQ(Sub(h).I32(subtype::kCount), 1);
  EXPECT_EQ(Sub(h).I32(subtype::kFirst), 1);
  EXPECT_EQ(Sub(h).I32(subtype::kLast), 1);
  EXPECT_EQ(Sub(h).I32(subtype::kHighest), 1);
  // The area records the record of its last message, which is the record MsgPost returned.
  EXPECT_EQ(Sub(h).I32(subtype::kLastRecord), r);
  Buffer text;
  UnpackMsg(*h, Field(hdr, msghdr::kText), text.msg, false);
  EXPECT_EQ(text.Lines(), std::vector<std::string>{"Hello."});
  EXPECT_EQ(CheckArea(ds, "LOCAL"), "");
  EXPECT_EQ(h->ErrorCount(), 0);
}

TEST_F(PostingTest, RepliesFollowTheirParentThenTheLastReply) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("LOCAL");
  HeaderBytes p = PostNew(h, "P");
  // P has no replies: P plays the parent and the message the reply follows.
  HeaderBytes r1 = PostNew(h, "R1", Id(p));
  p = Get(h, Number(p));
  EXPECT_EQ(Field(p, msghdr::kReplies), 1);
  EXPECT_EQ(Field(p, msghdr::kNextThread), Id(r1));
  EXPECT_EQ(Field(p, msghdr::kLastReply), Id(r1));
  EXPECT_EQ(Field(r1, msghdr::kPrevThread), Id(p));
  EXPECT_EQ(Field(r1, msghdr::kParent), Id(p));
  EXPECT_EQ(Field(r1, msghdr::kRoot), Id(p));
  EXPECT_EQ(Field(p, msghdr::kNextNumber), Number(r1)) << "and the previous last message";
  EXPECT_EQ(CheckArea(ds, "LOCAL"), "");
  // A second reply, by number, follows the first.
  HeaderBytes r2 = PostNew(h, "R2", -Number(p));
  EXPECT_EQ(Thread(h, Number(p)), (std::vector<int32_t>{Number(p), Number(r1), Number(r2)}));
  EXPECT_EQ(Field(Get(h, Number(p)), msghdr::kReplies), 2);
  EXPECT_EQ(CheckArea(ds, "LOCAL"), "");
  EXPECT_EQ(h->ErrorCount(), 0);
}

TEST_F(PostingTest, AReplyWhoseParentsLastReplyIsGoneFollowsItsParent) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("LOCAL");
  HeaderBytes p = PostNew(h, "P");
  HeaderBytes r1 = PostNew(h, "R1", Id(p));
  HeaderBytes r2 = PostNew(h, "R2", Id(p));
  HeaderBytes r1a = PostNew(h, "R1a", Id(r1));
  EXPECT_EQ(Thread(h, Number(p)), (std::vector<int32_t>{Number(p), Number(r1), Number(r1a), Number(r2)}))
      << "a reply goes directly after the parent's last direct reply, ahead of that reply's replies";
  EXPECT_EQ(CheckArea(ds, "LOCAL"), "");
  // With R2 gone, P's last reply moves back to R1a, the message before R2 in the thread.
  KillMsgId(*h, Number(r2));
  EXPECT_EQ(Field(Get(h, Number(p)), msghdr::kLastReply), Id(r1a));
  EXPECT_EQ(CheckArea(ds, "LOCAL"), "");
  KillMsgId(*h, Number(r1a));
  EXPECT_EQ(Field(Get(h, Number(p)), msghdr::kLastReply), Id(r1a)) << "names a message that is gone";
  EXPECT_EQ(Field(Get(h, Number(r1)), msghdr::kLastReply), Id(r1));
  EXPECT_EQ(CheckArea(ds, "LOCAL"), "");
  // P's last reply no longer exists, so R3 goes directly after P, ahead of R1.
  HeaderBytes r3 = PostNew(h, "R3", Id(p));
  EXPECT_EQ(Thread(h, Number(p)), (std::vector<int32_t>{Number(p), Number(r3), Number(r1)}));
  EXPECT_EQ(CheckArea(ds, "LOCAL"), "");
  EXPECT_EQ(h->ErrorCount(), 0);
}

TEST_F(PostingTest, AReplyToAnUnknownParentStartsAThread) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("LOCAL");
  PostNew(h, "P");
  // None of these references matches a message. INT32_MIN has no positive counterpart as a number.
  for (int32_t ref : {12345, -99, INT32_MIN, -50}) {
    HeaderBytes r = PostNew(h, "orphan", ref);
    EXPECT_EQ(Field(r, msghdr::kParent), 0) << ref;
    EXPECT_EQ(Field(r, msghdr::kRoot), Id(r)) << ref;
  }
  EXPECT_EQ(CheckArea(ds, "LOCAL"), "");
}

TEST_F(PostingTest, PostingOneBufferTwiceStoresTheSameTextTwice) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENEALOG");
  Buffer b({"the end of the story", "and the rest of it", "   spaced    out   "});
  const auto lines = b.Lines();
  HeaderBytes h1 = NewHeader("ALICE", "ALL", "Twice");
  HeaderBytes h2 = h1;
  ASSERT_NE(MsgPost(*h, b.msg, h1, 0, true, true, 0), 0);
  EXPECT_EQ(b.Lines(), lines) << "the caller's buffer is not packed in place";
  ASSERT_NE(MsgPost(*h, b.msg, h2, 0, true, true, 0), 0);
  // Each post packs its own copy, so the two headers point at different text chains.
  EXPECT_NE(Field(h1, msghdr::kText), Field(h2, msghdr::kText));
  for (const HeaderBytes* hdr : {&h1, &h2}) {
    Buffer text;
    UnpackMsg(*h, Field(*hdr, msghdr::kText), text.msg, false);
    EXPECT_EQ(text.Lines(), lines);
  }
  EXPECT_EQ(CheckArea(ds, "GENEALOG"), "");
}

TEST_F(PostingTest, PostingWithoutAnIdKeepsTheCallersId) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("LOCAL");
  HeaderBytes hdr = NewHeader("SYSOP", "ALL", "Own id");
  ByteView(hdr).SetI32(msghdr::kId, 4242);
  Buffer b({"x"});
  // false as the fifth argument leaves the id unassigned, so the caller's 4242 is stored
  // unchanged.
  ASSERT_NE(MsgPost(*h, b.msg, hdr, 0, false, true, 0), 0);
  EXPECT_EQ(Id(hdr), 4242);
  EXPECT_EQ(CheckArea(ds, "LOCAL"), "");
}

// Posts of one minute take that minute's 128 ids and then step down, at
// most 500 below the id drawn. A post that finds every id taken is refused
// before it writes anything: the call counts as failed, one log line names
// the area, and another area takes the next post of that minute.
TEST_F(PostingTest, APostThatFindsNoFreeIdWritesNothingAndIsLoggedOnce) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENERAL");
  int stored = 0;
  // Every header made here has the same time, so all of them compete for one minute's ids. 700 is
  // more than can ever fit, so the loop always ends at the first refusal.
  for (; stored < 700; ++stored) {
    HeaderBytes hdr = NewHeader("SYSOP", "ALL", "Burst");
    if (Post(h, hdr, {"x"}) == 0) break;
  }
  // Ids of the minute and those down to 500 below the draws: at least the
  // 501 below the lowest draw, at most the 628 below the highest.
  EXPECT_GE(stored, 501);
  EXPECT_LE(stored, 628);
  EXPECT_EQ(CheckArea(ds, "GENERAL"), "");

  const auto hdrBytes = kz_test::ReadBytes(ds / "MSGS/GENERAL.HDR");
  const auto msgBytes = kz_test::ReadBytes(ds / "MSGS/GENERAL.MSG");
  const int32_t errors = h->ErrorCount();
  // The log is cleared so that only the lines written for the refused post are counted.
  logLines_.clear();
  HeaderBytes refused = NewHeader("SYSOP", "ALL", "Refused");
  EXPECT_EQ(Post(h, refused, {"x"}), 0);
  EXPECT_EQ(h->ErrorCount(), errors + 1) << "the refusal is a failure of the call";
  ASSERT_EQ(logLines_.size(), 1u);
  EXPECT_NE(logLines_[0].find("Area GENERAL has no free message id for 12:00"), std::string::npos) << logLines_[0];
  EXPECT_TRUE(kz_test::ReadBytes(ds / "MSGS/GENERAL.HDR") == hdrBytes) << "nothing written";
  EXPECT_TRUE(kz_test::ReadBytes(ds / "MSGS/GENERAL.MSG") == msgBytes) << "nothing written";

  // A different area has ids of its own for the same minute, so its post goes through.
  Handle* local = Open("LOCAL");
  HeaderBytes other = NewHeader("SYSOP", "ALL", "Elsewhere");
  EXPECT_NE(Post(local, other, {"x"}), 0);
  EXPECT_EQ(CheckArea(ds, "LOCAL"), "");
}

// --- MAIL -------------------------------------------------------------------------

TEST_F(PostingTest, MailToAnUnknownNameNeedsKindFour) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("MAIL");
  auto before = TakeSnapshot(ds.dir());
  struct Case {
    const char* to;
    uint8_t kind;
    bool posted;
  };
  // For kinds 0 and 1, mail to NOBODY, GHOST or a lower-case alice is refused. Kind 4 lets NOBODY
  // and GHOST through.
  for (Case c : {Case{"NOBODY", 0, false}, Case{"NOBODY", 1, false}, Case{"alice", 0, false},
                 Case{"GHOST", 0, false}, Case{"NOBODY", 4, true}, Case{"GHOST", 4, true}}) {
    HeaderBytes hdr = NewHeader("SYSOP", c.to, "Hello", c.kind);
    Buffer b({"Is anyone there?"});
    int32_t r = MsgPost(*h, b.msg, hdr, 0, true, true, 0);
    EXPECT_EQ(r != 0, c.posted) << c.to << " kind " << int(c.kind);
    if (!c.posted) {
      // The directory snapshot shows that a refusal writes nothing anywhere in the data set.
      EXPECT_EQ(TakeSnapshot(ds.dir()), before) << c.to << ": nothing written";
    }
    // Posted kind-4 mail has no member chain to join, so both mail links stay 0.
    if (r) {
      EXPECT_EQ(Field(hdr, msghdr::kPrevMail), 0);
      EXPECT_EQ(Field(hdr, msghdr::kNextMail), 0);
    }
  }
  EXPECT_EQ(CheckArea(ds, "MAIL"), "");
  EXPECT_EQ(h->ErrorCount(), 0);
}

TEST_F(PostingTest, MailToAnAliasJoinsItsOwnersChainAndMakesHimAMember) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("MAIL");
  // BOB stops being a member: his mails go first.
  KillMsgId(*h, 2);
  KillMsgId(*h, 4);
  // Once both of BOB's mails are killed, he can be deleted, and the check below confirms he is
  // gone.
  ASSERT_TRUE(DeleteMember(*h, "BOB"));
  ASSERT_EQ(CheckArea(ds, "MAIL"), "");
  std::array<uint8_t, kMemberRecordSize> m{};
  ASSERT_EQ(MSearch(*h, "BOB", m), 0);
  // Mail to the alias BOBBY is filed under its owner BOB, who becomes a member again with this
  // message as his first and last mail.
  HeaderBytes first = NewHeader("ALICE", "BOBBY", "To your alias");
  ASSERT_NE(Post(h, first, {"One."}), 0);
  int32_t mr = MSearch(*h, "BOB", m);
  ASSERT_NE(mr, 0) << "BOB became a member";
  ConstByteView M(m);
  EXPECT_EQ(M.I32(member::kFirstMail), Number(first));
  EXPECT_EQ(M.I32(member::kLastMail), Number(first));
  // FindHeader returns the message's record, which must match the record the member stores for his
  // last mail.
  EXPECT_EQ(M.I32(member::kLastMailRecord), FindHeader(*h, first, kByNumber, Number(first), 0));
  EXPECT_EQ(M.U8(member::kFirstVisit), Today().year);
  HeaderBytes second = NewHeader("SYSOP", "BOB", "To your name");
  ASSERT_NE(Post(h, second, {"Two."}), 0);
  EXPECT_EQ(Field(second, msghdr::kPrevMail), Number(first));
  EXPECT_EQ(Field(Get(h, Number(first)), msghdr::kNextMail), Number(second));
  // M is a view over m, so searching into m again refreshes what M reads.
  MSearch(*h, "BOB", m);
  EXPECT_EQ(M.I32(member::kLastMail), Number(second));
  EXPECT_EQ(CheckArea(ds, "MAIL"), "");
  // Kind 2 and an unasked link make no mail links.
  HeaderBytes kind2 = NewHeader("SYSOP", "BOB", "Kind 2", 2);
  ASSERT_NE(Post(h, kind2, {"x"}), 0);
  HeaderBytes unlinked = NewHeader("SYSOP", "BOB", "Unlinked");
  ASSERT_NE(Post(h, unlinked, {"x"}, 0, false), 0);
  MSearch(*h, "BOB", m);
  // Neither the kind-2 post nor the one posted with linking off moved BOB's last mail.
  EXPECT_EQ(M.I32(member::kLastMail), Number(second));
  EXPECT_EQ(CheckArea(ds, "MAIL"), "");
  EXPECT_EQ(h->ErrorCount(), 0);
}

TEST_F(PostingTest, MailLinksOutsideMailFollowTheAreaFlag) {
  DataSet ds;
  // GENERAL makes mail links for members found by name (ALICE is one).
  Load(ds);
  Handle* h = Open("GENERAL");
  HeaderBytes hdr = NewHeader("BOB", "alice", "Hi");
  ASSERT_NE(Post(h, hdr, {"x"}), 0);
  std::array<uint8_t, kMemberRecordSize> m{};
  ASSERT_NE(MSearch(*h, "ALICE", m), 0);
  EXPECT_EQ(ConstByteView(m).I32(member::kLastMail), Number(hdr)) << "member names compare upper-cased";
  // An alias is resolved only when the area asks for mail links.
  HeaderBytes alias = NewHeader("ALICE", "BOBBY", "Alias");
  ASSERT_NE(Post(h, alias, {"x"}), 0);
  // Outside MAIL the alias is not resolved: no mail link is made, and BOB's last mail does not
  // change.
  EXPECT_EQ(Field(alias, msghdr::kPrevMail), 0);
  ASSERT_NE(MSearch(*h, "BOB", m), 0);
  EXPECT_NE(ConstByteView(m).I32(member::kLastMail), Number(alias));
  EXPECT_EQ(CheckArea(ds, "GENERAL"), "");
}

// --- editing ------------------------------------------------------------------------

TEST_F(PostingTest, EditStoresThePackedTextAndKeepsNumberIdDateRepliesAndLinks) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENEALOG");
  // A reply to message 2 gives it one reply, which the edit must keep despite the 55 in the
  // caller's header.
  HeaderBytes reply = PostNew(h, "Reply to 2", -2);
  const HeaderBytes before = Get(h, 2);
  // The editing header's kind is 3 and its time is 23:59. The kind is taken, but the stored time
  // must stay as it was.
  HeaderBytes edit = NewHeader("EDITOR", "EVERYONE", "Census, corrected", 3, 23, 59);
  ByteView(edit).SetU8(msghdr::kEditBlock, 0x77);
  // A junk number and reply count show that an edit keeps the message's own values.
  ByteView(edit).SetI32(msghdr::kNumber, 999);
  ByteView(edit).SetI32(msghdr::kReplies, 55);
  const HeaderBytes callerCopy = edit;
  const std::vector<std::string> lines = {"the census of the parish", "and the end of it"};
  Buffer b(lines);
  // A last argument of 2 edits message 2 in place, so the record returned is the one it already
  // occupied.
  int32_t r = MsgPost(*h, b.msg, edit, 0, true, true, 2);
  ASSERT_EQ(r, Record(ds, "GENEALOG", 2));
  EXPECT_EQ(edit, callerCopy) << "an edit leaves the caller's header alone";
  const HeaderBytes after = Get(h, 2);
  ConstByteView a(after);
  EXPECT_EQ(a.PStr(msghdr::kFrom, 26), "EDITOR");
  EXPECT_EQ(a.PStr(msghdr::kTo, 26), "EVERYONE");
  EXPECT_EQ(a.PStr(msghdr::kSubject, 41), "Census, corrected");
  EXPECT_EQ(a.U8(msghdr::kEditBlock), 0x77);
  EXPECT_EQ(a.U8(msghdr::kKind), 3);
  for (std::size_t off : {msghdr::kNumber, msghdr::kId, msghdr::kReplies})
    EXPECT_EQ(a.I32(off), Field(before, off)) << off;
  EXPECT_EQ(a.U8(msghdr::kHour), before[msghdr::kHour]) << "the time stays";
  // The three date bytes and every byte from the link block to the end of the header match the
  // original.
  EXPECT_TRUE(std::equal(after.begin() + msghdr::kDate, after.begin() + msghdr::kDate + 3, before.begin() + msghdr::kDate));
  EXPECT_TRUE(std::equal(after.begin() + msghdr::kLinkBlock, after.end(), before.begin() + msghdr::kLinkBlock));
  EXPECT_EQ(Field(after, msghdr::kReplies), 1);
  // Stored packed, as kzgen's own packer packs.
  Buffer text;
  UnpackMsg(*h, Field(after, msghdr::kText), text.msg, false);
  EXPECT_EQ(text.Lines(), lines);
  auto msg = kz_test::ReadBytes(ds / "MSGS/GENEALOG.MSG");
  // This reads the first text record in the raw file. The byte at at+1 is the length of the packed
  // text that starts at at+2, and that text must equal kzgen's packing of each line followed by a
  // CR.
  std::size_t at = 140 + static_cast<std::size_t>(Field(after, msghdr::kText) - 1) * 256;
  std::string expected = kzgen::PackLine(lines[0]) + "\r" + kzgen::PackLine(lines[1]) + "\r";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(msg.data() + at + 2), msg[at + 1]), expected);
  EXPECT_EQ(CheckArea(ds, "GENEALOG"), "") << "the old text was freed";
  (void)reply;
}

// An empty buffer for message 2, and text for 77, a number that does not exist, are both refused
// without an error or any file change.
TEST_F(PostingTest, EditWithoutNewTextOrOfAnUnknownNumberChangesNothing) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENEALOG");
  auto before = TakeSnapshot(ds.dir());
  HeaderBytes edit = NewHeader("EDITOR", "ALL", "Nothing");
  Buffer empty;
  EXPECT_EQ(MsgPost(*h, empty.msg, edit, 0, true, true, 2), 0);
  Buffer some({"text"});
  EXPECT_EQ(MsgPost(*h, some.msg, edit, 0, true, true, 77), 0);
  EXPECT_EQ(TakeSnapshot(ds.dir()), before);
  EXPECT_EQ(h->ErrorCount(), 0);
}

TEST_F(PostingTest, EditOfASharedTextLeavesTheOtherMessagesText) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENEALOG");
  Buffer b({"my own text now"});
  HeaderBytes edit = NewHeader("BOB", "ALL", "Copy of the attic");
  // Message 4 shares its text with message 3. The edit gives 4 new text, and 3 must still read its
  // original lines.
  ASSERT_NE(MsgPost(*h, b.msg, edit, 0, true, true, 4), 0);
  Buffer three;
  UnpackMsg(*h, Text(ds, "GENEALOG", 3), three.msg, false);
  EXPECT_EQ(three.Lines(), ExpectedLines(ds, "GENEALOG", 3));
  EXPECT_EQ(CheckArea(ds, "GENEALOG"), "") << "the shared text's count went down to 1";
}

// --- killing ------------------------------------------------------------------------

TEST_F(PostingTest, KillingTheOnlyMessageEmptiesTheArea) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("LOCAL");
  HeaderBytes p = PostNew(h, "Only");
  KillMsgId(*h, Number(p));
  EXPECT_EQ(Sub(h).I32(subtype::kCount), 0);
  EXPECT_EQ(Sub(h).I32(subtype::kFirst), 0);
  EXPECT_EQ(Sub(h).I32(subtype::kLast), 0);
  EXPECT_EQ(Sub(h).I32(subtype::kLastRecord), 0);
  EXPECT_EQ(Sub(h).I32(subtype::kHighest), 1) << "the highest number never goes down";
  HeaderBytes out;
  EXPECT_EQ(FindHeader(*h, out, kByNumber, 1, 0), 0);
  EXPECT_EQ(CheckArea(ds, "LOCAL"), "");
  // Numbering continues from the highest number, so the next post is 2 even though the area is
  // empty.
  HeaderBytes next = PostNew(h, "Next");
  EXPECT_EQ(Number(next), 2);
  EXPECT_EQ(CheckArea(ds, "LOCAL"), "");
}

TEST_F(PostingTest, KillingARootMakesTheNextMessageRootOfTheRest) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENERAL");
  // GENERAL's thread: 1, 2, 5 (a reply to 2), 4 (a reply to 1).
  ASSERT_EQ(Thread(h, 1), (std::vector<int32_t>{1, 2, 5, 4}));
  KillMsgId(*h, 1);
  EXPECT_EQ(h->ErrorCount(), 0) << "the first message's 198 and a root's 206 are never read";
  const int32_t root = Id(Get(h, 2));
  // 2 becomes the root, and every remaining message of the thread takes 2's id as its root.
  for (int32_t n : {2, 5, 4}) EXPECT_EQ(Field(Get(h, n), msghdr::kRoot), root) << n;
  EXPECT_EQ(Field(Get(h, 2), msghdr::kParent), 0);
  EXPECT_EQ(Field(Get(h, 2), msghdr::kPrevThread), 0);
  EXPECT_EQ(Field(Get(h, 4), msghdr::kParent), 0) << "a reply of the killed root";
  // 5 replied to 2, which survives as the new root, so 5's parent is now that root's id.
  EXPECT_EQ(Field(Get(h, 5), msghdr::kParent), root);
  EXPECT_EQ(Thread(h, 2), (std::vector<int32_t>{2, 5, 4}));
  EXPECT_EQ(Sub(h).I32(subtype::kFirst), 2);
  EXPECT_EQ(CheckArea(ds, "GENERAL"), "");
}

TEST_F(PostingTest, KillingAReplyThatFollowsItsParentMendsBothRoles) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("LOCAL");
  HeaderBytes p = PostNew(h, "P");
  HeaderBytes r = PostNew(h, "R", Id(p));
  // R's 198 and 206 name the same message, P, which is also its parent.
  ASSERT_EQ(Field(r, msghdr::kPrevNumber), Number(p));
  ASSERT_EQ(Field(r, msghdr::kPrevThread), Id(p));
  KillMsgId(*h, Number(r));
  HeaderBytes after = Get(h, Number(p));
  EXPECT_EQ(Field(after, msghdr::kNextNumber), 0);
  EXPECT_EQ(Field(after, msghdr::kNextRecord), 0);
  EXPECT_EQ(Field(after, msghdr::kNextThread), 0);
  EXPECT_EQ(Field(after, msghdr::kReplies), 0);
  EXPECT_EQ(Field(after, msghdr::kLastReply), Id(p));
  EXPECT_EQ(CheckArea(ds, "LOCAL"), "");
  // And in the middle of an area: a reply with a later message after it.
  HeaderBytes r2 = PostNew(h, "R2", Id(p));
  HeaderBytes later = PostNew(h, "Later");
  KillMsgId(*h, Number(r2));
  EXPECT_EQ(Field(Get(h, Number(p)), msghdr::kNextNumber), Number(later));
  EXPECT_EQ(Field(Get(h, Number(later)), msghdr::kPrevNumber), Number(p));
  EXPECT_EQ(CheckArea(ds, "LOCAL"), "");
  EXPECT_EQ(h->ErrorCount(), 0);
}

TEST_F(PostingTest, KillingAMiddleReplyOrphansOnlyTheRepliesThatFollowIt) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENERAL");
  // 2 has reply 5, which follows it directly.
  KillMsgId(*h, 2);
  // 5 loses its parent but stays in 1's thread with 1's id as root. 1 now counts only its other
  // direct reply, 4.
  EXPECT_EQ(Field(Get(h, 5), msghdr::kParent), 0);
  EXPECT_EQ(Field(Get(h, 5), msghdr::kRoot), Id(Get(h, 1)));
  EXPECT_EQ(Field(Get(h, 1), msghdr::kReplies), 1);
  EXPECT_EQ(Thread(h, 1), (std::vector<int32_t>{1, 5, 4}));
  EXPECT_EQ(CheckArea(ds, "GENERAL"), "");
  EXPECT_EQ(h->ErrorCount(), 0);
}

TEST_F(PostingTest, KillingMailMendsTheMembersChain) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("MAIL");
  std::array<uint8_t, kMemberRecordSize> m{};
  // ALICE: 1, 3. BOB: 2, 4 (4 to his alias BOBBY).
  KillMsgId(*h, 1);
  EXPECT_EQ(h->ErrorCount(), 0) << "a first mail's 226 is never read";
  MSearch(*h, "ALICE", m);
  EXPECT_EQ(ConstByteView(m).I32(member::kFirstMail), 3);
  EXPECT_EQ(ConstByteView(m).I32(member::kLastMail), 3);
  EXPECT_EQ(CheckArea(ds, "MAIL"), "");
  // 4 was BOB's last mail, so his last mail falls back to 2, his only remaining mail.
  KillMsgId(*h, 4);
  MSearch(*h, "BOB", m);
  EXPECT_EQ(ConstByteView(m).I32(member::kFirstMail), 2);
  EXPECT_EQ(ConstByteView(m).I32(member::kLastMail), 2) << "found through the alias";
  EXPECT_EQ(ConstByteView(m).I32(member::kLastMailRecord), 0);
  EXPECT_EQ(CheckArea(ds, "MAIL"), "");
  // Killing ALICE's only remaining mail empties her chain, so both ends go to 0.
  KillMsgId(*h, 3);
  MSearch(*h, "ALICE", m);
  EXPECT_EQ(ConstByteView(m).I32(member::kFirstMail), 0);
  EXPECT_EQ(ConstByteView(m).I32(member::kLastMail), 0);
  EXPECT_EQ(CheckArea(ds, "MAIL"), "");
  EXPECT_EQ(h->ErrorCount(), 0);
}

TEST_F(PostingTest, KillingAnUnknownNumberChangesNothing) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENERAL");
  auto before = TakeSnapshot(ds.dir());
  // 3 is not in GENERAL, 0 and 999 match nothing, and negative numbers are never valid; every one
  // reports kNotFound.
  for (int32_t n : {3, 0, 999, -1, INT32_MIN}) EXPECT_EQ(KillMsgId(*h, n), KillOutcome::kNotFound) << n;
  EXPECT_EQ(TakeSnapshot(ds.dir()), before);
  EXPECT_EQ(h->ErrorCount(), 0);
}

TEST_F(PostingTest, PostsAndKillsInTurnKeepEveryLink) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENERAL");
  std::vector<HeaderBytes> posted;
  unsigned seed = 7;
  // A fixed seed makes every run play the same rounds. rnd(n) advances the state and returns the
  // bits from 16 up, mod n.
  auto rnd = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  // These are the numbers of GENERAL's messages in the loaded data set.
  std::vector<int32_t> live = {1, 2, 4, 5, 1024, 2048};
  for (int round = 0; round < 60; ++round) {
    // About one round in three kills a random live message. The other rounds post, half of them as
    // a reply to a live message named by number or by id, and about half addressed to ALICE.
    if (rnd(3) == 0 && !live.empty()) {
      std::size_t i = rnd(static_cast<unsigned>(live.size()));
      KillMsgId(*h, live[i]);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      int32_t ref = 0;
      if (!live.empty() && rnd(2) == 0) {
        int32_t parent = live[rnd(static_cast<unsigned>(live.size()))];
        ref = rnd(2) ? -parent : Id(Get(h, parent));
      }
      HeaderBytes hdr = PostNew(h, "Round " + std::to_string(round), ref, rnd(2) ? "ALICE" : "ALL");
      live.push_back(Number(hdr));
    }
    // ASSERT stops at the first round that breaks a link, so the failure names that round.
    ASSERT_EQ(CheckArea(ds, "GENERAL"), "") << "round " << round;
  }
  EXPECT_EQ(Sub(h).I32(subtype::kCount), static_cast<int32_t>(live.size()));
  EXPECT_EQ(h->ErrorCount(), 0);
}

// A full disk: a post (and an edit) whose text needs NAME.MSG to grow,
// where only part of the growth goes in, stores nothing: the file is cut
// back to its length, no record lies outside the free chain, the edited
// message keeps its text, and strict kzcheck holds. Once there is room
// the same post is stored.
TEST_F(PostingTest, APostOnAFullDiskStoresNothingAndLeavesTheAreaSound) {
  const std::vector<std::string> lines(120, std::string(78, 'x'));  // 37 text records
  for (const char* area : {"MAIL", "GENERAL"}) {
    SCOPED_TRACE(area);
    DataSet ds;
    Load(ds);
    const std::string texts = ds / (std::string("MSGS/") + area + ".MSG");
    const auto size = std::filesystem::file_size(texts);
    // The limit sits nine text records and 100 bytes past the current size of the area's text
    // file, so growth for a 37-record post starts but cannot finish.
    auto plan = std::make_shared<kz_test::FaultPlan>();
    plan->nameSuffix = std::string(area) + ".MSG";
    // Room for nine records of a growth of 32.
    plan->sizeLimit = static_cast<int64_t>(size) + 9 * kTextRecordSize + 100;
    {
      kz_test::FaultScope faults(plan);
      Handle* h = Open(area);
      HeaderBytes hdr = NewHeader("SYSOP", "ALICE", "Full disk");
      // Both the new post and the edit of message 1 need more records than fit, so both are
      // refused.
      EXPECT_EQ(Post(h, hdr, lines), 0);
      HeaderBytes edit = NewHeader("SYSOP", "ALICE", "Full disk edit");
      Buffer b(lines);
      EXPECT_EQ(MsgPost(*h, b.msg, edit, 0, true, true, 1), 0);
      // The area is closed inside the fault scope, before the file size and kzcheck are examined
      // with faults lifted.
      CloseSub(*h);
    }
    EXPECT_EQ(std::filesystem::file_size(texts), size) << "the growth is undone";
    EXPECT_EQ(CheckArea(ds, area), "");
    Handle* h = Open(area);
    HeaderBytes hdr = NewHeader("SYSOP", "ALICE", "Room again");
    EXPECT_NE(Post(h, hdr, lines), 0);
    EXPECT_EQ(CheckArea(ds, area), "");
    // Restart between the two areas, so the second one starts with a fresh engine.
    Restart();
  }
}
