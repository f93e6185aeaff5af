// The board's pure pieces: colour codes, reply subjects, the exact link
// texts, the command table over the shared grammar, the token table, and
// the post's width, single-line fields and address list.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>
#include <string>

#include "forums/commands.h"
#include "forums/line_text.h"
#include "forums/links.h"
#include "forums/posting.h"
#include "forums/tokens.h"

namespace lark::forums {
namespace {

// A backslash followed by one of the colour codes, in any case, is removed. A backslash and a
// percent sign take the next character with them, as in "\%Xgone" giving "gone". A backslash
// without two characters after it is kept.
TEST(ForumsLineText, StripRemovesPercentPairsAndTheColourCodesOnly) {
  const struct {
    const char* line;
    const char* stripped;
  } cases[] = {
      {"\\RDred", "red"},
      {"in \\rdsmall letters", "in small letters"},  // without case
      {"\\%Xgone", "gone"},
      {"\\%%", ""},
      {"\\QQkept", "\\QQkept"},  // not a colour code
      {"a\\FDb\\sbc\\BKd", "abcd"},
      {"ends with \\R", "ends with \\R"},  // too short to be a code
      {"ends with \\%", "ends with \\%"},
      {"\\\\RD", "\\"},  // the second backslash starts the code
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StripColourCodes(c.line), c.stripped) << c.line;
  // Each code is checked in mid-text, and the count pins the list at 21.
  int codes = 0;
  for (const char* code : {"BK", "BL", "GR", "CY", "RD", "MG", "BR", "GY", "DG", "LB", "LG",
                           "LC", "LR", "LM", "YE", "WH", "IV", "NO", "BI", "SB", "FD"}) {
    EXPECT_EQ(StripColourCodes(std::string("x\\") + code + "y"), "xy") << code;
    ++codes;
  }
  EXPECT_EQ(codes, 21);
}

// Judging by these cases, a subject holding "Re: " in any case anywhere, even after "Fwd: ", is
// kept as it is. "Re:x" lacks the blank, so it gets a prefix.
TEST(ForumsLineText, ReplySubjectAddsOneRe) {
  EXPECT_EQ(ReplySubject("Welcome"), "Re: Welcome");
  EXPECT_EQ(ReplySubject("Re: Welcome"), "Re: Welcome");
  EXPECT_EQ(ReplySubject("re: Garden club"), "re: Garden club");
  EXPECT_EQ(ReplySubject("Fwd: RE: x"), "Fwd: RE: x");
  EXPECT_EQ(ReplySubject("Re:x"), "Re: Re:x");  // "Re: " needs its blank
  EXPECT_EQ(ReplySubject(""), "Re: ");
}

// The tail after the number is dropped when the flag is false or the tail is empty. Names are
// HTML-escaped: a quote becomes &quot;, < becomes &lt; and & becomes &amp;.
TEST(ForumsLinks, ExactTextsWithEscapedNames) {
  EXPECT_EQ(MessageLink("GENERAL", 4, "dump", true), "<A HREF=\"/$FORUMS.Read.GENERAL.4.dump\">");
  EXPECT_EQ(MessageLink("GENERAL", 4, "dump", false), "<A HREF=\"/$FORUMS.Read.GENERAL.4\">");
  EXPECT_EQ(MessageLink("GENERAL", 4, "", true), "<A HREF=\"/$FORUMS.Read.GENERAL.4\">");
  // A zero count and an empty tail are left out, so (7, 0, "") ends at the start number.
  EXPECT_EQ(ListLink("LOCAL", 0, 10, "LIST"), "<A HREF=\"/$FORUMS.List.LOCAL.0.10.LIST\">");
  EXPECT_EQ(ListLink("LOCAL", 7, 0, ""), "<A HREF=\"/$FORUMS.List.LOCAL.7\">");
  EXPECT_EQ(MessageLink("A\"<B", 1, "t&", true), "<A HREF=\"/$FORUMS.Read.A&quot;&lt;B.1.t&amp;\">");
}

// Commands match without case, a negative number text such as "-1" still counts as a parameter,
// and a different marker gives 0.
TEST(ForumsCommands, TableOrderAndParameterCounts) {
  const struct {
    const char* url;
    int command;
    int params;
  } cases[] = {
      {"/$FORUMS.read.GENERAL.0", kCmdRead, 2},
      {"/$FORUMS.read.GENERAL", 0, 0},  // read needs area and number
      {"/$FORUMS.Read.GENERAL.-1.dump", kCmdRead, 3},
      {"/$FORUMS.list.GENERAL", kCmdList, 1},
      {"/$FORUMS.List.GENERAL.0.10.LIST", kCmdList, 4},
      {"/$FORUMS.conf", kCmdConf, 0},
      {"/$FORUMS.post.SUGGEST.post.2", kCmdPost, 3},
      {"/$FORUMS.delete.GENERAL.3", kCmdDelete, 2},
      {"/$FORUMS.memory", kCmdMemory, 0},
      {"/$FORUMS.multipost.x", kCmdMultiPost, 1},
      {"/$FORUMS.nosuch", 0, 0},
      {"/$FILELIB.read.GENERAL.0", 0, 0},
  };
  for (const auto& c : cases) {
    const kzbind::UrlCommand u = kzbind::ParseUrlCommand(c.url, kMarker, MsgCommandTable());
    EXPECT_EQ(u.command, c.command) << c.url;
    // The parameter count is only checked on a match.
    if (c.command != 0) {
      EXPECT_EQ(u.paramCount, c.params) << c.url;
    }
  }
  // conf upper-cases its pattern.
  EXPECT_EQ(kzbind::ParseUrlCommand("/$FORUMS.conf.gen*", kMarker, MsgCommandTable()).Param(0), "GEN*");
  // A command name maps to forums/<name>.htm.
  EXPECT_EQ(TemplatePath("read"), "forums/read.htm");
}

// Every name starts with '$', the 43 names and codes are each distinct, and the entry at
// kTokenCount closes the table with code 0 and an empty name.
TEST(ForumsTokens, FortyThreeNamedTokensAndAClosingEntry) {
  const TokenEntry* table = MsgTokenTable();
  std::set<std::string> names;
  std::set<int32_t> codes;
  for (int i = 0; i < kTokenCount; ++i) {
    EXPECT_EQ(table[i].Name[0], '$') << i;
    names.insert(table[i].Name);
    codes.insert(table[i].Code);
  }
  EXPECT_EQ(names.size(), 43u);
  EXPECT_EQ(codes.size(), 43u);
  EXPECT_EQ(table[kTokenCount].Code, 0);
  EXPECT_STREQ(table[kTokenCount].Name, "");
  for (const char* n : {"$TEXT", "$LINE", "$REPLIES", "$LIST", "$ISOWNER", "$NEWMSG", "$FILE", "$RESETTEXT"})
    EXPECT_EQ(names.count(n), 1u) << n;
}

TEST(ForumsPosting, WidthSingleLinesAndAddresses) {
  // Widths from 1 to 80 are kept. An empty text, 0, a negative number, anything over 80 or a
  // non-number gives 77. A leading blank is skipped and trailing letters are ignored, so " 60x"
  // gives 60.
  for (const auto& [wrap, width] : std::initializer_list<std::pair<const char*, int>>{
           {"", 77}, {"0", 77}, {"1", 1}, {"80", 80}, {"81", 77}, {"-5", 77}, {" 60x", 60}, {"abc", 77}})
    EXPECT_EQ(PostWidth(wrap), width) << wrap;
  // CR, LF and tab each become one blank, and the result is cut to the given length of 25.
  EXPECT_EQ(SingleLine("a\r\nb\tc", 25), "a  b c");
  EXPECT_EQ(SingleLine(std::string(30, 'x'), 25), std::string(25, 'x'));

  std::string list = "a@x.test, b@x.test,  c@x.test,d";
  std::vector<std::string> got;
  while (!list.empty()) got.push_back(NextAddress(list));
  EXPECT_EQ(got, (std::vector<std::string>{"a@x.test", "b@x.test", "c@x.test", "d"}));
  std::string empty;
  EXPECT_EQ(NextAddress(empty), "");
  std::string trailing = "a,  ";
  // Blanks after the last comma are consumed too, leaving the list empty.
  EXPECT_EQ(NextAddress(trailing), "a");
  EXPECT_EQ(trailing, "");
}

}  // namespace
}  // namespace lark::forums
