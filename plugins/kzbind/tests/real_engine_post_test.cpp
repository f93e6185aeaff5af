// Posting through the binding over the build's kz.so: the trim after a post
// in an area at its maximum, and the mail log's rows (ExportEmail) in a
// table Email made from the demo site's own description.
#include <array>
#include <map>
#include <string>
#include <vector>

#include "dbload/description.h"
#include "dbload/loader.h"
#include "kzbind/engine_calls.h"
#include "kzbind/export_email.h"
#include "kzbind/line_list.h"
#include "kzbind_fixture.h"
#include "pluginlib/cursor.h"
#include "pluginlib/day_number.h"
#include "pluginlib/session_pool.h"
#include "pluginlib/short_string.h"

namespace kzbind_test {
namespace {

using namespace lark::kzbind;
using Header = std::array<uint8_t, KZ_MSGHEADER_SIZE>;

// FindHeader answers 0 when no message has the number. The header is then zeroed so that its
// NUMBER field reads 0, which is how the trim test recognises a removed message.
Header ReadHeader(EngineSession& s, int32_t number) {
  Header h{};
  if (FindHeader(s, h.data(), KZ_BY_NUMBER, number, 0) == 0) h.fill(0);
  return h;
}

// Posts one message of `lines` to the open area; its number, or 0.
int32_t Post(EngineSession& s, const char* from, const char* to, const std::vector<std::string>& lines,
             uint8_t kind = 0, const std::string& address = {}) {
  // Any line, or the address, that fails to go in makes the post fail with 0 before the engine is
  // asked to post.
  LineList list;
  for (const std::string& line : lines)
    if (!AddTextLine(list, line)) return 0;
  if (!address.empty() && !SetLineAddress(list, address)) return 0;
  Header h{};
  lark::plugin::CToShort(from, h.data() + KZ_MSGHDR_FROM, KZ_MSGHDR_NAME_FIELD - 1);
  lark::plugin::CToShort(to, h.data() + KZ_MSGHDR_TO, KZ_MSGHDR_NAME_FIELD - 1);
  lark::plugin::CToShort("Posted", h.data() + KZ_MSGHDR_SUBJECT, KZ_MSGHDR_SUBJECT_FIELD - 1);
  // The date bytes are years since 1900, then month and day: 125, 6, 30 stands for 2025-06-30, as
  // the exported row's DATE confirms. Hour 14 and minute 5 give a TIME of 14 * 3600 + 5 * 60 =
  // 50700 seconds.
  h[KZ_MSGHDR_DATE] = 125;
  h[KZ_MSGHDR_DATE + 1] = 6;
  h[KZ_MSGHDR_DATE + 2] = 30;
  h[KZ_MSGHDR_HOUR] = 14;
  h[KZ_MSGHDR_MINUTE] = 5;
  h[KZ_MSGHDR_KIND] = kind;
  // MsgPost answers 0 on failure. AutoTrim follows every post, which is what brings an area at its
  // maximum back to its count.
  if (MsgPost(s, list, h.data(), 0, 1, 1, 0) == 0) return 0;
  AutoTrim(s);
  // The number is read from the header after MsgPost, which writes the new message's number into
  // it.
  return kz_get_i32(h.data(), KZ_MSGHDR_NUMBER);
}

class TrimTest : public RealEngineTest {
 protected:
  TrimTest() { variants_ = {"general-full"}; }
};

// Message 1 carries the KEEP mark and message 2 is the oldest without it. After the post the count
// is unchanged, so exactly one message made way, and it must be message 2.
TEST_F(TrimTest, APostOverTheMaximumRemovesTheOldestMessageThatIsNotKept) {
  int slot = AcquireEngineSession();
  ASSERT_GE(slot, 0) << testing::PrintToString(LoggedLines());
  EngineSession& s = *GetEngineSession(slot);
  ASSERT_EQ(OpenSub(s, "GENERAL", true, true, true), 1);
  const int32_t count = kz_get_i32(s.subtype, KZ_SUBTYPE_COUNT);
  ASSERT_EQ(ReadHeader(s, 1)[KZ_MSGHDR_KEEP], 1);
  ASSERT_EQ(kz_get_i32(ReadHeader(s, 2).data(), KZ_MSGHDR_NUMBER), 2);

  const int32_t posted = Post(s, "ALICE", "ALL", {"one more"});
  ASSERT_GT(posted, 0);
  EXPECT_EQ(kz_get_i32(s.subtype, KZ_SUBTYPE_COUNT), count);
  EXPECT_EQ(kz_get_i32(ReadHeader(s, 1).data(), KZ_MSGHDR_NUMBER), 1) << "the kept message stays";
  EXPECT_EQ(kz_get_i32(ReadHeader(s, 2).data(), KZ_MSGHDR_NUMBER), 0) << "the oldest not kept is gone";
  EXPECT_EQ(kz_get_i32(ReadHeader(s, 4).data(), KZ_MSGHDR_NUMBER), 4);
  EXPECT_EQ(kz_get_i32(ReadHeader(s, posted).data(), KZ_MSGHDR_NUMBER), posted);
  EXPECT_EQ(s.Errors(), 0);
}

// The demo board's MAIL with the mail log reached through the alias Forums
// on a database session slot of the test's thread.
class ExportEmailTest : public RealEngineTest {
 protected:
  ExportEmailTest() { variants_ = {"demo"}; }
  // The early return is needed because a fatal assertion in the base SetUp only ends that
  // function, not this one.
  void SetUp() override {
    RealEngineTest::SetUp();
    if (HasFatalFailure()) return;
    // The order matters: database engine, then the Forums alias to forums_, then the layer, then a
    // session slot for this thread, where 0 means none. Only after that come the engine session
    // and the MAIL area.
    dbe::InitParams params;
    params.aliasFile = forums_ / "aliases.conf";
    ASSERT_EQ(dbe::Init(&params), dbe::kOk);
    ASSERT_EQ(dbe::AddAlias("Forums", "PATH:" + forums_.path(), false), dbe::kOk);
    ASSERT_EQ(lark::plugin::InitDatabaseLayer(1, 4), dbe::kOk);
    dbSlot_ = lark::plugin::AcquireSessionSlot(0);
    ASSERT_NE(dbSlot_, 0);
    const int slot = AcquireEngineSession();
    ASSERT_GE(slot, 0) << testing::PrintToString(LoggedLines());
    s_ = GetEngineSession(slot);
    ASSERT_EQ(OpenSub(*s_, "MAIL", true, true, true), 1);
  }
  // Teardown runs in reverse order. Exit is repeated until the database engine reports itself
  // uninitialised, so no init carries over into the next test.
  void TearDown() override {
    if (dbSlot_ != 0) lark::plugin::ReleaseSessionSlot(dbSlot_);
    lark::plugin::ExitDatabaseLayer();
    while (dbe::IsInitialized()) dbe::Exit();
    RealEngineTest::TearDown();
  }
  // The table comes from the demo site's own email.txt description and is loaded into forums_.
  // Because failures here are fatal assertions, the caller has to check HasFatalFailure
  // afterwards.
  void CreateTable() {
    lark::dbload::DescriptionError error;
    const auto tables =
        lark::dbload::ParseDescription(lark::test::ReadFile(std::string(LARK_SOURCE_DIR) + "/plugins/forums/demo/email.txt"),
                                       &error);
    ASSERT_TRUE(tables) << error.line << ": " << error.text;
    const lark::dbload::LoadResult result = lark::dbload::LoadTables(forums_.path(), *tables);
    ASSERT_TRUE(result.ok) << result.error.text;
  }
  // Every row of the table, its fields by name.
  std::vector<std::map<std::string, std::string>> Rows() {
    // If the table cannot be opened or positioned, no rows come back. The blob is closed even when
    // opening it failed.
    std::vector<std::map<std::string, std::string>> rows;
    lark::plugin::Cursor c("Email", true, "Forums");
    if (c.OpenStatus() != dbe::kOk || c.SetToBegin() != dbe::kOk) return rows;
    while (c.Next() == dbe::kOk) {
      std::map<std::string, std::string>& row = rows.emplace_back();
      for (const char* name : {"DATE", "TIME", "UID", "LOCAL", "REMOTE", "SUBJ", "TYPE", "EMAIL"})
        row[name] = c.GetFieldTextByName(name);
      lark::plugin::BlobText blob;
      if (c.OpenBlob(c.FieldNumber("TEXT"), blob, false) == dbe::kOk) row["TEXT"] = blob.Text();
      c.CloseBlob(blob, true);
    }
    return rows;
  }

