// Posting and killing while a board node in another process (kzpeer) holds
// a lock past the engine's retries: a refusal before anything is written
// changes nothing; one later in a kill leaves what was done standing.
#include <gtest/gtest.h>

#include <filesystem>

#include "kz/members.h"
#include "kz/posting.h"
#include "support/area_fixture.h"
#include "support/peer.h"
#include "support/posting.h"

using namespace lark::kz;
using kz_test::Buffer;
using kz_test::CheckArea;
using kz_test::DataSet;
using kz_test::Field;
using kz_test::HeaderBytes;
using kz_test::NewHeader;
using kz_test::Peer;
using kz_test::ReadBytes;

namespace {

// The fixture opens areas through AreaTest and captures an area's files as raw bytes, so a test
// can show that a refused call wrote nothing to any of them.
class PostingLockTest : public kz_test::AreaTest {
 protected:
  Handle* Open(const std::string& area) {
    Handle* h = NewHandle();
    EXPECT_TRUE(OpenSub(*h, area, true, true, true)) << area;
    return h;
  }
  // MAIL keeps its members in .MBR and every other area in .WMB. The three files come back in a
  // fixed order, so one vector comparison catches a write to any of them.
  static std::vector<std::vector<uint8_t>> AreaFiles(const DataSet& ds, const std::string& area) {
    const char* members = area == "MAIL" ? ".MBR" : ".WMB";
    return {ReadBytes(ds / ("MSGS/" + area + ".HDR")), ReadBytes(ds / ("MSGS/" + area + ".MSG")),
            ReadBytes(ds / ("MSGS/" + area + members))};
  }
};

}  // namespace

TEST_F(PostingLockTest, ARefusedLockBeforeAnyWriteChangesNothing) {
  enum class Op { kPost, kKill, kEdit };
  struct Case {
    const char* lockedFile;
    Op op;
    const char* what;
  };
  // Each case locks one file and runs one call. The post passes 1 as its reply reference; both
  // edits pass 0 and name message 2 as the last MsgPost argument.
  const Case cases[] = {{"GENERAL.HDR", Op::kPost, "post"},
                        {"GENERAL.MSG", Op::kPost, "post"},
                        {"GENERAL.HDR", Op::kKill, "kill"},
                        {"GENERAL.HDR", Op::kEdit, "edit"},
                        {"GENERAL.MSG", Op::kEdit, "edit (its new text cannot be written)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lockedFile) + " " + c.what);
    // A fresh data set for each case, with Restart at the end, keeps one case's lock and error
    // count from leaking into the next.
    DataSet ds;
    Load(ds);
    Handle* h = Open("GENERAL");
    auto before = AreaFiles(ds, "GENERAL");
    // false chooses the same lock kind as peer_test's OpenFileDescription case.
    Peer peer(ds / ("MSGS/" + std::string(c.lockedFile)), false);
    ASSERT_EQ(peer.Line(), "locked");
    HeaderBytes hdr = NewHeader("ALICE", "ALL", "Locked out");
    Buffer b({"text"});
    switch (c.op) {
      case Op::kPost:
        EXPECT_EQ(MsgPost(*h, b.msg, hdr, 1, true, true, 0), 0);
        break;
      case Op::kKill:
        EXPECT_EQ(KillMsgId(*h, 2), KillOutcome::kRefused);
        break;
      case Op::kEdit:
        EXPECT_EQ(MsgPost(*h, b.msg, hdr, 0, true, true, 2), 0);
        break;
    }
    EXPECT_EQ(AreaFiles(ds, "GENERAL"), before);
    // Each refusal counts as exactly one error on the handle.
    EXPECT_EQ(h->ErrorCount(), 1);
    EXPECT_EQ(peer.Release(), "released");
    EXPECT_EQ(CheckArea(ds, "GENERAL"), "");
    Restart();
  }
}

TEST_F(PostingLockTest, MailPostedWhileTheMemberFileIsLockedHasNoMailLinks) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("MAIL");
  auto members = ReadBytes(ds / "MSGS/MAIL.MBR");
  Peer peer(ds / "MSGS/MAIL.MBR", false);
  ASSERT_EQ(peer.Line(), "locked");
  HeaderBytes hdr = NewHeader("BOB", "ALICE", "Locked member file");
  Buffer b({"text"});
  // Only the member file is locked, so the post itself succeeds. Its header and text are stored,
  // but the mail links are left unset.
  ASSERT_NE(MsgPost(*h, b.msg, hdr, 0, true, true, 0), 0);
  for (std::size_t off : {msghdr::kPrevMail, msghdr::kNextMail, msghdr::kNextMailRecord}) EXPECT_EQ(Field(hdr, off), 0);
  EXPECT_EQ(ReadBytes(ds / "MSGS/MAIL.MBR"), members) << "the member is unchanged";
  EXPECT_EQ(peer.Release(), "released");
  EXPECT_EQ(CheckArea(ds, "MAIL"), "");
}

