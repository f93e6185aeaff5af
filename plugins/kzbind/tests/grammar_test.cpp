// The request grammar, library words, template names and the names of
// return pages.
#include <gtest/gtest.h>

#include <climits>

#include "kzbind/library_words.h"
#include "kzbind/return_page.h"
#include "kzbind/template_name.h"
#include "kzbind/url_command.h"

namespace kzbind_test {
namespace {

using namespace lark::kzbind;

// The message board's commands.
constexpr CommandEntry kForums[] = {
    {1, "read", 2, 3},   {2, "list", 1, 4},   {3, "conf", 0, 2, true}, {4, "post", 0, 4},
    {5, "delete", 0, 4}, {6, "memory", 0, 0}, {7, "multipost", 0, 1},
};
// A table whose first entry is a prefix of the second.
constexpr CommandEntry kTest[] = {{1, "files", 1, 4}, {2, "dir", 0, 2, true}, {3, "dirx", 0, 1}};

// The entries are code, name, fewest params, most params and an optional flag that upper-cases the
// first param. "x$FORUMS.readme.GENERAL.-1" finds the marker at 1, skips "$FORUMS", matches "read"
// by prefix and reads two params. "/forums.read" lacks the "$" and is not found. "conf"
// upper-cases "gen*". "memory" takes no params yet still has its command.
TEST(UrlGrammar, ForumsPaths) {
  struct Case {
    const char* url;
    int command;
    std::vector<std::string> params;
  } cases[] = {
      {"$forums.READ.GENERAL.0", 1, {"GENERAL", "0"}},
      {"x$FORUMS.readme.GENERAL.-1", 1, {"GENERAL", "-1"}},
      {"/$FORUMS.read.GENERAL.5.tpl.more", 1, {"GENERAL", "5", "tpl"}},
      {"$FORUMS.read.GENERAL", 0, {"GENERAL"}},
      {"$FORUMS.bogus.GENERAL.1", 0, {}},
      {"$FORUMS", 0, {}},
      {"$FORUMS.", 0, {}},
      {"/forums.read.GENERAL.1", 0, {}},
      {"$FORUMS.read..5", 0, {}},
      {"$FORUMS.conf.gen*", 3, {"GEN*"}},
      {"$FORUMS.memory.extra", 6, {}},
      // An 18-character area keeps 15; its tail is dropped, not read as
      // the number.
      {"$FORUMS.read.ABCDEFGHIJKLMNOPQR.7", 1, {"ABCDEFGHIJKLMNO", "7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    UrlCommand u = ParseUrlCommand(c.url, "$FORUMS", kForums);
    EXPECT_EQ(u.command, c.command);
    // When no command and no params are expected, only the command is checked.
    if (c.command == 0 && c.params.empty()) continue;
    ASSERT_EQ(u.paramCount, static_cast<int>(c.params.size()));
    for (int i = 0; i < u.paramCount; ++i) EXPECT_EQ(u.Param(i), c.params[static_cast<std::size_t>(i)]);
  }
  UrlCommand u = ParseUrlCommand("x$FORUMS.readme.GENERAL.-1", "$FORUMS", kForums);
  EXPECT_EQ(u.prefix, "x");
  EXPECT_EQ(u.Number(1), -1);
  EXPECT_EQ(ParseUrlCommand("$forums.READ.GENERAL.0", "$FORUMS", kForums).Number(1), 0);
  // Index 5 is past the two params, so it reads as 0.
  EXPECT_EQ(u.Number(5), 0);
}

TEST(UrlGrammar, TheFirstEntryInTableOrderWhoseNameIsAPrefixWins) {
  // "files" starts "filesall" and takes "GAMES" as its one param.
  EXPECT_EQ(ParseUrlCommand("$FILELIB.filesall.GAMES", "$FILELIB", kTest).command, 1);
  // "dir" matches "DIRECTORY" without regard to case.
  EXPECT_EQ(ParseUrlCommand("$filelib.DIRECTORY", "$FILELIB", kTest).command, 2);
  // "dir" stands before "dirx", so "dirx" always resolves to entry 2.
  EXPECT_EQ(ParseUrlCommand("$FILELIB.dirx", "$FILELIB", kTest).command, 2);
  // "files" with no param lacks the one it needs.
  EXPECT_EQ(ParseUrlCommand("$FILELIB.files", "$FILELIB", kTest).command, 0);
  EXPECT_EQ(ParseUrlCommand("$FILELIB.di", "$FILELIB", kTest).command, 0);
  // A command field over 40 characters is still read by its start.
  EXPECT_EQ(ParseUrlCommand("$FILELIB.dir" + std::string(50, 'x') + ".ga*", "$FILELIB", kTest).Param(0), "GA*");
}

// Only an optional "-" and decimal digits count. "+5" and "12abc" give 0, "007" gives 7, and
// values beyond 32 bits clamp to the nearest limit.
TEST(UrlGrammar, NumbersAreDecimalOrZero) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"0", 0},       {"-1", -1},  {"42", 42},          {"abc", 0},        {"12abc", 0},
               {"-", 0},       {"", 0},     {"+5", 0},           {"007", 7},        {"99999999999", INT32_MAX},
               {"-99999999999", INT32_MIN}, {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParamNumber(c.text), c.value);
  }
}

// Per these cases, words split at blanks and are upper-cased. A run of more than eight characters
// is cut into pieces of eight, and trailing blanks leave one empty last word. Words are numbered
// from 1, and current is the start word.
TEST(LibraryWordsTest, WordsOfUpToEightNonBlanksUpperCased) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  } cases[] = {
      {"games* util*", {"GAMES*", "UTIL*"}},
      {"abcdefghijklmnopqrst", {"ABCDEFGH", "IJKLMNOP", "QRST"}},
      {"  docs  ", {"DOCS", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LibraryWords w;
    ParseLibraries(w, c.text, 0);
    ASSERT_EQ(w.count, static_cast<int>(c.words.size()));
    for (int i = 1; i <= w.count; ++i) EXPECT_EQ(w.Word(i), c.words[static_cast<std::size_t>(i - 1)]);
    EXPECT_EQ(w.current, 1);
  }
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "w" + std::to_string(i) + " ";
  LibraryWords w;
  ParseLibraries(w, forty, 3);
  // Forty words given, only the first 32 kept, with current at the start word 3.
  EXPECT_EQ(w.count, 32);
  EXPECT_EQ(w.Word(32), "W31");
  EXPECT_EQ(w.current, 3);
  // Words already held are kept.
  ParseLibraries(w, "other", 1);
  // A list that already holds words is not replaced: "other" does not become word 1.
  EXPECT_EQ(w.Word(1), "W0");
  // A start word past the last leaves none current.
  LibraryWords few;
  ParseLibraries(few, "a b", 9);
  // A start past the two words sets current to one past the last, which reads as an empty word.
  EXPECT_EQ(few.current, 3);
  EXPECT_EQ(few.Word(few.current), "");
  LibraryWords none;
  ParseLibraries(none, "", 1);
  EXPECT_EQ(none.count, 0);
}

TEST(LibraryWordsTest, Wildcards) {
  EXPECT_TRUE(HasWildcard("GAMES*"));
  EXPECT_TRUE(HasWildcard("G?MES"));
  EXPECT_FALSE(HasWildcard("GAMES"));
}

// "sub\read" loses its folder. "a.b.htm" gives "a" as a board name, cut at the first dot. As a
// library name it keeps "a.b", which is not plain and falls back. Non-ASCII, quotes, "*" and names
// left empty all take the fallback.
TEST(TemplateNames, PlainNamesOrTheDefault) {
  struct Case {
    const char* requested;
    const char* board;
    const char* library;
  } cases[] = {
      {"sub\\read", "read", "read"},
      {"a\"b", "LIST", "files"},
      {"x*y", "LIST", "files"},
      {"", "LIST", "files"},
      {"x.htm", "x", "x"},
      {"a/b\\c.htm", "c", "c"},
      {".htm", "LIST", "files"},
      {"a.b.htm", "a", "files"},
      {"my-page_2", "my-page_2", "my-page_2"},
      {"caf\xc3\xa9", "LIST", "files"},
      {"dir\\", "LIST", "files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    EXPECT_EQ(BoardTemplateName(c.requested, "LIST"), c.board);
    EXPECT_EQ(LibraryTemplateName(c.requested, "files"), c.library);
  }
  // 58 characters still form a plain library name; 59 fall back.
  EXPECT_EQ(LibraryTemplateName(std::string(58, 'n'), "files"), std::string(58, 'n'));
  EXPECT_EQ(LibraryTemplateName(std::string(59, 'n'), "files"), "files");
}

// A return field names a plain page after any folder part: letters,
// digits, "_" and "-", one dot, ".htm" or ".html" in any case.
TEST(ReturnPageNames, PlainHtmlNamesAfterAnyFolderPart) {
  // Folder parts end at "/" or "\", so "C:\T\t.Html" keeps "t.Html". A colon elsewhere, as in
  // "x:y.htm", is rejected. So are a second dot, other extensions, blanks, "%" and an empty name.
  const std::pair<const char*, const char*> cases[] = {
      {"thanks.htm", "thanks.htm"}, {"x\\thanks.htm", "thanks.htm"}, {"a/b\\my-page_2.HTML", "my-page_2.HTML"},
      {"C:\\T\\t.Html", "t.Html"}, {"thanks", ""},                {"thanks.txt", ""},
      {"a.b.htm", ""},               {"..", ""},                      {".htm", ""},
      {"a.", ""},                    {"x:y.htm", ""},                 {"a\"b.htm", ""},
      {"a b.htm", ""},               {"", ""},                        {"dir/", ""},
      {"%2e.htm", ""},
  };
  for (const auto& [field, name] : cases) EXPECT_EQ(ReturnPageName(field), name) << field;
}

}  // namespace
}  // namespace kzbind_test
