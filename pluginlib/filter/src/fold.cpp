// Constant folding of filter trees, and constants in their buffer form.
#include <cmath>
#include <cstring>
#include <limits>

#include "expr_node.h"

namespace lark::plugin {
namespace {

std::unique_ptr<ExprNode> Constant(std::uint16_t type, std::vector<std::uint8_t> data) {
  auto n = std::make_unique<ExprNode>();
  n->cls = NodeClass::Constant;
  n->code = dbe::kConstOp;
  n->type = type;
  n->data = std::move(data);
  return n;
}

// Writes the low bytes of v, least significant first: LittleEndian(0x0102, 4) gives 02 01 00 00.
std::vector<std::uint8_t> LittleEndian(std::uint64_t v, std::size_t bytes) {
  std::vector<std::uint8_t> d(bytes);
  for (std::size_t i = 0; i < bytes; ++i) d[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return d;
}

std::uint64_t ReadLittle(const std::vector<std::uint8_t>& d) {
  std::uint64_t v = 0;
  // Reads from the last, most significant byte down, undoing LittleEndian for up to eight bytes.
  for (std::size_t i = d.size(); i-- > 0;) v = (v << 8) | d[i];
  return v;
}

// Cuts a float to an integer range, saturating at its ends (NaN gives 0).
std::int64_t Saturate(double v, std::int64_t lo, std::int64_t hi) {
  if (std::isnan(v)) return 0;
  // Bounds are compared as doubles, so 1e12 saturates to hi; values inside are truncated toward
  // zero, so -2.7 gives -2.
  if (v <= static_cast<double>(lo)) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<std::int64_t>(v);
}

bool IsConstant(const ExprNode* n) { return n && n->cls == NodeClass::Constant; }
bool IsField(const ExprNode* n) { return n && n->cls == NodeClass::Field; }

// Floats are reinterpreted from their eight bytes and 16-bit types narrowed with or without sign;
// every other type reads its low 32 bits as signed.
double AsFloat(const ExprNode& n) {
  const std::uint64_t raw = ReadLittle(n.data);
  switch (n.type) {
    case kFilterFloat: {
      double d;
      std::memcpy(&d, &raw, sizeof d);
      return d;
    }
    case kFilterInt16:
      return static_cast<std::int16_t>(raw);
    case kFilterUInt16:
      return static_cast<std::uint16_t>(raw);
    case kFilterUInt32:
      return static_cast<std::uint32_t>(raw);
    default:  // int32, date, logical
      return static_cast<std::int32_t>(raw);
  }
}

// The constant read as a 32-bit integer (a string as its first character,
// a float cut).
std::int32_t AsInt32(const ExprNode& n) {
  switch (n.type) {
    case kFilterString:
      // A string yields its first byte, unsigned; an empty string's data holds just its
      // terminator, so it yields 0.
      return n.data.empty() ? 0 : n.data[0];
    case kFilterFloat:
      return static_cast<std::int32_t>(Saturate(AsFloat(n), std::numeric_limits<std::int32_t>::min(),
                                                std::numeric_limits<std::int32_t>::max()));
    case kFilterInt16:
      return static_cast<std::int16_t>(ReadLittle(n.data));
    case kFilterUInt16:
      return static_cast<std::uint16_t>(ReadLittle(n.data));
    default:
      // The remaining types take the low 32 bits as signed, so a uint32 of 4000000000 reads as
      // -294967296.
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(ReadLittle(n.data)));
  }
}

std::string_view AsString(const ExprNode& n) {
  // The view leaves out the terminator StringConstant appends; empty data gives an empty view.
  return {reinterpret_cast<const char*>(n.data.data()), n.data.empty() ? 0 : n.data.size() - 1};
}

bool IsComparison(std::uint16_t code) { return code >= dbe::kEq && code <= dbe::kLe; }

// The six comparisons; any code not matched here is taken as <=, so only comparison codes are
// passed in.
template <class T>
bool Compare(std::uint16_t code, const T& a, const T& b) {
  switch (code) {
    case dbe::kEq:
      return a == b;
    case dbe::kNe:
      return a != b;
    case dbe::kGt:
      return a > b;
    case dbe::kLt:
      return a < b;
    case dbe::kGe:
      return a >= b;
    default:
      return a <= b;
  }
}

// Byte by byte as unsigned values, the shorter text first when one is the
// other's beginning.
int CompareBytes(std::string_view a, std::string_view b) {
  // memcmp orders bytes as unsigned values and is skipped when a side is empty; "ab" against "abc"
  // gives -1.
  const std::size_t n = std::min(a.size(), b.size());
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Rule 1: a unary operator over a constant.
std::unique_ptr<ExprNode> FoldUnary(const ExprNode& op, const ExprNode& c) {
  // Strings fold only under IsBlank and NotBlank, by emptiness: '' IsBlank gives true.
  if (c.type == kFilterString) {
    const bool empty = AsString(c).empty();
    if (op.code == dbe::kIsBlank) return LogicalConstant(empty);
    if (op.code == dbe::kNotBlank) return LogicalConstant(!empty);
    return nullptr;
  }
  if (c.type == kFilterFloat) {
    const double v = AsFloat(c);
    // A float counts as blank, or as false under "!", exactly when it is zero.
    if (op.code == dbe::kIsBlank || op.code == dbe::kNot) return LogicalConstant(v == 0);
    if (op.code == dbe::kNotBlank) return LogicalConstant(v != 0);
    if (op.code == dbe::kMinus) return FloatConstant(-v);
    return nullptr;
  }
  // Minus negates in unsigned arithmetic, so -(INT32_MIN) wraps back to INT32_MIN, and the result
  // is an int32 constant whatever the input type.
  const std::int32_t v = AsInt32(c);
  if (op.code == dbe::kIsBlank || op.code == dbe::kNot) return LogicalConstant(v == 0);
  if (op.code == dbe::kNotBlank) return LogicalConstant(v != 0);
  const auto u = static_cast<std::uint32_t>(v);
  return IntegerConstant(kFilterInt32, static_cast<std::int32_t>(op.code == dbe::kMinus ? 0u - u : u));
}

// Rule 2: a float constant beside a field takes the field's type.
void ConvertForField(std::unique_ptr<ExprNode>& c, const ExprNode& field) {
  // Only float constants are converted, and field types without a case leave them as they are.
  // Example: 70000.0 beside an int16 field becomes 32767, and -3.0 beside a uint16 field becomes
  // 0.
  if (!IsConstant(c.get()) || c->type != kFilterFloat) return;
  const double v = AsFloat(*c);
  switch (field.fieldType) {
    case kFilterDate:
      c = DateConstant(static_cast<std::int32_t>(Saturate(v, std::numeric_limits<std::int32_t>::min(),
                                                          std::numeric_limits<std::int32_t>::max())));
      break;
    case kFilterInt16:
      c = IntegerConstant(kFilterInt16, Saturate(v, -32768, 32767));
      break;
    case kFilterUInt16:
      c = IntegerConstant(kFilterUInt16, Saturate(v, 0, 65535));
      break;
    case kFilterInt32:
      c = IntegerConstant(kFilterInt32, Saturate(v, std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max()));
      break;
    case kFilterUInt32:
      c = IntegerConstant(kFilterUInt32, Saturate(v, 0, std::numeric_limits<std::uint32_t>::max()));
      break;
    default:
      break;
  }
}

// Rule 4: both children constants.
std::unique_ptr<ExprNode> FoldConstants(std::uint16_t code, const ExprNode& a, const ExprNode& b) {
  // Two strings fold; a string beside any other type stays unfolded.
  if (a.type == kFilterString || b.type == kFilterString) {
    if (a.type != kFilterString || b.type != kFilterString) return nullptr;
    const std::string_view x = AsString(a), y = AsString(b);
    if (code == dbe::kEq) return LogicalConstant(x == y);
    if (code == dbe::kNe) return LogicalConstant(x != y);
    // Other comparisons order the bytes: 'abc' < 'abd' gives true.
    if (IsComparison(code)) return LogicalConstant(Compare(code, CompareBytes(x, y), 0));
    // "+" concatenates, and the new constant gets a single terminator.
    if (code == dbe::kAdd) return StringConstant(std::string(x) + std::string(y));
    return nullptr;
  }
  // A date on the left with a non-date on the right keeps the date type, so a date plus 7 is a
  // date; date minus date, or 7 plus a date, gives a number.
  const bool dateResult = a.type == kFilterDate && b.type != kFilterDate;
  // With a float on either side, both are read as doubles and the comparison or arithmetic happens
  // there.
  if (a.type == kFilterFloat || b.type == kFilterFloat) {
    const double x = AsFloat(a), y = AsFloat(b);
    if (IsComparison(code)) return LogicalConstant(Compare(code, x, y));
    double r;
    switch (code) {
      case dbe::kAdd:
        r = x + y;
        break;
      case dbe::kSub:
        r = x - y;
        break;
      case dbe::kMul:
        r = x * y;
        break;
      case dbe::kDiv:
        // Division by zero is not folded and the node keeps its operands.
        if (y == 0) return nullptr;
        r = x / y;
        break;
      default:
        return nullptr;
    }
    if (dateResult) {
      return DateConstant(static_cast<std::int32_t>(
          Saturate(r, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())));
    }
    return FloatConstant(r);
  }
  // Neither side is a string or a float here, so both read as 32-bit integers.
  const std::int32_t x = AsInt32(a), y = AsInt32(b);
  if (IsComparison(code)) return LogicalConstant(Compare(code, x, y));
  // 32-bit arithmetic that wraps around.
  const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
  // Unsigned types keep the wrap defined: 2147483647 + 1 gives -2147483648 once cast back.
  std::uint32_t r;
  switch (code) {
    case dbe::kAdd:
      r = ux + uy;
      break;
    case dbe::kSub:
      r = ux - uy;
      break;
    case dbe::kMul:
      r = ux * uy;
      break;
    case dbe::kDiv:
    case dbe::kMod: {
      if (y == 0) return nullptr;
      // Division and remainder run in 64 bits, so INT32_MIN / -1 gives 2147483648, which then
      // wraps to INT32_MIN; both truncate toward zero, so -7 / 2 is -3 and -7 % 2 is -1.
      const std::int64_t wide = code == dbe::kDiv ? std::int64_t{x} / y : std::int64_t{x} % y;
      r = static_cast<std::uint32_t>(wide);
      break;
    }
    default:
      return nullptr;
  }
  const auto v = static_cast<std::int32_t>(r);
  return dateResult ? DateConstant(v) : IntegerConstant(kFilterInt32, v);
}

}  // namespace

// The trailing NUL stays in the data and counts toward the literal's length in the buffer.
std::unique_ptr<ExprNode> StringConstant(std::string_view text) {
  std::vector<std::uint8_t> d(text.begin(), text.end());
  d.push_back(0);
  return Constant(kFilterString, std::move(d));
}

std::unique_ptr<ExprNode> FloatConstant(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return Constant(kFilterFloat, LittleEndian(bits, 8));
}

// Logicals take four bytes holding 1 or 0.
std::unique_ptr<ExprNode> LogicalConstant(bool v) { return Constant(kFilterLogical, LittleEndian(v ? 1 : 0, 4)); }

std::unique_ptr<ExprNode> DateConstant(std::int32_t day) {
  return Constant(kFilterDate, LittleEndian(static_cast<std::uint32_t>(day), 4));
}

std::unique_ptr<ExprNode> IntegerConstant(std::uint16_t type, std::int64_t v) {
  // Int16 and UInt16 take two bytes and every other type four; the value is cut to those low
  // bytes, so IntegerConstant(kFilterInt16, 70000) stores 4464.
  const std::size_t bytes = (type == kFilterInt16 || type == kFilterUInt16) ? 2 : 4;
  return Constant(type, LittleEndian(static_cast<std::uint64_t>(v), bytes));
}

// A field keeps its name as a NUL-terminated literal for the buffer, plus its number and engine
// type, which ConvertForField reads.
std::unique_ptr<ExprNode> FieldNode(std::string_view name, std::uint16_t number, std::uint16_t fieldType) {
  auto n = std::make_unique<ExprNode>();
  n->cls = NodeClass::Field;
  n->code = dbe::kFieldOp;
  n->type = kFilterString;
  n->data.assign(name.begin(), name.end());
  n->data.push_back(0);
  n->fieldNumber = number;
  n->fieldType = fieldType;
  return n;
}

void Fold(std::unique_ptr<ExprNode>& node) {
  // Compare nodes such as LIKE are left whole, subtrees included; a null node ends the walk.
  if (!node || node->cls == NodeClass::Compare) return;
  if (node->cls == NodeClass::Unary) {
    Fold(node->left);
    // The unary node is replaced only when FoldUnary gives a result; otherwise it stays over its
    // folded child.
    if (IsConstant(node->left.get())) {
      if (auto f = FoldUnary(*node, *node->left)) node = std::move(f);
    }
    return;
  }
  // Fields and constants are leaves with nothing to fold.
  if (node->cls != NodeClass::Binary) return;
  Fold(node->left);
  Fold(node->right);
  // Children fold first, so a constant computed below can still take a field's type: in "Age > 10
  // + 5" the folded 15.0 becomes an int32 when Age has that type.
  if (IsField(node->left.get())) ConvertForField(node->right, *node->left);
  if (IsField(node->right.get())) ConvertForField(node->left, *node->right);
  const bool lc = IsConstant(node->left.get()), rc = IsConstant(node->right.get());
  // Constants are tested through AsInt32, so any non-zero value counts as true; with one constant
  // side the node shrinks to the other side or to that constant's truth value.
  if (node->code == dbe::kAnd || node->code == dbe::kOr) {
    const bool isAnd = node->code == dbe::kAnd;
    if (lc && rc) {
      const bool l = AsInt32(*node->left) != 0, r = AsInt32(*node->right) != 0;
      node = LogicalConstant(isAnd ? (l && r) : (l || r));
    } else if (lc || rc) {
      std::unique_ptr<ExprNode>& constant = lc ? node->left : node->right;
      std::unique_ptr<ExprNode>& other = lc ? node->right : node->left;
      const bool v = AsInt32(*constant) != 0;
      if (v == isAnd) {
        node = std::move(other);  // true && x, false || x: x
      } else {
        node = LogicalConstant(v);  // false && x: false; true || x: true
      }
    }
    return;
  }
  // Other binary operators fold only when both sides are constants and FoldConstants gives a
  // result.
  if (lc && rc) {
    if (auto f = FoldConstants(node->code, *node->left, *node->right)) node = std::move(f);
  }
}

}  // namespace lark::plugin
