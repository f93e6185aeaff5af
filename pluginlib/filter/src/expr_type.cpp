// The filter compiler's parser: shunting-yard over the tokens, with
// operators built as they leave the operator stack.
#include "pluginlib/expr_type.h"

#include <charconv>
#include <optional>

#include "dbe/dates.h"
#include "expr_node.h"
#include "operators.h"
#include "support/text.h"
#include "tokens.h"

namespace lark::plugin {
namespace {

// A date "m/d/y" (blanks around the numbers allowed; a year below 100 gets
// 1900 added) as a day number.
std::optional<std::int32_t> ParseDate(std::string_view s) {
  // Each pass takes the text up to the next slash; the first two parts must end at a slash and the
  // third must not, so "1/2" and "1/2/3/4" both fail.
  int parts[3];
  for (int i = 0; i < 3; ++i) {
    std::size_t slash = s.find('/');
    if ((slash == std::string_view::npos) != (i == 2)) return std::nullopt;
    std::string_view p = s.substr(0, slash);
    while (!p.empty() && p.front() == ' ') p.remove_prefix(1);
    while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
    // A part must be one to five characters after trimming blanks and must parse whole, so "12a"
    // fails here.
    if (p.empty() || p.size() > 5) return std::nullopt;
    auto r = std::from_chars(p.data(), p.data() + p.size(), parts[i]);
    if (r.ec != std::errc() || r.ptr != p.data() + p.size()) return std::nullopt;
    s = i == 2 ? std::string_view() : s.substr(slash + 1);
  }
  // Example: "3/ 4 /96" gives parts 3, 4 and 96 and the year 1996, while "3/4/2001" keeps 2001; a
  // date EncodeDate refuses gives nullopt, and only the day number is returned.
  int year = parts[2] < 100 ? parts[2] + 1900 : parts[2];
  dbe::Date d;
  if (dbe::EncodeDate(parts[0], parts[1], year, &d) != dbe::kOk) return std::nullopt;
  return d.day;
}

// A decimal number written with digits and at most one ".", and a leading
// "-" (which only a parameter's value can hold: in filter text it is an
// operator).
std::optional<double> ParseNumber(std::string_view s) {
  // The first character after an optional "-" must be a digit, so "", ".5" and "-.5" fail; fixed
  // format must then consume the whole text, which refuses "1e5" and "1.2.3".
  const std::string_view digits = s.starts_with('-') ? s.substr(1) : s;
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// An entry of Encode's operator stack: either an opening-parenthesis mark or an operator waiting
// to be built.
struct Pending {
  bool mark = false;  // an opening parenthesis
  OperatorInfo op{};
};

}  // namespace

ExprType::ExprType(const FilterFieldLookup& fields) : fields_(fields) {}
ExprType::~ExprType() = default;

// Clears the whole operand stack, trees from earlier Encode calls included, and sets error_, which
// makes MakeFilter give an empty buffer; returning false lets callers return its result directly.
bool ExprType::Fail(std::string why) {
  stack_.clear();
  error_ = true;
  why_ = std::move(why);
  return false;
}

bool ExprType::PushOperand(NodeClass cls, std::uint16_t type, std::string_view text) {
  // A field operand must be known to the lookup, which gives the node its field number and type;
  // the name itself becomes the node's literal.
  if (cls == NodeClass::Field) {
    std::optional<FilterFieldInfo> f = fields_.Find(text);
    if (!f) return Fail("no field " + std::string(text));
    stack_.push_back(FieldNode(text, f->number, f->type));
    return true;
  }
  if (cls != NodeClass::Constant) return Fail("an operand is a field or a constant");
  switch (type) {
    case kFilterString:
      stack_.push_back(StringConstant(text));
      return true;
    case kFilterFloat:
      if (auto v = ParseNumber(text)) {
        stack_.push_back(FloatConstant(*v));
        return true;
      }
      return Fail("not a number: " + std::string(text));
    case kFilterLogical:
      // Only "TRUE" in any case, or "1", is true; any other text, "FALSE" included, gives false.
      stack_.push_back(LogicalConstant(lark::EqualNoCase(text, "TRUE") || text == "1"));
      return true;
    case kFilterDate:
      if (auto d = ParseDate(text)) {
        stack_.push_back(DateConstant(*d));
        return true;
      }
      return Fail("an invalid date: " + std::string(text));
    default:
      return Fail("an unknown constant type");
  }
}

bool ExprType::PushOperator(std::uint16_t code) {
  std::optional<OperatorInfo> op = OperatorByCode(code);
  // A code outside the table, or the code that marks a field or constant node, is refused.
  if (!op || code == dbe::kFieldOp || code == dbe::kConstOp) return Fail("not an operator");
  // Unary operators take one operand, binary and compare operators two; the right operand is on
  // top because it was pushed last.
  const std::size_t need = op->cls == NodeClass::Unary ? 1 : 2;
  if (stack_.size() < need) return Fail(std::string("an operator short of operands: ") + std::string(op->word));
  auto node = std::make_unique<ExprNode>();
  node->cls = op->cls;
  node->code = code;
  if (need == 2) {
    node->right = std::move(stack_.back());
    stack_.pop_back();
  }
  node->left = std::move(stack_.back());
  stack_.pop_back();
  // Depth is one more than the deeper child: a binary node over a field and a constant has depth
  // 2; past dbe::kFilterMaxDepth the node is dropped and the whole encode fails.
  node->depth = static_cast<std::uint16_t>(
      1 + std::max<std::uint16_t>(node->left->depth, node->right ? node->right->depth : 0));
  if (node->depth > dbe::kFilterMaxDepth) return Fail("the expression is nested too deeply");
  stack_.push_back(std::move(node));
  return true;
}

bool ExprType::Encode(std::string_view text, ParamResolver* params) {
  error_ = false;
  why_.clear();
  // Trees left from earlier calls stay below base; this call may add at most one tree above them.
  const std::size_t base = stack_.size();
  Tokenizer tokens(text, params);
  std::vector<Pending> ops;
  // Counts open parentheses not yet closed, so a ')' without its '(' fails before ops.back() could
  // be read on an empty stack.
  int levels = 0;
  // Pops the top pending operator and builds its node from the operand stack.
  auto build = [&]() {
    OperatorInfo op = ops.back().op;
    ops.pop_back();
    return PushOperator(op.code);
  };
  for (;;) {
    Token t;
    std::string why;
    if (!tokens.Next(&t, &why)) return Fail(why);
    if (t.kind == TokenKind::End) break;
    bool ok = true;
    switch (t.kind) {
      case TokenKind::Open:
        ops.push_back({true, {}});
        ++levels;
        break;
      case TokenKind::Close:
        if (levels == 0) return Fail("a ')' without its '('");
        --levels;
        while (ok && !ops.back().mark) ok = build();
        if (ok) ops.pop_back();
        break;
      case TokenKind::Operator:
      case TokenKind::Word:
        if (std::optional<OperatorInfo> op = OperatorByWord(t.text)) {
          // Operators that bind tighter, or equally, are built first, so "a - b - c" builds (a -
          // b) before c; at precedence 6 equals are not built, so stacked prefix operators like
          // "IsBlank NotBlank x" apply innermost first. A mark stops the building.
          while (ok && !ops.empty() && !ops.back().mark &&
                 (ops.back().op.precedence > op->precedence ||
                  (ops.back().op.precedence == op->precedence && op->precedence != 6))) {
            ok = build();
          }
          ops.push_back({false, *op});
        } else if (t.kind == TokenKind::Operator) {
          return Fail("an unknown operator " + t.text);
        } else if (lark::EqualNoCase(t.text, "TRUE") || lark::EqualNoCase(t.text, "FALSE")) {
          ok = PushOperand(NodeClass::Constant, kFilterLogical, t.text);
        } else if (fields_.Find(t.text)) {
          ok = PushOperand(NodeClass::Field, 0, t.text);
        } else {
          ok = PushOperand(NodeClass::Constant, kFilterString, t.text);
        }
        break;
      // Digit runs such as "1.2.3" fail in ParseNumber and end the encode.
      case TokenKind::Number:
        // A number that begins with "." is a string operand.
        ok = PushOperand(NodeClass::Constant, t.text.front() == '.' ? kFilterString : kFilterFloat, t.text);
        break;
      case TokenKind::Quoted:
        ok = PushOperand(NodeClass::Constant, kFilterString, t.value);
        break;
      case TokenKind::Braced:
        // Empty braces "{}" give an empty string constant; anything else between braces must be a
        // date.
        ok = t.value.empty() ? PushOperand(NodeClass::Constant, kFilterString, "")
                             : PushOperand(NodeClass::Constant, kFilterDate, t.value);
        break;
      case TokenKind::Param:
        // A parameter's resolved value is a float when it reads as a decimal number, possibly
        // negative, and a string otherwise.
        ok = PushOperand(NodeClass::Constant, ParseNumber(t.value) ? kFilterFloat : kFilterString, t.value);
        break;
      case TokenKind::End:
        break;
    }
    if (!ok) return false;
  }
  // With every parenthesis closed, the operators still stacked are built top first.
  if (levels > 0) return Fail("a '(' without its ')'");
  while (!ops.empty()) {
    if (!build()) return false;
  }
  // More than one new tree means two operands stood side by side, as in "a b"; an empty text adds
  // none and still succeeds.
  if (stack_.size() > base + 1) return Fail("two operands without an operator between them");
  return true;
}

}  // namespace lark::plugin
