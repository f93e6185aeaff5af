// Reply control against a fake server: added header lines per connection,
// delete-after-send, DirectReturn and the posting handle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_view.h"
#include "lark/hostapi.h"

using namespace lark::test;

namespace {

// Collects the added lines of connection cid in order. It answers an empty list when the count
// fails, and n starts at -1 so that an unwritten count runs no loop. A line whose GetAddedLine
// fails is skipped, not stored as empty.
std::vector<std::string> Lines(int32_t cid) {
  std::vector<std::string> out;
  int32_t n = -1;
  if (GetAddedLinesCnt(&n, cid) != 0) return out;
  char buf[HOSTAPI_TEXT_BUF];
  for (int32_t i = 0; i < n; ++i)
    if (GetAddedLine(buf, i, cid) == 0) out.emplace_back(buf);
  return out;
}

}  // namespace

// Lists are kept per connection. Clearing cid 1 leaves cid 3's line in place. Cid 2 is a free slot
// in the fake view, so each call on it fails the slot check with 2.
TEST(HostApiReply, AddedLinesInOrderPerConnectionUntilCleared) {
  FakeView view;
  Attached on(view);
  EXPECT_EQ(AddHeaderLine("Set-Cookie: a=1", 1), 0);
  EXPECT_EQ(AddHeaderLine("Location: /x.htm", 1), 0);
  EXPECT_EQ(AddHeaderLine("X-Other: 3", 3), 0);
  // A null line answers 0 yet adds no entry: cid 1 still holds exactly two lines below.
  EXPECT_EQ(AddHeaderLine(nullptr, 1), 0) << "no line: nothing added";
  EXPECT_EQ(Lines(1), (std::vector<std::string>{"Set-Cookie: a=1", "Location: /x.htm"}));
  EXPECT_EQ(Lines(3), (std::vector<std::string>{"X-Other: 3"}));
  char buf[HOSTAPI_TEXT_BUF] = "old";
  // Index 2 is one past cid 1's two entries: code 3, and dest is emptied rather than left as
  // "old".
  EXPECT_EQ(GetAddedLine(buf, 2, 1), 3) << "a line number beyond the list";
  EXPECT_STREQ(buf, "");
  std::strcpy(buf, "old");
  EXPECT_EQ(GetAddedLine(buf, 0, 2), 2);
  EXPECT_STREQ(buf, "") << "dest emptied when the check fails";
  EXPECT_EQ(ClearHeaderLines(1), 0);
  EXPECT_TRUE(Lines(1).empty());
  EXPECT_EQ(Lines(3).size(), 1u);
  // n starts at 7 so the check proves a failed count writes 0.
  int32_t n = 7;
  EXPECT_EQ(GetAddedLinesCnt(&n, 2), 2);
  EXPECT_EQ(n, 0);
}

// Storage stops at the first CR or LF, so one call never yields more than one header line.
// "\r\nBody" still adds one entry, an empty one.
TEST(HostApiReply, ALineEndsAtItsFirstCrOrLf) {
  FakeView view;
  Attached on(view);
  struct Case {
    const char* line;
    const char* stored;
  } cases[] = {
      {"Set-Cookie: a=1\r\nX-Evil: 1", "Set-Cookie: a=1"},
      {"Location: /x\n\r\n<html>", "Location: /x"},
      {"A: b\rc", "A: b"},
      {"\r\nBody", ""},
  };
  for (const Case& c : cases) {
    ClearHeaderLines(1);
    AddHeaderLine(c.line, 1);
    ASSERT_EQ(Lines(1).size(), 1u);
    EXPECT_EQ(Lines(1)[0], c.stored);
  }
}

// The added lines belong to the attachment: once `on` leaves its scope, a new Attached on the same
// view finds cid 1's list empty.
TEST(HostApiReply, AttachingAfreshStartsWithEmptyLists) {
  FakeView view;
  {
    Attached on(view);
    AddHeaderLine("X: 1", 1);
  }
  Attached again(view);
  EXPECT_TRUE(Lines(1).empty());
}

// KillSent answers 2 on free slot 2 but still sets its flag. DirectReturn on the same slot answers
// 2 and leaves its flag false. Cid 4 is out of range and answers 1.
TEST(HostApiReply, KillSentDirectReturnAndStatusFlags) {
  FakeView view;
  Attached on(view);
  EXPECT_EQ(KillSent(1), 0);
  EXPECT_TRUE(view.slots[1].deleteAfterSend);
  EXPECT_EQ(KillSent(2), 2) << "a free slot: the flag is set and cleared at the next accept";
  EXPECT_TRUE(view.slots[2].deleteAfterSend);
  EXPECT_EQ(KillSent(4), 1);
  EXPECT_EQ(DirectReturn(2), 2);
  EXPECT_FALSE(view.slots[2].directReturn);
  EXPECT_EQ(DirectReturn(1), 0);
  EXPECT_TRUE(view.slots[1].directReturn);
}

// 50 lines of 200 bytes raise the count by at least 10000. Clearing them brings it back below
// before + 10000.
TEST(HostApiReply, GetMemoryUsedCountsTheLibrarysOwnBlocks) {
  FakeView view;
  Attached on(view);
  const int32_t before = GetMemoryUsed();
  const std::string line(200, 'x');
  for (int i = 0; i < 50; ++i) AddHeaderLine(line.c_str(), 1);
  EXPECT_GE(GetMemoryUsed(), before + 50 * 200);
  ClearHeaderLines(1);
  EXPECT_LT(GetMemoryUsed(), before + 50 * 200);
}
