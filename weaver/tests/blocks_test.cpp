// Loops and procedures: going back only while active, counters that start
// afresh, calls within one file and across files, arguments bound and
// emptied.
#include <gtest/gtest.h>

#include <string>

#include "page_fixture.h"

namespace lark::weaver::test {
namespace {

class BlocksTest : public PageTest {};

TEST_F(BlocksTest, Loops) {
  Check({
      {"$for over three words, one per line", "<$for $i a b c>\n<$i>\n<$end>\n[<$i>]\n", "a\nb\nc\n[]\n"},
      {"$for with no words leaves the variable", "<$define $i keep><$for $i>x<$end><$i>\n", "keep\n"},
      {"$for words are expanded", "<$for $i <$hello> <$ten>>(<$i>)<$end>\n", "(Hello)(10)\n"},
      {"nested $for", "<$for $i a b><$for $j 1 2><$i><$j> <$end><$end>\n", "a1 a2 b1 b2 \n"},
      {"$repeat", "<$repeat 3>x<$end>\n", "xxx\n"},
      {"$repeat 0", "<$repeat 0>x<$end>y\n", "y\n"},
      {"$repeat -3", "<$repeat -3>x<$end>y\n", "y\n"},
      {"$repeat of text", "<$repeat abc>x<$end>y\n", "y\n"},
      {"an inactive $repeat leaves a later one alone",
       "<$if $empty><$repeat 2>x<$end><$end><$repeat 2>y<$end>\n", "yy\n"},
      {"text before the loop is written once", "A<$repeat 2>b<$end>C\n", "AbbC\n"},
      {"1000 passes", "<$define $n 0><$repeat 1000><$increment $n 1><$end><$n>\n", "1000\n"},
      // The last pass of a one-line $while shows nothing, and going back
      // cleared what was visible: the line end is not written.
      {"$while until the value is empty",
       "<$define $n 0><$define $go 1><$while $go><$increment $n 1><$n><$switch $n><$case 3><$undefine "
       "$go><$end>"
       "<$end>\n",
       "123"},
      {"$while over lines", "<$define $go 1>\n<$while $go>\nline\n<$undefine $go>\n<$end>\ndone\n",
       "line\ndone\n"},
      {"a loop body spanning lines repeats them", "<$repeat 2>\nA\nB\n<$end>\n", "A\nB\nA\nB\n"},
      {"a loop made inactive by $else does not go back", "<$repeat 2>a<$else>b<$end>\n", "a\n"},
      {"values inserted before a loop stay put", "<$hello><$repeat 2>-<$end>\n", "Hello--\n"},
  });
}

TEST_F(BlocksTest, AWhileStopsWhenTheConnectionIsAborted) {
  abortAfter_ = 5;
  EXPECT_EQ(Page("<$while $abort>x<$end>\nnever read\n"), "xxxxx\n");
  EXPECT_EQ(result_, 1);
  EXPECT_EQ(calls_, 5);
}

TEST_F(BlocksTest, ProcedureCallsBindTheirArguments) {
  Check({
      {"a body on its own lines",
       "<$procedure $greet>\nHello <$greet.0> and <$greet.1>\n<$end>\n<$greet World \"big moon\">\n",
       "\nHello World and big moon\n"},
      {"arguments are emptied after the call", "<$procedure $p><$end><$p a b><$p.0>|<$p.1>\n", "|\n"},
      {"quotes toggle and are dropped", "<$procedure $p>(<$p.0>)(<$p.1>)<$end><$p a\"b c\"d  \"\" e>\n",
       "(ab cd)(e)\n"},
      {"arguments are expanded", "<$procedure $p>(<$p.0>)<$end><$p <$hello>>\n", "(Hello)\n"},
      {"called twice", "<$procedure $p>[<$p.0>]<$end><$p 1>-<$p 2>\n", "[1]-[2]\n"},
      {"recursion",
       "<$define $d 3><$procedure $r><$d><$increment $d -1><$switch $d><$casegt 0><$r><$end><$end><$r>\n",
       "321\n"},
      {"redefining a procedure makes it a variable", "<$procedure $p>x<$end><$define $p 1><$p>\n", "1\n"},
      {"a call in an inactive block", "<$procedure $p>x<$end><$if $empty><$p><$end>y\n", "y\n"},
      {"a procedure as the TOKEN of $if is called", "<$procedure $p>x<$end><$if $p>y<$end>z\n", "xyz\n"},
  });
}

TEST_F(BlocksTest, ProceduresFromAnotherFile) {
  File("lib.htm", "<$procedure $p>[<$p.0>]<$end>\n<$procedure $q>\n(<$q.0>)\n<$end>\n");
  // $q's body starts with the rest of its $procedure line: a line that is
  // its line end alone, written as one empty line.
  EXPECT_EQ(Page("<$f lib.htm><$p one>|<$p two>\n<$q three>\nend\n"), "[one]|[two]\n\n(three)\nend\n");
}

TEST_F(BlocksTest, ACallWhoseFileCannotBeOpenedIsDropped) {
  // $increment turns the procedure's file name into "1"; the body position
  // stays, but no file "1" can be opened among the page's folders.
  EXPECT_EQ(Page("<$procedure $p>x<$end><$increment $p 1><$p>y\n"), "y\n");
}

TEST_F(BlocksTest, TwentyBlocksAtMostThe21stIsIgnored) {
  std::string page;
  for (int i = 0; i < 20; ++i) page += "<$if $hello>";
  page += "<$if $empty>x<$end>y";  // ignored: x shows, its $end closes the 20th
  for (int i = 0; i < 19; ++i) page += "<$end>";
  page += "z\n";
  EXPECT_EQ(Page(page), "xyz\n");

  std::string loops = "<$defineblank $i>";
  for (int i = 0; i < 20; ++i) loops += "<$repeat 1>";
  loops += "<$for $i a b><$i><$end>";  // ignored: no loop, the $end closes the 20th
  for (int i = 0; i < 19; ++i) loops += "<$end>";
  EXPECT_EQ(Page(loops + "\n"), "") << "$i is never set";
}

TEST_F(BlocksTest, RecursionStopsAtTheBlockLimit) {
  EXPECT_EQ(Page("<$define $n 0><$procedure $r><$increment $n 1><$r><$end><$r><$n>\n"), "20\n");
}

}  // namespace
}  // namespace lark::weaver::test
