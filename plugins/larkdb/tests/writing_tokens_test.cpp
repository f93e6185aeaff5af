// The record and memo writes called directly on the fixture's views: new,
// changed and deleted rows, buffer arithmetic, the memo's bytes, the memo
// bound to its cursor, and hit counts from two threads at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dbe/status.h"
#include "larkdb/exec_token.h"
#include "larkdb/token_table.h"
#include "larkdb/views.h"
#include "larkdb_fixture.h"
#include "pluginlib/post_slots.h"
#include "pluginlib/session_pool.h"

namespace lark::larkdb::test {
namespace {

class WritingTokens : public LarkdbTest {
 protected:
  // A fatal assertion in this helper returns only from the helper; the test then goes on.
  void Open(PageType& page, RequestType& r) { ASSERT_EQ(OpenView(&sd_, page, r), kViewOpened); }

  // A field of a stored row as text ("<none>" without the row), read on a
  // cursor of its own.
  static std::string Stored(std::string_view table, std::string_view key, std::string_view field) {
    plugin::Cursor c(table, true, "LarkData");
    if (c.OpenStatus() != dbe::kOk || c.FindKey(key) != dbe::kOk) return "<none>";
    const std::uint16_t n = c.FieldNumber(field);
    if (c.FieldType(n) == static_cast<std::uint16_t>(dbe::FieldType::Blob)) {
      plugin::BlobText blob;
      c.OpenBlob(n, blob, false);
      std::string text = blob.Text();
      c.CloseBlob(blob, true);
      return text;
    }
    return c.GetFieldText(n);
  }
};

// An insert answers "1" on success. A duplicate key answers "" and leaves the key-violation text
// for kTokError.
TEST_F(WritingTokens, InsertModifyAndDelete) {
  RequestType& r = Parse("$LARKDB.query.list.CITIES");
  PageType page(&r, -1);
  Open(page, r);
  Exec(page, kTokInitRec, "");
  Exec(page, kTokSetField, "NAME Atlantis");
  Exec(page, kTokSetField, "COUNTRY FR");
  Exec(page, kTokSetField, "POP 12");
  Exec(page, kTokSetField, "RANK");  // no blank: an empty value
  EXPECT_EQ(Exec(page, kTokInsertRec, ""), "1");
  EXPECT_EQ(Stored("CITIES", "Atlantis", "POP"), "12");
  EXPECT_EQ(Stored("CITIES", "Atlantis", "RANK"), "");

  Exec(page, kTokInitRec, "");
  Exec(page, kTokSetField, "NAME Paris");
  EXPECT_EQ(Exec(page, kTokInsertRec, ""), "") << "a duplicate key";
  EXPECT_EQ(Exec(page, kTokError, ""), std::string(dbe::StatusMessage(dbe::kKeyViolation)));

  Exec(page, kTokFindEq, "Rome");
  Exec(page, kTokSetField, "POP 2900000");
  EXPECT_EQ(Exec(page, kTokModifyRec, ""), "1");
  EXPECT_EQ(Stored("CITIES", "Rome", "POP"), "2900000");

  Exec(page, kTokFindEq, "Berlin");
  // Increments and decrements change only the buffer: 3600000 + 5 = 3600005, then minus 1 gives
  // 3600004, while the table keeps 3600000.
  Exec(page, kTokIncField, "POP 5");
  EXPECT_EQ(Exec(page, kTokField, "POP"), "3600005");
  Exec(page, kTokDecField, "POP");
  EXPECT_EQ(Exec(page, kTokField, "POP"), "3600004");
  EXPECT_EQ(Stored("CITIES", "Berlin", "POP"), "3600000") << "the buffer only";
  Exec(page, kTokSetEnd, "");
  Exec(page, kTokIncField, "POP 5");  // off the records: nothing

  Exec(page, kTokSetEnd, "");
  Exec(page, kTokPrevRec, "");
  ASSERT_EQ(Exec(page, kTokField, "NAME"), "Washington");
  // Deleting the last record moves to the one before it; deleting any other record moves to the
  // next.
  EXPECT_EQ(Exec(page, kTokDeleteRec, ""), "1");
  EXPECT_EQ(Stored("CITIES", "Washington", "NAME"), "<none>");
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "Turin") << "the last record gone: the one before";
  Exec(page, kTokFindEq, "Bonn");
  EXPECT_EQ(Exec(page, kTokDeleteRec, ""), "1");
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "Cologne") << "else the next";
}

