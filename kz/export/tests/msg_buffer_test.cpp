// The caller's message buffer through the exports: lines read by UnpackMsg
// turned into C strings in place and back, as the binding does, then freed
// (AddressSanitizer sees any overrun or bad free), with the engine's memory
// back where it was; and the line calls on a buffer of the caller's.
#include <gtest/gtest.h>

#include <cstring>

#include "support/export_fixture.h"

using namespace kz_test;

namespace {

class MsgBufferTest : public ExportTest {};

// A short string turned into a C string in its own storage and back.
void ToCString(uint8_t* line) {
  const uint8_t n = line[0];
  std::memmove(line, line + 1, n);
  line[n] = 0;
}
void ToShortString(uint8_t* line) {
  const std::size_t n = std::strlen(reinterpret_cast<char*>(line));
  std::memmove(line + 1, line, n);
  line[0] = static_cast<uint8_t>(n);
}

}  // namespace

TEST_F(MsgBufferTest, LinesRoundTripThroughCStringsInPlaceAndFreeCleanly) {
  DataSet ds;
  HandleRec* h = Init(ds);
  ASSERT_EQ(OpenSub(h, PStr("GENERAL"), 1, 1, 1), 1);
  uint8_t header[KZ_MSGHEADER_SIZE];
  ASSERT_NE(FindHeader(h, header, KZ_BY_NUMBER, 1024, 0), 0);
  const int32_t before = GetMemory();

  MsgBuffer msg;
  ClearMsg(&msg);
  UnpackMsg(h, kz_get_i32(header, KZ_MSGHDR_TEXT), &msg, 0);
  const std::vector<std::string> expected = ExpectedLines(ds, "GENERAL", 1024);
  ASSERT_EQ(msg.count, expected.size());
  EXPECT_GT(GetMemory(), before);
  for (uint16_t i = 0; i < msg.count; ++i) ToCString(msg.lines[i]);
  for (uint16_t i = 0; i < msg.count; ++i)
    EXPECT_STREQ(reinterpret_cast<const char*>(msg.lines[i]), expected[i].c_str()) << i;
  for (uint16_t i = 0; i < msg.count; ++i) ToShortString(msg.lines[i]);
  for (uint16_t i = 0; i < msg.count; ++i) EXPECT_EQ(StrOf(msg.lines[i]), expected[i]) << i;

  DeleteLine(&msg, 2);
  EXPECT_EQ(msg.count, expected.size() - 1);
  DisposeMsg(&msg);
  EXPECT_EQ(msg.count, 0);
  EXPECT_EQ(GetMemory(), before);
  TallowbrookDone(h);
}

TEST_F(MsgBufferTest, TheLineCallsWorkOnACallersBufferWithoutAHandle) {
  const int32_t before = GetMemory();
  MsgBuffer msg;
  ClearMsg(&msg);
  AddLine(&msg, PStr("two"));
  InsertLine(&msg, PStr("one"), 1);
  AddLine(&msg, PStr(std::string(255, 'x')));
  AddIAddr(&msg, PStr("someone@example.org"));
  ASSERT_EQ(msg.count, 3);
  EXPECT_EQ(StrOf(msg.lines[0]), "one");
  EXPECT_EQ(StrOf(msg.lines[1]), "two");
  EXPECT_EQ(StrOf(msg.lines[2]), std::string(255, 'x'));
  EXPECT_EQ(StrOf(msg.address), "someone@example.org");
  // Null strings read as empty; a null buffer is left alone.
  AddLine(&msg, nullptr);
  EXPECT_EQ(msg.count, 4);
  EXPECT_EQ(msg.lines[3][0], 0);
  for (auto call : {+[] { ClearMsg(nullptr); }, +[] { AddLine(nullptr, PStr("x")); },
                    +[] { InsertLine(nullptr, PStr("x"), 1); }, +[] { DeleteLine(nullptr, 1); },
                    +[] { DisposeMsg(nullptr); }, +[] { AddIAddr(nullptr, PStr("x")); }})
    call();
  DisposeMsg(&msg);
  EXPECT_EQ(GetMemory(), before);
  if (sizeof(void*) == 8) {
    EXPECT_EQ(sizeof(MsgBuffer), 8016u);
  }
}
