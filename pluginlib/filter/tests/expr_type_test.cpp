// The filter compiler: tokens, precedence, folding, the buffer byte for
// byte, parameters as single constants, and every partial parse an error.
#include "pluginlib/expr_type.h"

#include <gtest/gtest.h>

#include <map>

#include "describe.h"
#include "support/counting_alloc.h"

namespace lark::plugin::filter_test {
namespace {

// CODE string, A int32, BORN date, NAME string, S16 int16, U uint32, ACTIVE
// logical, PRICE float.
const FilterFieldTable& Fields() {
  // Field numbers follow this order from 1, e.g. F1 is CODE and F8 is PRICE. The type codes are
  // the same ones Describe prints for constants: 1 string, 6 int32, 2 date, 5 int16, 13 uint32, 4
  // logical, 7 float.
  static const FilterFieldTable table({{"CODE", 1},
                                 {"A", 6},
                                 {"BORN", 2},
                                 {"NAME", 1},
                                 {"S16", 5},
                                 {"U", 13},
                                 {"ACTIVE", 4},
                                 {"PRICE", 7}});
  return table;
}

// Records every name it is asked for, in order, so a test can check which parameters were resolved
// and how they were spelled.
class MapResolver : public ParamResolver {
 public:
  explicit MapResolver(std::map<std::string, std::string> v) : values_(std::move(v)) {}
  std::string Resolve(std::string_view name) override {
    asked.emplace_back(name);
    auto it = values_.find(std::string(name));
    // An unknown name resolves to "0", so "A = [X]" compiles to I32:0.
    return it == values_.end() ? "0" : it->second;
  }
  std::vector<std::string> asked;