TEST_F(PostingLockTest, KillingMailWhileTheMemberFileIsLockedLeavesTheMember) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("MAIL");
  auto members = ReadBytes(ds / "MSGS/MAIL.MBR");
  Peer peer(ds / "MSGS/MAIL.MBR", false);
  ASSERT_EQ(peer.Line(), "locked");
  // The result is not checked: the kill goes through and mends the mail chain in the headers, but
  // it cannot update the locked member record.
  KillMsgId(*h, 3);  // ALICE's last mail
  HeaderBytes out;
  EXPECT_EQ(FindHeader(*h, out, kByNumber, 3, 0), 0) << "the message is gone";
  ASSERT_NE(FindHeader(*h, out, kByNumber, 1, 0), 0);
  EXPECT_EQ(Field(out, msghdr::kNextMail), 0) << "its mail chain is mended";
  EXPECT_EQ(ReadBytes(ds / "MSGS/MAIL.MBR"), members) << "the member's first and last mail stay";
  EXPECT_EQ(peer.Release(), "released");
  std::string report = CheckArea(ds, "MAIL");
  // The member record still names the killed message, so kzcheck must report a problem against
  // that record.
  EXPECT_NE(report.find("MSGS/MAIL.MBR record"), std::string::npos) << report;
}

TEST_F(PostingLockTest, KillWhileTheTextFileIsLockedLeavesTheTextAndTheAttachment) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENERAL");
  const auto texts = ReadBytes(ds / "MSGS/GENERAL.MSG");
  Peer peer(ds / "MSGS/GENERAL.MSG", false);
  ASSERT_EQ(peer.Line(), "locked");
  // The header goes, but the text chain cannot be freed under the lock. That is one error, and the
  // text bytes and the attachment stay.
  KillMsgId(*h, 1024);
  HeaderBytes out;
  EXPECT_EQ(FindHeader(*h, out, kByNumber, 1024, 0), 0);
  EXPECT_EQ(h->ErrorCount(), 1);
  EXPECT_EQ(peer.Release(), "released");
  EXPECT_EQ(ReadBytes(ds / "MSGS/GENERAL.MSG"), texts);
  EXPECT_TRUE(std::filesystem::exists(ds / "ATTACH/NOTE.TXT"));
  // kzcheck sees the text, and nothing else.
  std::set<int32_t> chain;
  // This walks the killed message's text chain in the raw bytes. Record r starts 140 + (r-1)*256
  // bytes in, and its successor is the little-endian 32-bit value 252 bytes into it. For example,
  // r = 3 starts at byte 652.
  for (int32_t r = Text(ds, "GENERAL", 1024); r != 0;) {
    chain.insert(r);
    const std::size_t at = 140 + static_cast<std::size_t>(r - 1) * 256;
    r = static_cast<int32_t>(LoadLe32(texts.data() + at + 252));
  }
  ASSERT_GT(chain.size(), 1u);
  // Every problem kzcheck reports must be a text rule on GENERAL.MSG, and the records it names
  // must be exactly the chain left behind.
  kzcheck::Report report = kzcheck::CheckDataSet(ds.dir(), {}, "GENERAL");
  std::set<int32_t> reported;
  for (const auto& p : report) {
    EXPECT_EQ(p.file, "MSGS/GENERAL.MSG") << kzcheck::Format(p);
    EXPECT_EQ(p.rule, kzcheck::kRuleText) << kzcheck::Format(p);
    reported.insert(p.record);
  }
  EXPECT_EQ(reported, chain);
}