  lark::test::TempDir forums_;
  int dbSlot_ = 0;
  EngineSession* s_ = nullptr;
};

// The read message is 7 of the demo's MAIL; its DATE and TIME come from the demo data, 2024-02-04
// at 08:00, which is 28800 seconds.
TEST_F(ExportEmailTest, RowsOfMailReadAndSentAndTheLoggedMark) {
  // Without the table nothing is written and the mail stays unlogged.
  ASSERT_EQ(ReadHeader(*s_, 7)[KZ_MSGHDR_LOGGED], 0);
  EXPECT_EQ(ExportEmail(*s_, 7, kEmailReceived, "ALICE"), 0);
  EXPECT_EQ(ReadHeader(*s_, 7)[KZ_MSGHDR_LOGGED], 0);
  CreateTable();
  ASSERT_FALSE(HasFatalFailure());
  // Message 99 does not exist, so the export answers 0 and writes no row.
  EXPECT_EQ(ExportEmail(*s_, 99, kEmailSent, {}), 0);
  EXPECT_TRUE(Rows().empty());

  // Read: LOCAL the reader, REMOTE the sender, the message's date and time.
  const Header unread = ReadHeader(*s_, 7);
  // The reader's name is stored in LOCAL as given, in lower case.
  ASSERT_EQ(ExportEmail(*s_, 7, kEmailReceived, "alice"), 1);
  EXPECT_EQ(ReadHeader(*s_, 7)[KZ_MSGHDR_LOGGED], 1);
  // Sent, by a local user, to an Internet address: LOCAL the sender, the
  // address in EMAIL and not in the text.
  const int32_t out = Post(*s_, "ALICE", "friend", {"first line", "", "last line"},
                           KZ_MSGKIND_INTERNET_RECIPIENT, "friend@x.test");
  ASSERT_GT(out, 0);
  ASSERT_EQ(ExportEmail(*s_, out, kEmailSent, {}), 1);
  EXPECT_EQ(ReadHeader(*s_, out)[KZ_MSGHDR_LOGGED], 1);

  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  // A received message gets TYPE T and a sent one F. TEXT ends each line with "\n", so {"first
  // line", "", "last line"} becomes "first line\n\nlast line\n". UID is the header's ID field.
  const std::map<std::string, std::string> read = {
      {"DATE", std::to_string(lark::plugin::DayNumber(2024, 2, 4))},
      {"TIME", std::to_string(8 * 3600)},
      {"UID", std::to_string(kz_get_i32(unread.data(), KZ_MSGHDR_ID))},
      {"LOCAL", "alice"},
      {"REMOTE", "SYSOP"},
      {"SUBJ", "Unread news"},
      {"TYPE", "T"},
      {"EMAIL", ""},
      {"TEXT", "Nobody has read this mail yet.\n"}};
  EXPECT_EQ(rows[0], read);
  const std::map<std::string, std::string> sent = {
      {"DATE", std::to_string(lark::plugin::DayNumber(2025, 6, 30))},
      {"TIME", std::to_string(14 * 3600 + 5 * 60)},
      {"UID", std::to_string(kz_get_i32(ReadHeader(*s_, out).data(), KZ_MSGHDR_ID))},
      {"LOCAL", "ALICE"},
      {"REMOTE", "friend"},
      {"SUBJ", "Posted"},
      {"TYPE", "F"},
      {"EMAIL", "friend@x.test"},
      {"TEXT", "first line\n\nlast line\n"}};
  EXPECT_EQ(rows[1], sent);
  EXPECT_EQ(s_->Errors(), 0);
}

}  // namespace
}  // namespace kzbind_test
