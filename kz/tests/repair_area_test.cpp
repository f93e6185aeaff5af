// RepairSubboard: every area damage option repaired into an area that
// strict kzcheck accepts and that takes a post; the cases of each
// damage; formats an open refuses; progress; refusals while the files are
// held elsewhere.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "kz/maintenance.h"
#include "kz/members.h"
#include "kz/message_area.h"
#include "kz/message_text.h"
#include "kz/posting.h"
#include "support/area_fixture.h"
#include "support/peer.h"
#include "support/posting.h"
#include "support/repair.h"

using namespace lark::kz;
using kz_test::Buffer;
using kz_test::DataSet;
using kz_test::HeaderBytes;
using kz_test::ProgressLog;

namespace {

using MemberBytes = std::array<uint8_t, kMemberRecordSize>;
using TextBytes = std::array<uint8_t, kTextRecordSize>;

// Every test loads a data set, opens an area on a new handle and, where the expectations require
// it, restarts between cases.
class RepairAreaTest : public kz_test::AreaTest {
 protected:
  // A handle on which `area` was opened (the open may have been refused).
  Handle* Opened(const DataSet& ds, const std::string& area, bool expectOpen = true) {
    // The three true flags open the headers, the texts and the members. For formats that are
    // refused, expectOpen is false, and the handle is returned anyway.
    Load(ds);
    Handle* h = NewHandle();
    EXPECT_EQ(OpenSub(*h, area, true, true, true), expectOpen) << area;
    return h;
  }

  // A post and a read back of it work on the handle's area.
  void ExpectPostAndRead(Handle& h, const std::string& what) {
    // A new post must get a nonzero record. A search by its number must find that same record, and
    // its unpacked text must equal the posted lines.
    Buffer text({"After the repair.", "Second line."});
    HeaderBytes hb = kz_test::NewHeader("SYSOP", "ALICE", "Repaired");
    int32_t r = MsgPost(h, text.msg, hb, 0, true, true, 0);
    ASSERT_NE(r, 0) << what;
    HeaderBytes found;
    int32_t number = kz_test::Field(hb, msghdr::kNumber);
    ASSERT_EQ(FindHeader(h, found, kByNumber, number, 0), r) << what;
    Buffer back;
    UnpackMsg(h, kz_test::Field(found, msghdr::kText), back.msg, false);
    EXPECT_EQ(back.Lines(), text.Lines()) << what;
  }

  // These read raw records straight from the area's text and header files, bypassing the engine's
  // search paths.
  static TextBytes TextRecord(Handle& h, int32_t record) {
    return kz_test::ReadRecord<kTextRecordSize>(h, h.Area().msg, record);
  }
  static HeaderBytes HeaderRecord(Handle& h, int32_t record) {
    return kz_test::ReadRecord<kMsgHeaderSize>(h, h.Area().hdr, record);
  }
};

struct DamageCase {
  const char* damage;
  const char* area;
  bool opens;  // OpenSub accepts the damaged area
};

// An empty damage name means an undamaged data set. The two data-start damages are the only cases
// whose open is refused.
const DamageCase kAreaDamage[] = {
    {"", "GENERAL", true},
    {"text-piece-255", "GENERAL", true},
    {"text-loop", "GENERAL", true},
    {"text-link-range", "GENERAL", true},
    {"text-link-free", "GENERAL", true},
    {"bucket-range", "GENERAL", true},
    {"hash-link-range", "GENERAL", true},
    {"hash-cycle", "GENERAL", true},
    {"hdr-datastart-140", "GENERAL", false},
    {"text-head-range", "GENERAL", true},
    {"area-first-stale", "GENERAL", true},
    {"area-highest-far", "GENERAL", true},
    {"area-highest-near", "GENEALOG", true},
    {"hdr-dup-number", "GENERAL", true},
    {"text-unreferenced", "GENERAL", true},
    {"text-loop-back", "GENERAL", true},
    {"reply-links-zeroed", "GENERAL", true},
    {"reply-below-parent", "GENERAL", true},
    {"free-chains", "GENERAL", true},
    {"bucket-garbage", "GENERAL", true},
    {"member-cycle", "GENERAL", true},
    {"mail-member-foreign", "MAIL", true},
    {"wmb-datastart-129", "GENERAL", false},
    {"area-count-negative", "GENERAL", true},
    {"area-count-huge", "GENERAL", true},
};

}  // namespace

