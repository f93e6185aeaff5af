// The language, table by table: tags and names, values and their re-scan,
// variables, the $switch family, strip mode and line ends, and unresolved
// tags.
#include <gtest/gtest.h>

#include <string>

#include "page_fixture.h"

namespace lark::weaver::test {
namespace {

// Adds nothing to PageTest; the name only groups these tests.
class LanguageTest : public PageTest {};

TEST_F(LanguageTest, TagsNamesAndValues) {
  // A name ends at ">" or a blank, so "<$hellox>" stays text. The value of $tag, "<$hello>", is
  // scanned again into "Hello", but "&lt;$hello>" is not. $br's arguments count nested brackets:
  // "<$br a<b>c>" receives "a<b>c".
  Check({
      {"plain text", "plain text\n", "plain text\n"},
      {"a caller token", "<$hello>\n", "Hello\n"},
      {"names without case", "<$HeLLo>\n", "Hello\n"},
      {"a blank after the name", "<$hello >\n", "Hello\n"},
      {"other letters after the name", "<$hellox>\n", "<$hellox>\n"},
      {"arguments", "<$echo a  b>\n", "a  b\n"},
      {"arguments expanded first", "<$echo <$hello>!>\n", "Hello!\n"},
      {"a value is scanned again", "<$tag>\n", "Hello\n"},
      {"an escaped value is not", "<$escaped>\n", "&lt;$hello>\n"},
      {"nested tags count their brackets", "<$br a<b>c>\n", "[a<b>c]\n"},
      {"a tag without its > runs to the line end", "<$echo abc\n", "abc\n"},
      {"a cut-off tag at the end of the file", "<$hel", "<$hel"},
      {"the extra value reaches the callback", "<$ctx>\n", "the extra value\n"},
      {"a value inside a value", "<$br <$br x>>\n", "[[x]]\n"},
      // Each pass inserts "<$s>x" after the tag and scans it; the line fills
      // up to its limit, the last value is cut to its "<", and the run ends.
      {"a self-inserting value ends at the line limit", "<$define $s <$s>x><$s>\n", "<"},
  });
}

// $br receives the value of $tag unscanned; the line scans $br's result "[<$hello>]" afterwards.
TEST_F(LanguageTest, ValuesInsertedIntoArgumentsAreNotScannedThere) {
  EXPECT_EQ(Page("<$br <$tag>>\n"), "[Hello]\n");
  // $br saw the value of $tag as it came, "<$hello>"; only the line scanned it.
  ASSERT_EQ(argsSeen_.size(), 3u);
  // The three calls come in this order: $tag, then $br with "<$hello>", then $hello from the
  // rescanned line.
  EXPECT_EQ(argsSeen_[1], "<$hello>");
}

// A condition is false on an empty value and on an unresolved name. A tab does not end a command
// name, so "<$if\t$hello>" stays text. At page level $else and $end do nothing, while inside a
// block each $else flips the branch again.
TEST_F(LanguageTest, Conditions) {
  Check({
      {"$if with a value", "<$if $hello>yes<$else>no<$end>\n", "yes\n"},
      {"$if with an empty value", "<$if $empty>yes<$else>no<$end>\n", "no\n"},
      {"$if on nothing", "<$if $nothing>yes<$else>no<$end>\n", "no\n"},
      {"$ifnot with an empty value", "<$ifnot $empty>yes<$end>\n", "yes\n"},
      {"$ifnot on nothing", "<$ifnot $nothing>yes<$end>\n", "yes\n"},
      {"$ifnot with a value", "<$ifnot $hello>yes<$else>no<$end>\n", "no\n"},
      {"the TOKEN's arguments", "<$if $echo a>yes<$end>|<$if $echo>no<$end>\n", "yes|\n"},
      {"command names without case", "<$IF $hello>yes<$END>\n", "yes\n"},
      {"a tab is no blank", "<$if\t$hello>yes<$end>\n", "<$if\t$hello>yes\n"},
      {"nested", "<$if $hello><$if $empty>a<$else>b<$end><$end>\n", "b\n"},
      {"$else needs the enclosing block", "<$if $empty><$if $hello>a<$else>b<$end><$end>x\n", "x\n"},
      {"$else toggles", "<$if $hello>a<$else>b<$else>c<$end>\n", "ac\n"},
      {"$else and $end at page level", "a<$else>b<$end>c\n", "abc\n"},
      {"a variable as TOKEN", "<$define $v 1><$if $v>yes<$end><$defineblank $v><$if $v>no<$end>\n", "yes\n"},
  });
}

// "=" only counts when it follows the name directly. $increment works on 32-bit values and wraps:
// 2147483647 + 1 gives -2147483648. Text counts as 0, and an undefined name stays undefined. Names
// are cut to 29 characters: both long names share "$abcdefghijklmnopqrstuvwxyz01". The argument
// text "$v " plus 2096 "L" fills the 2099 limit.
TEST_F(LanguageTest, Variables) {
  Check({
      {"$define without a value stores 1", "<$define $a>[<$a>]\n", "[1]\n"},
      {"$defineblank", "<$defineblank $a>[<$a>]\n", "[]\n"},
      {"$undefine empties", "<$define $a 5><$undefine $a>[<$a>]\n", "[]\n"},
      {"name=value", "<$define $a=5>[<$a>]\n", "[5]\n"},
      {"blank then =", "<$define $a = 5>[<$a>]\n", "[= 5]\n"},
      {"more blanks", "<$define $a   5 6 >[<$a>]\n", "[5 6 ]\n"},
      {"redefining replaces", "<$define $a 1><$define $A 2>[<$a>]\n", "[2]\n"},
      {"$increment", "<$define $n 7><$increment $n 5><$n>\n", "12\n"},
      {"$increment without amount", "<$define $n 7><$increment $n><$n>\n", "7\n"},
      {"$increment negative", "<$define $n 7><$increment $n -9><$n>\n", "-2\n"},
      {"$increment wraps", "<$define $n 2147483647><$increment $n 1><$n>\n", "-2147483648\n"},
      {"$increment of text", "<$define $n abc><$increment $n 2><$n>\n", "2\n"},
      {"$increment of nothing", "<$increment $m 5>[<$m>]\n", "[<$m>]\n"},
      {"a token hides a variable", "<$define $hello mine><$hello>\n", "Hello\n"},
      {"a command hides a variable", "<$define $end x>[<$end>]\n", "[]\n"},
      {"names are cut to 29",
       "<$define $abcdefghijklmnopqrstuvwxyz0123 v><$abcdefghijklmnopqrstuvwxyz0199>\n", "v\n"},
      {"the argument text, name included, is cut to 2099", "<$define $v <$long>><$v>\n",
       std::string(2096, 'L') + "\n"},
      {"a command in arguments stays text", "<$define $v <$end>><$if $hello><$v>x<$end>y\n", "xy\n"},
      {"$rem is never expanded", "<$rem <$count> <$end>>x\n", "x\n"},
  });
  // Check resets calls_ for each case, so 0 proves the <$count> inside $rem was never called.
  EXPECT_EQ(calls_, 0) << "the last case called nothing";
}

// Each row switches on $echo's value and says whether the single case tag matches. Number-like
// values compare as numbers ("10" and "10.0"). case* takes the wildcards "*" and "?". Comparisons
// ignore letter case except in caseexact.
TEST_F(LanguageTest, Switch) {
  struct SwitchCase {
    const char* sw;
    const char* tag;
    bool match;
  } cases[] = {
      {"10", "<$case 10.0>", true}, {"10", "<$case* 1*>", true},        {"10", "<$case* 10>", false},
      {"B", "<$casegt b>", false},  {"abc", "<$caseexact ABC>", false}, {"abc", "<$case ABC>", true},
      {" -5", "<$case -5>", true},  {"1e3", "<$case 1000>", true},      {"1e-3", "<$case 0.001>", false},
      {"", "<$case>", true},        {"9", "<$caselt 10>", true},        {"b", "<$casele B>", true},
      {"B", "<$casege b>", true},   {"abc", "<$case* A?C>", true},      {"abc", "<$caseexact abc>", true},
  };
  for (const SwitchCase& c : cases) {
    // M marks the matching section and E the $else branch.
    std::string page = "<$switch $echo " + std::string(c.sw) + ">" + c.tag + "M<$else>E<$end>\n";
    std::string expect = c.match ? "M\n" : "E\n";
    EXPECT_EQ(Page(page), expect) << "'" << c.sw << "' " << c.tag;
  }
  // Only matching sections run, and more than one may match. Text before the first case is
  // skipped. The switch value is cut to 254 characters, so 300 "v" matches a case of 254 "v".
  Check({
      {"several sections, no falling through",
       "<$switch $ten><$case 10>a<$case* 1*>b<$case 11>c<$else>d<$end>\n", "ab\n"},
      {"$else after a match", "<$switch $ten><$case 11>a<$else>b<$end>\n", "b\n"},
      {"text before the first case is skipped", "<$switch $ten>skipped<$case 10>a<$end>\n", "a\n"},
      {"in an inactive block", "<$if $empty><$switch $ten><$case 10>a<$else>b<$end><$end>x\n", "x\n"},
      {"a case outside a switch does nothing", "<$if $hello><$case x>a<$end>\n", "a\n"},
      {"a switch on nothing", "<$switch $nothing><$case>empty<$end>\n", "empty\n"},
      {"case values are expanded", "<$switch $ten><$case <$ten>>a<$end>\n", "a\n"},
      {"nested blocks in a section", "<$switch $ten><$case 10><$if $hello>a<$end><$case 9>b<$end>\n", "a\n"},
      {"the switch value is cut to 254",
       "<$switch $echo " + std::string(300, 'v') + "><$case " + std::string(254, 'v') + ">a<$end>\n", "a\n"},
  });
}

// In strip mode a leading tab becomes a blank and a line of blanks is dropped. Runs of empty lines
// shrink to one, and lines holding only commands or inactive text vanish without adding empty
// lines. $stripoff acts even inside an inactive block.
TEST_F(LanguageTest, StripModeAndLineEnds) {
  Check({
      {"leading blanks before text", "   indented\n", "   indented\n"},
      {"a leading tab becomes a blank", "\tindented\n", " indented\n"},
      {"a tab after text stays", "a\tb\n", "a\tb\n"},
      {"a line of blanks", "   \n", ""},
      {"strip off keeps blanks", "<$stripoff>   \n\t\n", "   \n\t\n"},
      {"strip on again", "<$stripoff>  \n<$stripon>  \nx\n", "  \nx\n"},
      {"empty lines collapse", "a\n\n\n\nb\n", "a\n\nb\n"},
      {"an empty first line", "\n\nb\n", "\nb\n"},
      {"command-only lines vanish", "<$define $a 1>\n<$define $b 2>\nx\n", "x\n"},
      {"commands leave the empty-line state", "a\n\n<$rem>\n\nb\n", "a\n\nb\n"},
      {"inactive text is nothing", "a\n\n<$if $empty>\n\n<$end>\n\nb\n", "a\n\nb\n"},
      {"blanks before a value", "  <$hello>\n", "  Hello\n"},
      {"blanks before an empty value", "  <$empty>x\n", "  x\n"},
      {"an empty value is not visible", "  <$empty>\n", ""},
      {"with strip off it is", "<$stripoff><$empty>\n", "\n"},
      {"CR LF in", "a\r\nb\r\n", "a\nb\n"},
      {"no final line end", "a\nb", "a\nb"},
      {"stripping acts in inactive blocks too", "<$if $empty><$stripoff><$end>  \n", "  \n"},
  });
}

// NoTemplate is 0 when an unresolved tag was written out as text and 1 otherwise. Unknown names in
// inactive blocks, in conditions or in $switch leave it at 1.
TEST_F(LanguageTest, UnresolvedTagsAreTextAndAskForTheServersPass) {
  struct NtCase {
    const char* page;
    const char* out;
    int32_t noTemplate;
  } cases[] = {
      {"<$nosuch>\n", "<$nosuch>\n", 0},
      {"<$RUN a<$hello>b>\n", "<$RUN aHellob>\n", 0},
      {"<$if $empty><$nosuch><$end>x\n", "x\n", 1},
      {"<$if $nosuch>a<$end>x\n", "x\n", 1},
      {"<$switch $nosuch><$end>x\n", "x\n", 1},
      {"<$defineblank $a><$a>x\n", "x\n", 1},
      {"<$nolib.func>\n", "<$nolib.func>\n", 0},
      {"<$p x>\n<$procedure $p>b<$end>\n", "<$p x>\n", 0},
      {"<$echo <$nosuch>>\n", "<$nosuch>\n", 0},
  };
  for (const NtCase& c : cases) {
    // A start value of 7 shows that every run sets the flag itself.
    sd_.NoTemplate = 7;
    EXPECT_EQ(Page(c.page), c.out) << c.page;
    EXPECT_EQ(sd_.NoTemplate, c.noTemplate) << c.page;
  }
}

}  // namespace
}  // namespace lark::weaver::test