TEST_F(WritingTokens, MemoBytes) {
  // The form decodes X to "c\0d" and Y to "<$VIEW>".
  Post(7, "$LARKDB.query.list.CITIES", "X=c%00d&Y=%3C%24VIEW%3E");
  RequestType& r = Parse("$LARKDB.query.list.CITIES");
  PageType page(&r, 7);
  Open(page, r);
  Exec(page, kTokInitRec, "");
  Exec(page, kTokSetField, "NAME Atlantis");
  Exec(page, kTokOpenMemo, "NOTES");
  Exec(page, kTokAddMemoLn, "old");
  Exec(page, kTokClearMemo, "");
  // The escapes become bytes, the clear drops "old", and NOSUCH adds nothing. The total is 5 + 3 +
  // 7 = 15 bytes, with no line ends added between parts.
  Exec(page, kTokAddMemoLn, "a\\nb\\r\\0");
  Exec(page, kTokAddMemoFld, "X");
  Exec(page, kTokAddMemoFld, "Y");
  Exec(page, kTokAddMemoFld, "NOSUCH");
  EXPECT_EQ(Exec(page, kTokInsertRec, ""), "1");
  EXPECT_EQ(Stored("CITIES", "Atlantis", "NOTES"), std::string("a\nb\r\0c\0d<$VIEW>", 15));
  EXPECT_FALSE(page.memo.IsOpen()) << "the insert closes the memo";
  plugin::FreePost(7);
}

// The memo is written only through the cursor it was opened on.
TEST_F(WritingTokens, TheMemoBelongsToItsCursor) {
  RequestType& r = Parse("$LARKDB.query.list.COUNTRY.FR");
  PageType page(&r, -1);
  Open(page, r);
  Exec(page, kTokSelect, "C");
  Exec(page, kTokOpenMemo, "NOTES");
  ASSERT_TRUE(page.memo.IsOpen());
  Exec(page, kTokAddMemoLn, "for Lyon");
  // Because closing C closed the memo, M's insert does not write the notes text.
  Exec(page, kTokClose, "C");
  EXPECT_FALSE(page.memo.IsOpen()) << "closing its cursor closes the memo";
  Exec(page, kTokSelect, "M");
  Exec(page, kTokInitRec, "");
  Exec(page, kTokSetField, "CODE XX");
  EXPECT_EQ(Exec(page, kTokInsertRec, ""), "1");
  EXPECT_EQ(Stored("COUNTRIES", "XX", "CODE"), "XX");
  EXPECT_EQ(Stored("CITIES", "Lyon", "NOTES"), "");

  // A memo of one cursor, a record written through another.
  RequestType& r2 = Parse("$LARKDB.query.list.COUNTRY.FR");
  PageType other(&r2, -1);
  Open(other, r2);
  Exec(other, kTokSelect, "C");
  Exec(other, kTokFindEq, "Paris");
  Exec(other, kTokOpenMemo, "NOTES");
  Exec(other, kTokAddMemoLn, "memo text");
  Exec(other, kTokSelect, "M");
  Exec(other, kTokSetField, "CONTINENT Europa");
  EXPECT_EQ(Exec(other, kTokModifyRec, ""), "1");
  EXPECT_EQ(Stored("COUNTRIES", "FR", "CONTINENT"), "Europa");
  EXPECT_TRUE(other.memo.IsOpen()) << "another cursor's memo stays open";
  EXPECT_EQ(Stored("CITIES", "Paris", "NOTES"), "");
}

// Stands in for the database layer's sleep: it waits 1 ms whatever length is asked for.
void FastLockRetries(std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

TEST_F(WritingTokens, HitCountsFromTwoThreadsAreAllKept) {
  plugin::SetDatabaseSleep(&FastLockRetries);
  const std::string before = Stored("CITIES", "Cork", "POP");
  auto pages = [this] {
    // Each thread holds its own session slot (0 means none was given) for all 100 pages.
    const int slot = plugin::AcquireSessionSlot(1);
    ASSERT_NE(slot, 0);
    for (int i = 0; i < 100; ++i) {
      RequestType r{};
      ParseRequest("$LARKDB.query.list.CITIES", &r);
      PageType page(&r, -1);
      ASSERT_EQ(OpenView(&sd_, page, r), kViewOpened);
      Exec(page, kTokFindEq, "Cork");
      Exec(page, kTokHitCount, "POP");
    }
    plugin::ReleaseSessionSlot(slot);
  };
  std::thread a(pages), b(pages);
  a.join();
  b.join();
  plugin::SetDatabaseSleep(nullptr);
  // The 200 increments from two threads at once must all be kept, so none may be lost to
  // contention.
  EXPECT_EQ(std::stoi(Stored("CITIES", "Cork", "POP")), std::stoi(before) + 200);
}

}  // namespace
}  // namespace lark::larkdb::test