// For each damage, the repair must succeed and reopen all three files. The area must pass the
// check both before and after a new post and read-back.
TEST_F(RepairAreaTest, EveryDamageIsRepairedIntoAnAreaKzcheckAcceptsThatTakesAPost) {
  for (const DamageCase& c : kAreaDamage) {
    SCOPED_TRACE(c.damage);
    // A damage name that is not empty selects that single damage for the data set.
    DataSet ds({}, *c.damage ? std::set<std::string>{c.damage} : std::set<std::string>{});
    Handle* h = Opened(ds, c.area, c.opens);
    EXPECT_TRUE(RepairSubboard(*h, nullptr));
    EXPECT_TRUE(h->Area().hdr.IsOpen() && h->Area().msg.IsOpen() && h->Area().mbr.IsOpen())
        << "reopened with all three files";
    EXPECT_EQ(kz_test::CheckArea(ds, c.area), "");
    ExpectPostAndRead(*h, c.damage);
    EXPECT_EQ(kz_test::CheckArea(ds, c.area), "") << "after the post";
    Restart();
  }
}

// On an undamaged area, every message keeps its record and all of its link fields as listed in the
// manifest. The count, first, last and highest values are unchanged too.
TEST_F(RepairAreaTest, AnUndamagedAreaKeepsEveryMessageAndLink) {
  DataSet ds;
  Handle* h = Opened(ds, "GENERAL");
  ASSERT_TRUE(RepairSubboard(*h, nullptr));
  EXPECT_EQ(kz_test::CheckArea(ds, "GENERAL"), "");
  for (const auto& m : ds.manifest()["areas"]["GENERAL"]["messages"]) {
    HeaderBytes hb;
    int32_t number = m["number"].get<int32_t>();
    ASSERT_EQ(FindHeader(*h, hb, kByNumber, number, 0), m["record"].get<int32_t>()) << number;
    const auto& links = m["links"];
    EXPECT_EQ(kz_test::Field(hb, msghdr::kParent), links["parent_id"].get<int32_t>()) << number;
    EXPECT_EQ(kz_test::Field(hb, msghdr::kRoot), links["root"].get<int32_t>()) << number;
    EXPECT_EQ(kz_test::Field(hb, msghdr::kPrevThread), links["prev_thread"].get<int32_t>()) << number;
    EXPECT_EQ(kz_test::Field(hb, msghdr::kNextThread), links["next_thread"].get<int32_t>()) << number;
    EXPECT_EQ(kz_test::Field(hb, msghdr::kReplies), m["replies"].get<int32_t>()) << number;
    EXPECT_EQ(kz_test::Field(hb, msghdr::kPrevMail), links["prev_mail"].get<int32_t>()) << number;
    EXPECT_EQ(kz_test::Field(hb, msghdr::kNextNumber), links["next_number"].get<int32_t>()) << number;
  }
  ConstByteView s = h->Subtype();
  const auto& st = ds.manifest()["areas"]["GENERAL"]["subtype"];
  EXPECT_EQ(s.I32(subtype::kCount), st["count"].get<int32_t>());
  EXPECT_EQ(s.I32(subtype::kFirst), st["first"].get<int32_t>());
  EXPECT_EQ(s.I32(subtype::kLast), st["last"].get<int32_t>());
  EXPECT_EQ(s.I32(subtype::kHighest), st["highest"].get<int32_t>());
}