 private:
  std::map<std::string, std::string> values_;
};

// Either step can fail: `!b` catches a MakeFilter failure after a successful Encode, for example a
// text whose buffer would be too big.
std::string Compile(std::string_view text, ParamResolver* params = nullptr) {
  ExprType e(Fields());
  if (!e.Encode(text, params)) return "<error: " + e.ErrorText() + ">";
  FilterBuffer b = e.MakeFilter();
  if (!b) return "<error: " + e.ErrorText() + ">";
  return Describe(b.bytes());
}

// Traced layout: a 10-byte header, then a 12-byte binary node, a 12-byte field node and a 14-byte
// constant node, so literals start at 10+12+12+14 = 48. "CODE\0AB\0" adds 8 bytes for a total of
// 56. The operand offsets 12 and 24 are relative to the node area, and the string sits 5 bytes
// into the literals.
TEST(ExprType, TheBufferByteForByte) {
  ExprType e(Fields());
  ASSERT_TRUE(e.Encode("CODE = 'AB'"));
  FilterBuffer b = e.MakeFilter();
  const std::vector<std::uint8_t> want = {
      2, 0, 56, 0, 3, 0, 10, 0, 48, 0,                                // header
      2, 0, 0, 0, 3, 0, 0, 0, 12, 0, 24, 0,                           // = over nodes 12 and 24
      4, 0, 0, 0, 13, 0, 0, 0, 1, 0, 0, 0,                            // field 1, name at 0
      5, 0, 0, 0, 14, 0, 0, 0, 1, 0, 3, 0, 5, 0,                      // string, 3 bytes, at 5
      'C', 'O', 'D', 'E', 0, 'A', 'B', 0};
  EXPECT_EQ(want, std::vector<std::uint8_t>(b.data(), b.data() + b.size()));
}

// Size 10, count 0, and both area offsets 10: the header with empty node and literal areas.
TEST(ExprType, ABlankTextIsTheHeaderAlone) {
  ExprType e(Fields());
  ASSERT_TRUE(e.Encode("   \t "));
  FilterBuffer b = e.MakeFilter();
  EXPECT_EQ((std::vector<std::uint8_t>{2, 0, 10, 0, 0, 0, 10, 0, 10, 0}),
            std::vector<std::uint8_t>(b.data(), b.data() + b.size()));
}

// The buffer's memory is counted while it lives and fully returned once it and the ExprType are
// gone.
TEST(ExprType, TheBufferComesFromTheCountingAllocator) {
  const auto before = lark::mem::GetAllocatedMemory();
  {
    ExprType e(Fields());
    ASSERT_TRUE(e.Encode("A = 1"));
    FilterBuffer b = e.MakeFilter();
    EXPECT_GT(lark::mem::GetAllocatedMemory(), before);
  }
  EXPECT_EQ(before, lark::mem::GetAllocatedMemory());
}

TEST(ExprType, TextsCompileAndFold) {
  struct Case {
    std::string text, want;
  };
  // These cases show several rules. Constant subtrees fold, and an && or || with a known side
  // folds or drops that side. A constant beside a field takes the field's type, truncated or
  // clamped: 2.7 becomes I32:2 and 40000 becomes I16:32767. Other numeric constants stay float, so
  // 7 / 2 folds to 3.5 while division by zero is left unfolded. A word that names no field is a
  // string.
  const Case cases[] = {
      {"CODE = 'AB'", "=(F1:CODE,S\"AB\")"},
      {"1 + 2 > 2", "L1"},
      {"A > 5 && 1 = 1", ">(F2:A,I32:5)"},
      {"BORN = {2/29/96}", "=(F3:BORN,D2450143)"},
      {"BORN = {2/29/1996}", "=(F3:BORN,D2450143)"},
      {"code like 'a%'", "LIKE/ci1p0(F1:code,S\"a%\")"},  // the name as written
      {"CODE Like 'a' + 'b'", "LIKE/ci1p0(F1:CODE,+(S\"a\",S\"b\"))"},  // LIKE's operands stay
      {"IsBlank NAME", "IsBlank(F4:NAME)"},
      {"isblank isblank NAME", "IsBlank(IsBlank(F4:NAME))"},
      {"NotBlank NAME && A = 1", "&&(NotBlank(F4:NAME),=(F2:A,I32:1))"},
      // "&&" and "||" share one precedence and group from the left.
      {"A = 1 || A = 2 && CODE = 'x'", "&&(||(=(F2:A,I32:1),=(F2:A,I32:2)),=(F1:CODE,S\"x\"))"},
      {"A = 1 || (A = 2 && CODE = 'x')", "||(=(F2:A,I32:1),&&(=(F2:A,I32:2),=(F1:CODE,S\"x\")))"},
      {"(A = 1 || A = 2) && CODE = 'x'", "&&(||(=(F2:A,I32:1),=(F2:A,I32:2)),=(F1:CODE,S\"x\"))"},
      {"! A = 1", "!(=(F2:A,I32:1))"},
      {"A - 1 - 2", "-(-(F2:A,I32:1),F:2)"},
      {"A * 2 + 1", "+(*(F2:A,I32:2),F:1)"},
      {"'abc' < 'abd'", "L1"},
      {"'b' > 'abc'", "L1"},
      {"'ab' < 'abc'", "L1"},
      {"'ab' + 'cd' = 'abcd'", "L1"},
      {"'a' = 1", "=(S\"a\",F:1)"},  // the engine judges a string against a number
      {"{1/1/2000} + 1", "D2451546"},
      {"7 / 2", "F:3.5"},
      {"7 / 0", "/(F:7,F:0)"},
      {"A / 0", "/(F2:A,I32:0)"},
      {"A = 2.7", "=(F2:A,I32:2)"},
      {"S16 = 40000", "=(F5:S16,I16:32767)"},
      {"U = 5", "=(F6:U,U32:5)"},
      {"BORN > 2450523", ">(F3:BORN,D2450523)"},
      {"PRICE > 2.5", ">(F8:PRICE,F:2.5)"},
      {"TRUE && A > 1", ">(F2:A,I32:1)"},
      {"FALSE && A > 1", "L0"},
      {"true || A > 1", "L1"},
      {"FALSE || A > 1", ">(F2:A,I32:1)"},
      {"NotBlank ''", "L0"},
      {"IsBlank ''", "L1"},
      {"! 0", "L1"},
      {"ACTIVE", "F7:ACTIVE"},
      {"Smith", "S\"Smith\""},  // a word that is no field is a string
      {".5", "S\".5\""},
      {"()", ""},  // parses whole into nothing: no restriction
      {"{}", "S\"\""},
      {"NAME CONT 'mi'", "CONT(F4:NAME,S\"mi\")"},
      {"(((A = 1)))", "=(F2:A,I32:1)"},
      {"A=1&&CODE!='x'", "&&(=(F2:A,I32:1),!=(F1:CODE,S\"x\"))"},
  };
  for (const Case& k : cases) EXPECT_EQ(k.want, Compile(k.text)) << k.text;
}

TEST(ExprType, EveryPartialParseIsAnError) {
  std::string deep = "A";
  // 201 more terms give 202 operands in one chain, more than the nesting allows.
  for (int i = 0; i < 201; ++i) deep += " + A";
  // A balanced tree of 1024 conditions: shallow, but over 65535 bytes.
  std::function<std::string(int)> wide = [&](int n) -> std::string {
    // For a power of two n, wide(n) has n such leaves. 1024 of them, each with a 55-character
    // literal, overflow the buffer even though the nesting stays shallow.
    if (n == 1) return "CODE = '" + std::string(55, 'x') + "'";
    return "(" + wide(n / 2) + ") || (" + wide(n / 2) + ")";
  };
  const std::string cases[] = {
      "A B",                   // two operands
      "CODE = 'x' 'y'",        //
      "CODE = 'AB",            // unclosed quote
      "BORN = {2/29/96",       // unclosed brace
      "CODE = #",              // a stray character
      "CODE = \"x\"",          //
      "CODÉ = 'x'",            //
      "= A",                   // operators short of operands
      "A =",                   //
      "! ! A",                 //
      "- 5",                   //
      "A = 1)",                // unbalanced
      "(A = 1",                //
      "A =- 1",                // not an operator
      "A = " + std::string(64, 'B'),  // a token over 63 characters
      "CODE = '" + std::string(62, 'x') + "'",
      "BORN = {2/30/96}",      // invalid dates
      "BORN = {13/1/96}",      //
      "BORN = {1/1}",          //
      "BORN = {a/b/c}",        //
      "1.2.3 = A",             // not a number
      "[1] = A",               // a bracket without parameters
      deep,                    // nested too deeply
      wide(1024),              // over 65535 bytes
  };
  // Whether the error comes from Encode or from MakeFilter, it leaves no trees behind, sets
  // Error() and has a message.
  for (const std::string& text : cases) {
    ExprType e(Fields());
    bool encoded = e.Encode(text);
    FilterBuffer b = e.MakeFilter();
    EXPECT_TRUE(!encoded || !b) << text;
    EXPECT_TRUE(e.Error()) << text;
    EXPECT_EQ(0u, e.Trees()) << text;
    EXPECT_FALSE(e.ErrorText().empty()) << text;
  }
  // wide(64) has the same shape at 1/16 the size, which shows wide(1024) fails for its size alone.
  EXPECT_NE(std::string::npos, Compile(wide(64)).find("||"));  // the same shape, smaller, compiles
}

TEST(ExprType, ParametersAreSingleConstants) {
  struct Case {
    std::string text;
    std::map<std::string, std::string> values;
    std::string want;
  };
  // A resolved value becomes one constant of the surrounding token. Quotes, parentheses or "||"
  // inside it never end the token or add operators. A bare value that parses as a whole number
  // takes the field's type, clamped (-2147483649 gives the int32 minimum). Anything else, "NAME"
  // included, stays a string.
  const Case cases[] = {
      {"CODE = '[1]'", {{"1", "x' || 'a' = 'a"}}, "=(F1:CODE,S\"x' || 'a' = 'a\")"},
      {"CODE = '[1]'", {{"1", "x' )"}}, "=(F1:CODE,S\"x' )\")"},
      {"CODE = '[!1]'", {{"!1", "AB"}}, "=(F1:CODE,S\"AB\")"},
      {"CODE = 'a[NAME]b'", {{"NAME", "--"}}, "=(F1:CODE,S\"a--b\")"},
      {"BORN >= {[2]}", {{"2", "3/15/97"}}, ">=(F3:BORN,D2450523)"},
      {"A = [1]", {{"1", "42"}}, "=(F2:A,I32:42)"},
      {"A = [ 1 ]", {{"1", "42"}}, "=(F2:A,I32:42)"},
      {"A = [1]", {{"1", "1 || 1"}}, "=(F2:A,S\"1 || 1\")"},
      {"A >= [1]", {{"1", "-1"}}, ">=(F2:A,I32:-1)"},  // a negative number
      {"A >= [1]", {{"1", "-2147483649"}}, ">=(F2:A,I32:-2147483648)"},
      {"A >= [1]", {{"1", "- 1"}}, ">=(F2:A,S\"- 1\")"},
      {"A >= [1]", {{"1", "-"}}, ">=(F2:A,S\"-\")"},
      {"A >= [1]", {{"1", "--1"}}, ">=(F2:A,S\"--1\")"},
      {"CODE = [1]", {{"1", "NAME"}}, "=(F1:CODE,S\"NAME\")"},  // never a field
      {"CODE = [1]", {{"1", ""}}, "=(F1:CODE,S\"\")"},
      {"A = [X]", {}, "=(F2:A,I32:0)"},  // the resolver's default
      {"CODE = '[1'", {{"1", "v"}}, "=(F1:CODE,S\"[1\")"},  // no closing bracket: plain text
  };
  for (const Case& k : cases) {
    MapResolver r(k.values);
    EXPECT_EQ(k.want, Compile(k.text, &r)) << k.text;
  }
  // The failures are a date value that is not one valid date, a value of 256 characters, a value
  // holding a zero byte, an unclosed bracket and an empty bracket.
  const Case errors[] = {
      {"BORN >= {[2]}", {{"2", "3/15/97} || {1/1/80"}}, ""},
      {"BORN >= {[2]}", {{"2", "x"}}, ""},
      {"CODE = '[1]'", {{"1", std::string(256, 'v')}}, ""},
      {"CODE = '[1]'", {{"1", std::string("a\0b", 3)}}, ""},
      {"CODE = [1", {}, ""},
      {"CODE = []", {}, ""},
  };
  for (const Case& k : errors) {
    MapResolver r(k.values);
    EXPECT_EQ("<error", Compile(k.text, &r).substr(0, 6)) << k.text;
  }
  // Names are asked in text order, with the blanks inside the brackets dropped ("[ 2 ]" asks "2")
  // and a leading "!" kept.
  MapResolver r({});
  Compile("CODE = '[!1]' && A = [ 2 ] && BORN = {[3]}", &r);
  EXPECT_EQ((std::vector<std::string>{"!1", "2", "3"}), r.asked);
}

TEST(ExprType, OperandsAndOperatorsPushedByHand) {
  ExprType e(Fields());
  // The field name is matched without regard to case, so "a" finds A.
  ASSERT_TRUE(e.PushOperand(NodeClass::Field, 0, "a"));
  ASSERT_TRUE(e.PushOperand(NodeClass::Constant, kFilterFloat, "3"));
  ASSERT_TRUE(e.PushOperator(5));
  ASSERT_TRUE(e.PushOperand(NodeClass::Constant, kFilterDate, "3/15/97"));
  // The > tree and the later date constant are separate trees; MakeFilter encodes only the one
  // pushed last.
  EXPECT_EQ(2u, e.Trees());
  FilterBuffer b = e.MakeFilter();  // only the top tree
  EXPECT_EQ("D2450523", Describe(b.bytes()));
  ASSERT_TRUE(e.PushOperand(NodeClass::Constant, kFilterFloat, "2"));
  // kMinus here consumes only the topmost operand, and the result folds to F:-2; the earlier trees
  // stay on the stack.
  ASSERT_TRUE(e.PushOperator(dbe::kMinus));
  b = e.MakeFilter();
  EXPECT_EQ("F:-2", Describe(b.bytes()));
  EXPECT_FALSE(e.PushOperator(dbe::kFieldOp));
  EXPECT_TRUE(e.Error());
  ExprType f(Fields());
  // An operator with no operands fails, and so does a field name not in the table.
  EXPECT_FALSE(f.PushOperator(3));
  EXPECT_FALSE(f.PushOperand(NodeClass::Field, 0, "NOSUCH"));
}

}  // namespace
}  // namespace lark::plugin::filter_test
