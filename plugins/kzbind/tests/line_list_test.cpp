// Word wrap and splitting, and line lists over the stand-in engine's
// buffers.
#include <string>
#include <vector>

#include "kzbind/engine_calls.h"
#include "kzbind/line_list.h"
#include "kzbind/text_lines.h"
#include "kzbind_fixture.h"

namespace kzbind_test {
namespace {

using namespace lark::kzbind;
using Lines = std::vector<std::string>;

// A word longer than the width is cut at the width, and a hyphen stays at the end of its line. A
// width of 0 or below leaves the text whole, and empty text still gives one empty line. For "aaaa
// bbbbbbb   cc" at width 6, the first six characters "aaaa  " break at their last blank, giving
// "aaaa". The blanks before "bbbbbbb" are skipped, and having no blank it is cut to "bbbbbb". The
// remaining "b   cc" is exactly six characters and stays whole.
TEST(TextLines, WrapBreaksAfterTheLastBlankOrHyphenThatFits) {
  struct Case {
    const char* text;
    int width;
    Lines expected;
  } cases[] = {
      {"aaaa bbbb cccc", 10, {"aaaa bbbb", "cccc"}},
      {"abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
      {"well-known fact", 8, {"well-", "known", "fact"}},
      {"aaaa bbbb cccc", 0, {"aaaa bbbb cccc"}},
      {"aaaa bbbb cccc", -3, {"aaaa bbbb cccc"}},
      // Blanks at the end of a line go, at the start of the next are skipped.
      {"aaaa   bbbbbbb   cc", 6, {"aaaa", "bbbbbb", "b   cc"}},
      // A blank at position 0 is no break.
      {" abcdefgh", 4, {" abc", "defg", "h"}},
      {"short", 10, {"short"}},
      {"", 10, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WrapTextLines(c.text, c.width), c.expected);
  }
}

// Unlike WrapTextLines, empty text gives no lines here, and a final line end adds no empty line.
// "\n\r" counts as two line ends, so an empty line falls between them. Each line is then wrapped
// at 7. "a long line that wraps" first breaks at the blank at index 6 to give "a long", then at
// the blank after "line".
TEST(TextLines, SplitTakesCrLfAndCrLfAsOneLineEndEach) {
  struct Case {
    std::string text;
    Lines expected;
  } cases[] = {
      {"one\ntwo\n\nfour", {"one", "two", "", "four"}},
      {"one\rtwo\r\rfour", {"one", "two", "", "four"}},
      {"one\r\n\r\nthree", {"one", "", "three"}},
      {"one\n\rtwo", {"one", "", "two"}},
      {"ends\r\n", {"ends"}},
      {"\n", {""}},
      {"", {}},
      {"a long line that wraps\nx", {"a long", "line", "that", "wraps", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitTextLines(c.text, 7), c.expected);
  }
}

TEST_F(FakeEngineTest, LinesAreCopiesAndTheEnginesBufferStaysAsItWas) {
  InstallFake();
  int slot = AcquireEngineSession();
  ASSERT_GE(slot, 0);
  {
    LineList list;
    UnpackMsg(*GetEngineSession(slot), 1, list, false);
    EXPECT_EQ(list.Lines(), (Lines{"first", std::string("a\0b", 3), "last"}));
    EXPECT_EQ(list.Line(1).size(), 3u);
    EXPECT_EQ(list.Line(3), "");
    const MsgBuffer* msg = list.Buffer();
    // The engine's buffer is left untouched: a length byte, then the bytes, with the NUL still in
    // place.
    EXPECT_EQ(msg->lines[1][0], 3);
    EXPECT_EQ(msg->lines[1][2], 0);
    EXPECT_EQ(msg->lines[1][3], 'b');

    InitLineList(list);
    // With true, the first line of the message is left out of the list.
    UnpackMsg(*GetEngineSession(slot), 1, list, true);
    EXPECT_EQ(list.Lines(), (Lines{std::string("a\0b", 3), "last"}));
  }
  // Once the list leaves its scope, DisposeMsg has run twice, matching the two unpacks.
  EXPECT_EQ(Calls("DisposeMsg"), 2);
}

// 255 characters is the most a line may hold; a longer line is refused with false and nothing is
// added. InsertTextLine and DeleteTextLine count positions from 1: "two" at 2 lands between "one"
// and "three", and deleting 4 drops the 255-character line.
TEST_F(FakeEngineTest, LineOperationsAnswerWhetherTheLineWentIn) {
  InstallFake();
  ASSERT_GE(AcquireEngineSession(), 0);
  LineList list;
  EXPECT_TRUE(AddTextLine(list, "one"));
  EXPECT_TRUE(AddTextLine(list, "three"));
  EXPECT_TRUE(InsertTextLine(list, "two", 2));
  EXPECT_TRUE(AddTextLine(list, std::string(255, 'x')));
  EXPECT_FALSE(AddTextLine(list, std::string(256, 'x')));
  EXPECT_FALSE(InsertTextLine(list, std::string(256, 'x'), 1));
  EXPECT_EQ(list.Count(), 4);
  DeleteTextLine(list, 4);
  EXPECT_EQ(list.Lines(), (Lines{"one", "two", "three"}));
  EXPECT_TRUE(SetLineAddress(list, "someone@example.org"));
  EXPECT_EQ(list.Buffer()->address[0], 19);

  InitLineList(list);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(SplitTextToLines(list, "a\nb", 78));
  EXPECT_EQ(list.Lines(), (Lines{"a", "b"}));
}

// Lines go in only while an acquired session holds the engine. Before the acquire, and after
// FreeEngineSessionPool, AddTextLine answers false.
TEST_F(FakeEngineTest, WithoutASessionHoldingTheEngineNoLineIsAdded) {
  InstallFake();
  LineList list;
  EXPECT_FALSE(AddTextLine(list, "one"));
  ASSERT_GE(AcquireEngineSession(), 0);
  EXPECT_TRUE(AddTextLine(list, "one"));
  InitLineList(list);
  FreeEngineSessionPool();
  EXPECT_FALSE(AddTextLine(list, "two"));
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(FakeEngineTest, TextFilesAreReadWholeUpTo100000Bytes) {
  InstallFake();
  ASSERT_GE(AcquireEngineSession(), 0);
  // 1000 lines of 99 characters and a LF: 100000 bytes.
  std::string text;
  for (int i = 0; i < 1000; ++i) text += std::string(99, static_cast<char>('a' + i % 26)) + "\n";
  ASSERT_EQ(text.size(), 100000u);
  lark::test::WriteFile(dir_ / "full.txt", text);
  lark::test::WriteFile(dir_ / "over.txt", text + "x");
  {
    LineList list;
    EXPECT_TRUE(ReadTextFileToLines(list, dir_ / "full.txt", 99));
    EXPECT_EQ(list.Count(), 1000);
    EXPECT_EQ(list.Line(999), std::string(99, 'a' + 999 % 26));
    // A full list takes no further line, and says so.
    EXPECT_FALSE(ReadTextFileToLines(list, dir_ / "full.txt", 99));
    EXPECT_EQ(list.Count(), 1000);
  }
  // A file one byte over the limit, a missing file and an empty name are each refused outright,
  // leaving the list empty rather than partly filled.
  for (const char* name : {"over.txt", "missing.txt", ""}) {
    SCOPED_TRACE(name);
    LineList list;
    EXPECT_FALSE(ReadTextFileToLines(list, name[0] ? dir_ / name : std::string(), 99));
    EXPECT_EQ(list.Count(), 0);
  }
}

}  // namespace
}  // namespace kzbind_test