TEST_F(RepairAreaTest, TheCasesOfEachDamageHold) {
  {
    // The manifest's text record for message 5 is taken before the repair. Afterwards, the header
    // and that text record both carry the free mark, and the count is 5.
    SCOPED_TRACE("a header whose text lies beyond NAME.MSG is gone, its text records free");
    DataSet ds({}, {"text-head-range"});
    Handle* h = Opened(ds, "GENERAL");
    int32_t text = Text(ds, "GENERAL", 5);
    ASSERT_TRUE(RepairSubboard(*h, nullptr));
    HeaderBytes hb;
    EXPECT_EQ(FindHeader(*h, hb, kByNumber, 5, 0), 0);
    EXPECT_EQ(HeaderRecord(*h, Record(ds, "GENERAL", 5))[0], kFreeMark);
    EXPECT_EQ(TextRecord(*h, text)[0], kFreeMark) << "no header reaches its text";
    EXPECT_EQ(h->Subtype().I32(subtype::kCount), 5);
    Restart();
  }
  {
    SCOPED_TRACE("an unreferenced text record is free");
    DataSet ds({}, {"text-unreferenced"});
    Handle* h = Opened(ds, "GENERAL");
    // The manifest names a text record that no header reaches. After the repair, it carries the
    // free mark.
    int32_t orphan = ds.manifest()["areas"]["GENERAL"]["damage"]["text-unreferenced"]["record"].get<int32_t>();
    ASSERT_TRUE(RepairSubboard(*h, nullptr));
    EXPECT_EQ(TextRecord(*h, orphan)[0], kFreeMark);
    Restart();
  }
  {
    SCOPED_TRACE("a looping chain is cut at the link that closes the loop, each record counted once");
    DataSet ds({}, {"text-loop-back"});
    Handle* h = Opened(ds, "GENERAL");
    // Each record of the manifest's chain keeps status 1 after the repair. Each links to the next
    // record in the chain, and the last links to 0.
    auto chain = ds.manifest()["areas"]["GENERAL"]["damage"]["text-loop-back"]["chain"].get<std::vector<int32_t>>();
    ASSERT_GE(chain.size(), 2u);
    ASSERT_TRUE(RepairSubboard(*h, nullptr));
    for (std::size_t i = 0; i < chain.size(); ++i) {
      TextBytes t = TextRecord(*h, chain[i]);
      EXPECT_EQ(t[0], 1) << "record " << chain[i];
      EXPECT_EQ(ConstByteView(t).I32(textblock::kNext), i + 1 < chain.size() ? chain[i + 1] : 0);
    }
    Restart();
  }
  {
    SCOPED_TRACE("of two headers with one number the lower record stays");
    DataSet ds({}, {"hdr-dup-number"});
    Handle* h = Opened(ds, "GENERAL");
    // Number 1024 is found at the kept record. The dropped header and its text are free, and the
    // highest number is still 1024.
    const auto& d = ds.manifest()["areas"]["GENERAL"]["damage"]["hdr-dup-number"];
    ASSERT_TRUE(RepairSubboard(*h, nullptr));
    HeaderBytes hb;
    EXPECT_EQ(FindHeader(*h, hb, kByNumber, 1024, 0), d["kept"].get<int32_t>());
    EXPECT_EQ(HeaderRecord(*h, d["dropped"].get<int32_t>())[0], kFreeMark);
    EXPECT_EQ(TextRecord(*h, d["dropped_text"].get<int32_t>())[0], kFreeMark);
    EXPECT_EQ(h->Subtype().I32(subtype::kHighest), 1024);
    Restart();
  }
  {
    SCOPED_TRACE("a reply whose thread links were zeroed is still a reply of its parent");
    DataSet ds({}, {"reply-links-zeroed"});
    Handle* h = Opened(ds, "GENERAL");
    ASSERT_TRUE(RepairSubboard(*h, nullptr));
    HeaderBytes five;
    // Message 5's parent is message 2, its root is message 1 and its previous thread link is
    // message 2.
    ASSERT_NE(FindHeader(*h, five, kByNumber, 5, 0), 0);
    EXPECT_EQ(kz_test::Field(five, msghdr::kParent), Id(ds, "GENERAL", 2));
    EXPECT_EQ(kz_test::Field(five, msghdr::kRoot), Id(ds, "GENERAL", 1));
    EXPECT_EQ(kz_test::Field(five, msghdr::kPrevThread), Id(ds, "GENERAL", 2));
    Restart();
  }
  {
    SCOPED_TRACE("a reply numbered below its parent becomes a root");
    DataSet ds({}, {"reply-below-parent"});
    Handle* h = Opened(ds, "GENERAL");
    ASSERT_TRUE(RepairSubboard(*h, nullptr));
    HeaderBytes four, one;
    // Message 4 becomes a root: its parent is 0, its root is its own id and it has no previous
    // thread link. Message 1's reply count drops to 1.
    ASSERT_NE(FindHeader(*h, four, kByNumber, 4, 0), 0);
    EXPECT_EQ(kz_test::Field(four, msghdr::kParent), 0);
    EXPECT_EQ(kz_test::Field(four, msghdr::kRoot), Id(ds, "GENERAL", 4));
    EXPECT_EQ(kz_test::Field(four, msghdr::kPrevThread), 0);
    ASSERT_NE(FindHeader(*h, one, kByNumber, 1, 0), 0);
    EXPECT_EQ(kz_test::Field(one, msghdr::kReplies), 1) << "message 1 keeps only message 2";
    Restart();
  }
  {
    SCOPED_TRACE("the member tree with a cycle is rebuilt");
    DataSet ds({}, {"member-cycle"});
    Handle* h = Opened(ds, "GENERAL");
    ASSERT_TRUE(RepairSubboard(*h, nullptr));
    // Every manifest member is found at its own record. A name sorting below the lowest member
    // ends the search at 0.
    MemberBytes m;
    for (const auto& member : ds.manifest()["areas"]["GENERAL"]["members"])
      EXPECT_EQ(MSearch(*h, member["name"].get<std::string>(), m), member["record"].get<int32_t>());
    EXPECT_EQ(MSearch(*h, "AARON", m), 0) << "a search left of the lowest ends";
    Restart();
  }
  {
    SCOPED_TRACE("a MAIL member whose first and last mail named others' messages has its own again");
    DataSet ds({}, {"mail-member-foreign"});
    Handle* h = Opened(ds, "MAIL");
    const auto& d = ds.manifest()["areas"]["MAIL"]["damage"]["mail-member-foreign"];
    ASSERT_TRUE(RepairSubboard(*h, nullptr));
    MemberBytes m;
    // ALICE's first and last mail come from the manifest. BOB's are 2 and 4.
    ASSERT_EQ(MSearch(*h, "ALICE", m), d["record"].get<int32_t>());
    EXPECT_EQ(ConstByteView(m).I32(member::kFirstMail), d["first"].get<int32_t>());
    EXPECT_EQ(ConstByteView(m).I32(member::kLastMail), d["last"].get<int32_t>());
    ASSERT_NE(MSearch(*h, "BOB", m), 0);
    EXPECT_EQ(ConstByteView(m).I32(member::kFirstMail), 2) << "BOB's mail, also the mail to his alias";
    EXPECT_EQ(ConstByteView(m).I32(member::kLastMail), 4);
    Restart();
  }
}

