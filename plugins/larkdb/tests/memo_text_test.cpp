// Memo and form text: the line breaker and the table renderer on their own
// (a table of texts and their lines), and the eight text tokens on the
// fixture's memo fields and a posted form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "larkdb/exec_token.h"
#include "larkdb/memo_text.h"
#include "larkdb/token_table.h"
#include "larkdb/views.h"
#include "larkdb_fixture.h"
#include "pluginlib/post_slots.h"

namespace lark::larkdb::test {
namespace {

// Every line of the text, rendered with the width and tag mode given.
std::vector<std::string> Render(std::string_view text, std::string_view width, int tagMode, MemoTableState& table) {
  std::vector<std::string> lines;
  std::vector<char> buf(kTokenOutputSize);
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] != '\0' && lines.size() < 100) {
    TokenOutput out(buf.data());
    RenderTextLine(table, text, pos, width, tagMode, out);
    lines.emplace_back(out.Text());
  }
  return lines;
}

std::vector<std::string> Render(std::string_view text, std::string_view width = "", int tagMode = 1) {
  MemoTableState table;
  return Render(text, width, tagMode, table);
}

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

using Lines = std::vector<std::string>;

TEST(MemoText, LinesAndTheirBreaks) {
  struct Case {
    std::string text;
    const char* width;
    int tagMode;
    Lines lines;
  };
  const Case cases[] = {
      {"The quick brown fox jumps", "20", 1, {"The quick brown fox", "jumps"}},
      {"The quick brown fox!", "20", 1, {"The quick brown fox!"}},  // a line that fits is not wrapped
      {"abc<b>bold</b>", "5", 1, {"abc", "<b>bo", "ld", "</b>"}},
      {"   indented  \r\nnext", "", 1, {"indented  ", "next"}},
      {"a\n\nb", "", 1, {"a", "<p>", "b"}},
      {"a\n\nb", "", 0, {"a", "", "b"}},
      {"a\r\n\r\nb", "x", 1, {"a", "<p>", "b"}},
      // UTF-8: a letter is one character and 0x8D inside it is no break;
      // a lone 0x8D is.
      {"\xC3\x8Dsafj\xC3\xB6r\xC3\xB0ur", "5", 1, {"\xC3\x8Dsafj", "\xC3\xB6r\xC3\xB0ur"}},
      {"\xC3\x8Dsafj\xC3\xB6r\xC3\xB0ur", "", 1, {"\xC3\x8Dsafj\xC3\xB6r\xC3\xB0ur"}},
      {"ab\x8D" "cd", "", 1, {"ab", "cd"}},
      {"ab\x8D\r\ncd", "", 1, {"ab", "cd"}},
      // A cut on the blank right after the line's first letter.
      {"D a;b", "1", 1, {"D", "a", ";", "b"}},
      {"ab cd", "2", 1, {"ab", "cd"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.text, c.width, c.tagMode), c.lines) << c.text;
  const std::string text = std::string("one\0hidden", 10);
  EXPECT_EQ(Render(text), Lines{"one"}) << "the text ends at a NUL";
}

TEST(MemoText, Tables) {
  struct Case {
    std::string text;
    Lines lines;
  };
  const Case cases[] = {
      {"<$table+> border=1\n*Ccities\n*H\nL----------R-----\nParis      2150\n<$table->",
       {"<table  border=1><CAPTION>cities</CAPTION>",
        "<tr><th align=left>Paris      </th><th align=right>2150</th></tr>", "</table>"}},
      {"<$TABLE+>\n*S |\nL|C\na|b|c\n<$Table->",
       {"<table>", "<tr><td align=left>a</td><td>b</td><td align=center>c</td></tr>", "</table>"}},
      {"<$table+>\n*Dclass=x;;[;]\nR\nv\n<$table->",
       {"<table>", "<tr><td class=x align=right>[v]</td></tr>", "</table>"}},
      {"<$table+>\n*Cnone\n\nafter", {"<table><CAPTION>none</CAPTION></table>", "after"}},
      // Fixed widths count letters, not bytes.
      {"<$table+>\nL-R\n\xC3\x8D\xC3\x8D\xC3\x8Dx\n<$table->",
       {"<table>", "<tr><td align=left>\xC3\x8D\xC3\x8D</td><td align=right>\xC3\x8Dx</td></tr>", "</table>"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.text), c.lines) << c.text;

  // 33 markers open 32 columns.
  const Lines wide = Render("<$table+>\n" + std::string(33, 'L') + "\n" + std::string(40, 'x'));
  ASSERT_EQ(wide.size(), 2u);
  EXPECT_EQ(Count(wide[1], "<td"), 32u);

  // A table left open goes on in the next text of the page.
  MemoTableState table;
  EXPECT_EQ(Render("<$table+>\nL-R\n", "", 1, table), Lines{"<table>"});
  EXPECT_EQ(Render("abcd\n<$table->", "", 1, table),
            (Lines{"<tr><td align=left>ab</td><td align=right>cd</td></tr>", "</table>"}));
  EXPECT_FALSE(table.inTable);

  // A row too long for the output is cut at a cell boundary and closed.
  const std::string cellText(127, 'q');
  std::string row;
  for (int i = 0; i < 32; ++i) row += "cell|";
  const Lines longRow =
      Render("<$table+>\n*D " + cellText + ";" + cellText + ";" + cellText + "\n*S |\n" + std::string(32, 'C') + "\n" + row);
  ASSERT_EQ(longRow.size(), 2u);
  EXPECT_LE(longRow[1].size(), kTokenOutputSize - 1);
  EXPECT_EQ(longRow[1].substr(longRow[1].size() - 10), "</td></tr>");
  EXPECT_LT(Count(longRow[1], "<td"), 32u);
  EXPECT_GT(Count(longRow[1], "<td"), 5u);
}

class MemoTokens : public LarkdbTest {
 protected:
  void Open(PageType& page, RequestType& r) { ASSERT_EQ(OpenView(&sd_, page, r), kViewOpened); }

  // Every line of the open text through the tokens.
  std::vector<std::string> Printed(PageType& page, const char* width) {
    std::vector<std::string> lines;
    while (Exec(page, kTokMoreMemo, "") == "Y" && lines.size() < 100) lines.push_back(Exec(page, kTokMemoLine, width));
    return lines;
  }
};

TEST_F(MemoTokens, MemoAndFormText) {
  Post(7, "$LARKDB.query.list.CITIES", "T=%3C%24VIEW%3E+a%0D%0A%0D%0Ab");
  RequestType& r = Parse("$LARKDB.query.list.CITIES");
  PageType page(&r, 7);
  Open(page, r);
  Exec(page, kTokFindEq, "Macro~20~3c$VIEW~3e~20Town");
  Exec(page, kTokBegMemoText, "NOTES");
  EXPECT_EQ(Printed(page, "72"), (std::vector<std::string>{"Notes with &lt;$VIEW> in them."}));
  EXPECT_EQ(Exec(page, kTokMoreMemo, ""), "");
  Exec(page, kTokFindEq, "Berlin");
  Exec(page, kTokBegMemoText, "NOTES NOTAG");
  EXPECT_EQ(page.tagMode, 0);
  EXPECT_EQ(Printed(page, "5"), (std::vector<std::string>{"The", "capit", "al."}));
  Exec(page, kTokBegMemoText, "NOSUCH");
  EXPECT_EQ(Exec(page, kTokMoreMemo, ""), "");

  Exec(page, kTokBegFormText, "T");
  EXPECT_EQ(Printed(page, ""), (std::vector<std::string>{"&lt;$VIEW> a", "", "b"})) << "form text: no <p>, escaped";
  Exec(page, kTokEndMemoText, "");
  EXPECT_EQ(Exec(page, kTokMoreMemo, ""), "");
  plugin::FreePost(7);

  RequestType& m = Parse("$LARKDB.query.list.MACROS");
  PageType macros(&m, -1);
  Open(macros, m);
  Exec(macros, kTokFindEq, "Macro~20~3c$VIEW~3e~20Town");
  Exec(macros, kTokBegMemoText, "NOTES");
  EXPECT_EQ(Exec(macros, kTokMemoLine, ""), "Notes with <$VIEW> in them.") << "memo text follows VALLOWMACROS";
}

}  // namespace
}  // namespace lark::larkdb::test
