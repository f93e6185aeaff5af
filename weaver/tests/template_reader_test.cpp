// The template file reader: line ends, pieces, positions.
#include "weaver/template_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "temp_dir.h"

using namespace lark::weaver;
using lark::test::TempDir;
using lark::test::WriteFile;

namespace {

// Reads at most 2000 characters per call into a 2002-byte buffer; a longer line comes back in
// 2000-character pieces, as the cases below show.
std::vector<std::string> Lines(TemplateReader& r) {
  std::vector<std::string> lines;
  char buf[2002];
  while (r.ReadLine(buf, 2000)) lines.emplace_back(buf);
  return lines;
}

}  // namespace

// CR, LF, CR LF and LF CR each count as one line end and all become "\n"; in "\n\n\r\r" the second
// LF and the first CR pair up, so there are three ends. A piece that fills 2000 characters ends
// there, and a line end that follows it comes back as its own "\n".
TEST(TemplateReader, LineEndsAndPieces) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string content;
    V lines;
  } cases[] = {
      {"LF", "a\nb\n", V{"a\n", "b\n"}},
      {"CR", "a\rb\r", V{"a\n", "b\n"}},
      {"CR LF", "a\r\nb\r\n", V{"a\n", "b\n"}},
      {"LF CR", "a\n\rb\n\r", V{"a\n", "b\n"}},
      {"mixed", "a\r\n\nb\r\rc", V{"a\n", "\n", "b\n", "\n", "c"}},
      {"no final line end", "a\nlast", V{"a\n", "last"}},
      {"a lone CR at the end", "a\r", V{"a\n"}},
      {"LF LF CR CR", "\n\n\r\r", V{"\n", "\n", "\n"}},
      {"2001 characters", std::string(2001, 'x') + "\n", V{std::string(2000, 'x'), "x\n"}},
      {"exactly 2000 and CR LF", std::string(2000, 'y') + "\r\nz", V{std::string(2000, 'y'), "\n", "z"}},
      {"4000 characters", std::string(4000, 'w'), V{std::string(2000, 'w'), std::string(2000, 'w')}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteFile(dir / "t.htm", c.content);
    TemplateReader r;
    ASSERT_TRUE(r.Open(dir / "t.htm")) << c.what;
    EXPECT_EQ(Lines(r), c.lines) << c.what;
  }
}

TEST(TemplateReader, ANulIsCopiedAndEndsTheText) {
  TempDir dir;
  // The file is 7 bytes with a NUL at index 2.
  WriteFile(dir / "t.htm", std::string("ab\0cd\nx", 7));
  TemplateReader r;
  ASSERT_TRUE(r.Open(dir / "t.htm"));
  char buf[2002];
  ASSERT_TRUE(r.ReadLine(buf, 2000));
  // The bytes after the NUL are copied into buf, but as a C string the text ends at the NUL, and
  // Tell counts all 6 bytes read.
  EXPECT_EQ(std::string(buf, 6), std::string("ab\0cd\n", 6));
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(r.Tell(), 6);
}

TEST(TemplateReader, SeekTellAndReopen) {
  TempDir dir;
  WriteFile(dir / "a.htm", "one\ntwo\n");
  WriteFile(dir / "b.htm", "other\n");
  TemplateReader r;
  ASSERT_TRUE(r.Open(dir / "a.htm"));
  EXPECT_EQ(r.Size(), 8);
  EXPECT_EQ(r.Name(), dir / "a.htm");
  char buf[2002];
  ASSERT_TRUE(r.ReadLine(buf, 2000));
  EXPECT_EQ(r.Tell(), 4);
  // Seeking to exactly the size is allowed; positions past it or below 0 are refused and leave
  // Tell unchanged.
  EXPECT_TRUE(r.Seek(8));
  EXPECT_FALSE(r.ReadLine(buf, 2000)) << "Seek to the size: the next read is the end";
  EXPECT_FALSE(r.Seek(9));
  EXPECT_FALSE(r.Seek(-1));
  EXPECT_EQ(r.Tell(), 8);
  EXPECT_TRUE(r.Seek(4));
  ASSERT_TRUE(r.ReadLine(buf, 2000));
  EXPECT_STREQ(buf, "two\n");

  // Open on an open reader switches files and starts again at position 0.
  ASSERT_TRUE(r.Open(dir / "b.htm"));  // the first is closed
  EXPECT_EQ(r.Name(), dir / "b.htm");
  EXPECT_EQ(r.Tell(), 0);
  ASSERT_TRUE(r.ReadLine(buf, 2000));
  EXPECT_STREQ(buf, "other\n");
}

TEST(TemplateReader, EmptyMissingAndFolderAreNotOpened) {
  TempDir dir;
  WriteFile(dir / "empty.htm", "");
  TemplateReader r;
  // An empty file, a missing file, a folder and a FIFO are all refused, leaving the reader closed
  // with size 0 and Seek failing.
  EXPECT_FALSE(r.Open(dir / "empty.htm"));
  EXPECT_FALSE(r.Open(dir / "missing.htm"));
  EXPECT_FALSE(r.Open(dir.path()));
  ASSERT_EQ(::mkfifo((dir / "fifo.htm").c_str(), 0600), 0);
  EXPECT_FALSE(r.Open(dir / "fifo.htm")) << "a FIFO is refused without waiting for a writer";
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(r.Size(), 0);
  EXPECT_FALSE(r.Seek(0));
}

TEST(TemplateReader, AFileChangedAfterOpeningIsReadAsItWas) {
  TempDir dir;
  WriteFile(dir / "t.htm", "first\nsecond\n");
  TemplateReader r;
  ASSERT_TRUE(r.Open(dir / "t.htm"));
  // Emptying the file after Open does not change what the reader returns.
  WriteFile(dir / "t.htm", "");  // cut short under the reader
  char buf[2002];
  ASSERT_TRUE(r.ReadLine(buf, 2000));
  ASSERT_TRUE(r.ReadLine(buf, 2000));
  EXPECT_STREQ(buf, "second\n");
}