TEST_F(RepairAreaTest, MembersAreLinkedOnlyToTheirOwnMail) {
  DataSet ds;
  Handle* h = Opened(ds, "GENERAL");
  {
    // A stale first and last mail on a member nobody writes to.
    CallScope scope(*h);
    MemberBytes m;
    int32_t r = FindMember(h->Area().mbr, "FRANK", m);
    ASSERT_NE(r, 0);
    ByteView(m).SetI32(member::kFirstMail, 1);
    ByteView(m).SetI32(member::kLastMail, 2);
    ASSERT_TRUE(h->Area().mbr.Write(r, m));
  }
  // FRANK receives no mail, so the repair clears both fields to 0. ALICE gets message 4 as both
  // her first and her last mail.
  ASSERT_TRUE(RepairSubboard(*h, nullptr));
  MemberBytes m;
  ASSERT_NE(MSearch(*h, "FRANK", m), 0);
  EXPECT_EQ(ConstByteView(m).I32(member::kFirstMail), 0);
  EXPECT_EQ(ConstByteView(m).I32(member::kLastMail), 0);
  ASSERT_NE(MSearch(*h, "ALICE", m), 0);
  EXPECT_EQ(ConstByteView(m).I32(member::kFirstMail), 4) << "message 4 is GENERAL's only mail to ALICE";
  EXPECT_EQ(ConstByteView(m).I32(member::kLastMail), 4);
}

// A reply posted through MsgPost keeps its parent, root and both thread links across a repair, and
// the area still passes the check.
TEST_F(RepairAreaTest, APostedReplyStaysAReplyOfItsParent) {
  DataSet ds;
  Handle* h = Opened(ds, "GENERAL");
  Buffer text({"A reply to the welcome."});
  HeaderBytes hb = kz_test::NewHeader("BOB", "SYSOP", "Re: Welcome");
  ASSERT_NE(MsgPost(*h, text.msg, hb, Id(ds, "GENERAL", 1), true, true, 0), 0);
  const int32_t number = kz_test::Field(hb, msghdr::kNumber);
  HeaderBytes before;
  ASSERT_NE(FindHeader(*h, before, kByNumber, number, 0), 0);
  ASSERT_TRUE(RepairSubboard(*h, nullptr));
  HeaderBytes after;
  ASSERT_NE(FindHeader(*h, after, kByNumber, number, 0), 0);
  for (std::size_t at : {msghdr::kParent, msghdr::kRoot, msghdr::kPrevThread, msghdr::kNextThread})
    EXPECT_EQ(kz_test::Field(after, at), kz_test::Field(before, at)) << at;
  EXPECT_EQ(kz_test::Field(after, msghdr::kParent), Id(ds, "GENERAL", 1));
  EXPECT_EQ(kz_test::CheckArea(ds, "GENERAL"), "");
}

// The repair runs on the handle whose open was refused. A new handle then opens the area and finds
// every manifest message and member at its record.
TEST_F(RepairAreaTest, AFormatAnOpenRefusesIsSetOnTheHandleWhoseOpenFailed) {
  for (const char* damage : {"hdr-datastart-140", "wmb-datastart-129"}) {
    SCOPED_TRACE(damage);
    DataSet ds({}, {damage});
    Handle* h = Opened(ds, "GENERAL", false);
    ASSERT_TRUE(RepairSubboard(*h, nullptr));
    Handle* other = NewHandle();
    ASSERT_TRUE(OpenSub(*other, "GENERAL", true, true, true)) << "opens normally now";
    for (const auto& m : ds.manifest()["areas"]["GENERAL"]["messages"]) {
      HeaderBytes hb;
      EXPECT_EQ(FindHeader(*other, hb, kByNumber, m["number"].get<int32_t>(), 0), m["record"].get<int32_t>());
    }
    MemberBytes mb;
    for (const auto& member : ds.manifest()["areas"]["GENERAL"]["members"])
      EXPECT_EQ(MSearch(*other, member["name"].get<std::string>(), mb), member["record"].get<int32_t>());
    EXPECT_EQ(kz_test::CheckArea(ds, "GENERAL"), "");
    Restart();
  }
}

// The steps must match the expected list and be well formed, including for negative and huge
// counts.
TEST_F(RepairAreaTest, ProgressGivesTheStepsInOrderWithinZeroToHundred) {
  for (const char* damage : {"", "area-count-negative", "area-count-huge"}) {
    SCOPED_TRACE(damage);
    DataSet ds({}, *damage ? std::set<std::string>{damage} : std::set<std::string>{});
    Handle* h = Opened(ds, "GENERAL");
    ProgressLog log;
    ASSERT_TRUE(RepairSubboard(*h, &ProgressLog::Record));
    EXPECT_EQ(log.Steps(), kz_test::AreaRepairSteps());
    log.ExpectWellFormed(damage);
    Restart();
  }
}

namespace {

// A progress callback is a plain function, so the handle, the call count and the results are
// passed through globals.
Handle* g_nestedHandle = nullptr;
int g_nestedCalls = 0;
bool g_nestedAnswers = false;

// Each maintenance call is tried from inside the callback. The || stops at the first call that
// succeeds, so the flag stays false only if every call was refused.
void NestedRepair(const char*, int32_t) {
  ++g_nestedCalls;
  std::array<uint8_t, kSubtypeSize> s{};
  g_nestedAnswers = g_nestedAnswers || RepairSubboard(*g_nestedHandle, nullptr) ||
                    RepairLibrary(*g_nestedHandle, nullptr) || AddSubboard(*g_nestedHandle, "NESTED", s, "K:\\MSGS\\") ||
                    DeleteSubboard(*g_nestedHandle, "LOCAL", true);
}

}  // namespace

TEST_F(RepairAreaTest, MaintenanceCalledFromAProgressCallbackIsRefused) {
  DataSet ds;
  Handle* h = Opened(ds, "GENERAL");
  g_nestedHandle = h;
  g_nestedCalls = 0;
  g_nestedAnswers = false;
  // A snapshot of the SYS folder shows whether any nested call changed a list.
  auto before = kz_test::TakeSnapshot(ds.dir() + "/SYS");
  EXPECT_TRUE(RepairSubboard(*h, &NestedRepair));
  EXPECT_GT(g_nestedCalls, 0);
  EXPECT_FALSE(g_nestedAnswers);
  // Once the repair returns, the engine must no longer report being inside a callback.
  EXPECT_FALSE(InProgressCallback());
  EXPECT_EQ(kz_test::TakeSnapshot(ds.dir() + "/SYS"), before) << "no list changed";
  EXPECT_EQ(kz_test::CheckArea(ds, "GENERAL"), "");
}

// The test runs once for each bool value, and the value is passed to the peer.
class RepairAreaLockTest : public RepairAreaTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RepairAreaLockTest, AFileHeldByANodeRefusesTheRepairAndChangesNothing) {
  DataSet ds;
  Handle* h = Opened(ds, "GENERAL");
  auto before = kz_test::TakeSnapshot(ds.dir());
  // The peer holds GENERAL.HDR and reports "locked" before the repair is tried.
  kz_test::Peer peer(ds / "MSGS/GENERAL.HDR", GetParam());
  ASSERT_EQ(peer.Line(), "locked");
  // The refused repair changes no file and leaves all three files open, with the headers not
  // exclusive. After the peer releases, the same repair succeeds.
  EXPECT_FALSE(RepairSubboard(*h, nullptr));
  EXPECT_EQ(kz_test::TakeSnapshot(ds.dir()), before);
  EXPECT_TRUE(h->Area().hdr.IsOpen() && h->Area().msg.IsOpen() && h->Area().mbr.IsOpen());
  EXPECT_FALSE(h->Area().hdr.IsExclusive()) << "reopened shared";
  EXPECT_EQ(peer.Release(), "released");
  EXPECT_TRUE(RepairSubboard(*h, nullptr));
}

INSTANTIATE_TEST_SUITE_P(OfdAndClassic, RepairAreaLockTest, ::testing::Bool());

TEST_F(RepairAreaTest, AnotherHandleWithTheAreaOpenRefusesTheRepair) {
  DataSet ds;
  Handle* h = Opened(ds, "GENERAL");
  Handle* other = NewHandle();
  // Only the texts: an idle open that no lock shows.
  ASSERT_TRUE(OpenSub(*other, "GENERAL", false, true, false) || other->Area().msg.IsOpen());
  auto before = kz_test::TakeSnapshot(ds.dir());
  // An open on another handle refuses the repair even though it takes no lock. Closing that handle
  // lets the repair go ahead.
  EXPECT_FALSE(RepairSubboard(*h, nullptr));
  EXPECT_EQ(kz_test::TakeSnapshot(ds.dir()), before);
  EXPECT_TRUE(h->Area().hdr.IsOpen() && h->Area().msg.IsOpen() && h->Area().mbr.IsOpen());
  CloseSub(*other);
  EXPECT_TRUE(RepairSubboard(*h, nullptr));
}

TEST_F(RepairAreaTest, ANodeWithTheFilesOpenButNoLockRefusesTheRepair) {
  DataSet ds;
  Handle* h = Opened(ds, "GENERAL");
  const auto before = kz_test::TakeSnapshot(ds.dir());
  {
    // The peer opens GENERAL.WMB without a lock. The repair is refused until the peer reports
    // "closed".
    kz_test::Peer node({"open", ds / "MSGS/GENERAL.WMB"});
    ASSERT_EQ(node.Line(), "opened");
    EXPECT_FALSE(RepairSubboard(*h, nullptr));
    EXPECT_EQ(kz_test::TakeSnapshot(ds.dir()), before);
    EXPECT_EQ(node.Release(), "closed");
  }
  EXPECT_TRUE(RepairSubboard(*h, nullptr));
}

// No area was ever opened on this handle. The repair is refused and the data set is left
// unchanged.
TEST_F(RepairAreaTest, AHandleWithoutAnAreaIsRefused) {
  DataSet ds;
  Load(ds);
  Handle* h = NewHandle();
  auto before = kz_test::TakeSnapshot(ds.dir());
  EXPECT_FALSE(RepairSubboard(*h, nullptr));
  EXPECT_EQ(kz_test::TakeSnapshot(ds.dir()), before);
}
