// Filter buffer checking and translation to SQL.
#include "filter_sql.h"

#include <cstring>
#include <memory>
#include <vector>

#include "dbe/filter_format.h"

namespace dbe::detail {
namespace {

// What an expression gives, for the type checks.
enum class Kind : std::uint8_t { Text, Number, Date, Time, Timestamp, Truth };

struct Expr {
  std::string sql;
  Kind kind = Kind::Number;
};

// Walks the node tree once, depth first from offset 0 of the node area, building SQL text.
// Children are translated left to right and their SQL is concatenated in that order, so binds_
// receives constants in the same order as their "?" placeholders.
class Translator {
 public:
  Translator(std::span<const std::uint8_t> buf, std::span<const FilterField> fields, std::string* why)
      : buf_(buf), fields_(fields), why_(why) {}

  // The header is five little-endian 16-bit words: version, total size, node count, node area
  // start and literal area start. The node area must start right after the header, and the literal
  // area runs to the end. Example: total 60 and litStart 48 put the nodes at [header size, 48) and
  // the literals at [48, 60).
  Status Run(Predicate* out) {
    if (buf_.size() < kFilterHeaderSize) return Bad("shorter than its header");
    const std::uint16_t version = U16(0), total = U16(2), count = U16(4), nodeStart = U16(6), litStart = U16(8);
    if (version != kFilterVersion) return Bad("not version 2");
    if (total != buf_.size()) return Bad("total size does not match");
    if (nodeStart != kFilterHeaderSize || litStart < nodeStart || litStart > total) return Bad("bad area offsets");
    nodes_ = buf_.subspan(nodeStart, litStart - nodeStart);
    lits_ = buf_.subspan(litStart);
    count_ = count;
    // No nodes means no restriction, but only when both areas are also empty.
    if (count == 0) {
      if (!nodes_.empty() || !lits_.empty()) return Bad("data without nodes");
      out->sql.clear();
      out->binds.clear();
      return kOk;
    }
    // Indexed by byte offset in the node area: each offset can be entered once, which rules out
    // cycles and shared subtrees. Together with the seen_ == count_ check, it means every counted
    // node is reached from the root.
    visited_.assign(nodes_.size(), false);
    Expr root;
    if (Status s = Node(0, 0, &root); s != kOk) return s;
    if (seen_ != count_) return Bad("node count does not match the tree");
    // A root of any non-text kind is accepted as the condition.
    if (root.kind == Kind::Text) return Mismatch("a text is not a condition");
    out->sql = std::move(root.sql);
    out->binds = std::move(binds_);
    out->hasOr = hasOr_;
    return kOk;
  }

 private:
  // Little-endian: bytes 0x34 0x12 read as 0x1234. Run calls it only for header offsets after
  // checking the buffer's length.
  std::uint16_t U16(std::size_t at) const { return static_cast<std::uint16_t>(buf_[at] | (buf_[at + 1] << 8)); }
  static std::uint16_t U16Of(std::span<const std::uint8_t> s, std::size_t at) {
    return static_cast<std::uint16_t>(s[at] | (s[at + 1] << 8));
  }
  static std::uint32_t U32Of(std::span<const std::uint8_t> s, std::size_t at) {
    return static_cast<std::uint32_t>(s[at]) | (static_cast<std::uint32_t>(s[at + 1]) << 8) |
           (static_cast<std::uint32_t>(s[at + 2]) << 16) | (static_cast<std::uint32_t>(s[at + 3]) << 24);
  }

  // A buffer of the wrong form.
  Status Bad(std::string_view why) {
    why_->assign(why);
    // TranslateFilter reports this flag through *malformed; Mismatch and Unsupported leave it
    // false.
    malformed_ = true;
    return kInvalidFilter;
  }
  // A well-formed buffer whose operands do not go together.
  Status Mismatch(std::string_view why) {
    why_->assign(why);
    return kInvalidFilter;
  }
  Status Unsupported(std::string_view why) {
    why_->assign(why);
    return kNotSupported;
  }

  // Every node starts with a 32-bit class and a 32-bit operator. The class decides, through
  // FilterNodeSize, how many bytes must follow before any operand is read. Child offsets are
  // relative to the node area.
  Status Node(std::size_t at, int depth, Expr* out) {
    if (depth > kFilterMaxDepth) return Bad("nested too deeply");
    // This check also keeps `at` inside visited_, which has one entry per node-area byte.
    if (at + 8 > nodes_.size()) return Bad("node offset outside the node area");
    if (visited_[at]) return Bad("a node is used twice");
    visited_[at] = true;
    if (++seen_ > count_) return Bad("more nodes than the header counts");
    const std::uint32_t classCode = U32Of(nodes_, at), op = U32Of(nodes_, at + 4);
    const auto cls = static_cast<FilterNode>(classCode);
    // A size of 0 marks a class this reader does not know.
    if (FilterNodeSize(cls) == 0) return Bad("unknown node class");
    if (at + FilterNodeSize(cls) > nodes_.size()) return Bad("node runs past the node area");
    switch (cls) {
      case FilterNode::Unary:
        return Unary(op, U16Of(nodes_, at + 8), depth, out);
      case FilterNode::Binary:
        return Binary(op, U16Of(nodes_, at + 8), U16Of(nodes_, at + 10), depth, out);
      case FilterNode::Compare:
        if (op != kLike) return Unsupported("unknown compare operator");
        // Of the compare node's two flag words, only 1 then 0 is accepted, and its operand offsets
        // sit at +12 and +14.
        if (U16Of(nodes_, at + 8) != 1 || U16Of(nodes_, at + 10) != 0) {
          return Unsupported("only case-insensitive whole-text LIKE");
        }
        return Like(U16Of(nodes_, at + 12), U16Of(nodes_, at + 14), depth, out);
      case FilterNode::Field:
        if (op != kFieldOp) return Bad("field node with another operator");
        return Field(U16Of(nodes_, at + 8), U16Of(nodes_, at + 10), out);
      default:
        // Any other known class is read as a constant node.
        if (op != kConstOp) return Bad("constant node with another operator");
        return Constant(U16Of(nodes_, at + 8), U16Of(nodes_, at + 10), U16Of(nodes_, at + 12), out);
    }
  }

  // Field numbers are 1-based: number 3 selects fields_[2], whose column text goes into the SQL.
  // The name must end with a NUL inside the literal area.
  Status Field(std::uint16_t number, std::uint16_t lit, Expr* out) {
    // The name in the literal area must be there, but the field number
    // alone decides the column.
    if (lit >= lits_.size() || !std::memchr(lits_.data() + lit, 0, lits_.size() - lit)) {
      return Bad("field name outside the literal area");
    }
    if (number < 1 || number > fields_.size()) return Bad("unknown field number");
    const FilterField& f = fields_[number - 1];
    out->sql = f.column;
    switch (f.type) {
      case FieldType::String:
        out->kind = Kind::Text;
        break;
      case FieldType::Date:
        out->kind = Kind::Date;
        break;
      case FieldType::Time:
        out->kind = Kind::Time;
        break;
      case FieldType::Timestamp:
        out->kind = Kind::Timestamp;
        break;
      case FieldType::Logical:
        out->kind = Kind::Truth;
        break;
      case FieldType::Int16:
      case FieldType::Int32:
      case FieldType::UInt16:
      case FieldType::UInt32:
      case FieldType::Float:
      case FieldType::Bcd:
        out->kind = Kind::Number;
        break;
      default:
        return Unsupported("BLOB and bytes fields cannot be filtered");
    }
    return kOk;
  }

  Status Constant(std::uint16_t type, std::uint16_t size, std::uint16_t lit, Expr* out) {
    // The sum is taken in size_t, so a large offset plus size is compared without wrapping.
    if (std::size_t{lit} + size > lits_.size()) return Bad("constant outside the literal area");
    const auto data = lits_.subspan(lit, size);
    auto need = [&](std::size_t n) { return size == n; };
    Bound b;
    switch (type) {
      case kFilterString: {
        // The text stops at the first NUL, so "ab\0c\0" of size 5 binds "ab".
        if (size < 1 || data[size - 1] != 0) return Bad("string constant without terminator");
        const auto* p = reinterpret_cast<const char*>(data.data());
        b = Bound::Text(std::string_view(p, std::strlen(p)));
        out->kind = Kind::Text;
        break;
      }
      case kFilterDate:
      case kFilterTime:
        if (!need(4)) return Bad("bad constant size");
        // Dates and times bind as signed 32-bit integers.
        b = Bound::Int(static_cast<std::int32_t>(U32Of(data, 0)));
        out->kind = type == kFilterDate ? Kind::Date : Kind::Time;
        break;
      case kFilterLogical:
        if (!need(4)) return Bad("bad constant size");
        b = Bound::Int(U32Of(data, 0) != 0 ? 1 : 0);
        out->kind = Kind::Truth;
        break;
      case kFilterInt16:
        if (!need(2)) return Bad("bad constant size");
        // Sign-extended: bytes 0xFF 0xFF give -1 here, while the UInt16 case gives 65535.
        b = Bound::Int(static_cast<std::int16_t>(U16Of(data, 0)));
        out->kind = Kind::Number;
        break;
      case kFilterUInt16:
        if (!need(2)) return Bad("bad constant size");
        b = Bound::Int(U16Of(data, 0));
        out->kind = Kind::Number;
        break;
      case kFilterInt32:
        if (!need(4)) return Bad("bad constant size");
        b = Bound::Int(static_cast<std::int32_t>(U32Of(data, 0)));
        out->kind = Kind::Number;
        break;
      case kFilterUInt32:
        if (!need(4)) return Bad("bad constant size");
        b = Bound::Int(U32Of(data, 0));
        out->kind = Kind::Number;
        break;
      case kFilterFloat: {
        if (!need(8)) return Bad("bad constant size");
        std::uint64_t bits = 0;
        // The eight bytes are little-endian: the loop shifts in the last byte first, so data[0]
        // ends lowest. d != d holds only for NaN.
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | data[static_cast<std::size_t>(i)];
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (d != d) return Mismatch("not a number");
        b = Bound::Real(d);
        out->kind = Kind::Number;
        break;
      }
      default:
        return Bad("unknown constant type");
    }
    binds_.push_back(std::move(b));
    out->sql = "?";
    return kOk;
  }

  // Dates, times and truths all count as numeric; only text does not.
  static bool Numeric(Kind k) { return k != Kind::Text; }

  Status Unary(std::uint32_t op, std::uint16_t child, int depth, Expr* out) {
    // The operator is checked before the child is visited, so an unsupported or unknown one fails
    // without walking its subtree.
    switch (op) {
      case kIsBlank:
      case kNotBlank:
      case kNot:
      case kMinus:
        break;
      case kReservedUnary:
      case kContinue:
        return Unsupported("operator not supported");
      default:
        return Bad("unknown unary operator");
    }
    Expr a;
    if (Status s = Node(child, depth + 1, &a); s != kOk) return s;
    switch (op) {
      case kIsBlank:
        // For text, NULL and '' both count as blank; for other kinds only NULL does.
        out->sql = a.kind == Kind::Text ? "(coalesce(" + a.sql + ", '') = '')" : "(" + a.sql + " IS NULL)";
        out->kind = Kind::Truth;
        break;
      case kNotBlank:
        out->sql = a.kind == Kind::Text ? "(coalesce(" + a.sql + ", '') <> '')" : "(" + a.sql + " IS NOT NULL)";
        out->kind = Kind::Truth;
        break;
      case kNot:
        if (!Numeric(a.kind)) return Mismatch("NOT of a text");
        out->sql = "(NOT " + a.sql + ")";
        out->kind = Kind::Truth;
        break;
      default:
        if (!Numeric(a.kind)) return Mismatch("minus of a text");
        out->sql = "(-" + a.sql + ")";
        // A negated truth becomes a number; other kinds keep theirs, so a negated date stays a
        // Date.
        out->kind = a.kind == Kind::Truth ? Kind::Number : a.kind;
        break;
    }
    return kOk;
  }

  Status Binary(std::uint32_t op, std::uint16_t left, std::uint16_t right, int depth, Expr* out) {
    const char* sqlOp = nullptr;
    switch (op) {
      case kEq:
        sqlOp = "=";
        break;
      case kNe:
        sqlOp = "<>";
        break;
      case kGt:
        sqlOp = ">";
        break;
      case kLt:
        sqlOp = "<";
        break;
      case kGe:
        sqlOp = ">=";
        break;
      case kLe:
        sqlOp = "<=";
        break;
      case kAnd:
        sqlOp = "AND";
        break;
      case kOr:
        sqlOp = "OR";
        break;
      case kAdd:
        sqlOp = "+";
        break;
      case kSub:
        sqlOp = "-";
        break;
      case kMul:
        sqlOp = "*";
        break;
      case kDiv:
        sqlOp = "/";
        break;
      case kMod:
        sqlOp = "%";
        break;
      case kCont:
        break;
      case kReservedBinary:
      case kSum:
      case kCount:
      case kMin:
      case kMax:
      case kAvg:
      case kUdf:
        return Unsupported("operator not supported");
      default:
        return Bad("unknown binary operator");
    }
    Expr a, b;
    if (Status s = Node(left, depth + 1, &a); s != kOk) return s;
    if (Status s = Node(right, depth + 1, &b); s != kOk) return s;
    const bool text = a.kind == Kind::Text, textB = b.kind == Kind::Text;
    // Codes from kEq to kLe are treated as comparisons. Both sides must be text or both non-text;
    // dates and numbers are not told apart here. Text comparisons are forced to BINARY collation.
    if (op >= kEq && op <= kLe) {
      if (text != textB) return Mismatch("a text compared with a number or a date");
      out->sql = text ? "(" + a.sql + " COLLATE BINARY " + sqlOp + " " + b.sql + ")"
                      : "(" + a.sql + " " + sqlOp + " " + b.sql + ")";
      out->kind = Kind::Truth;
      return kOk;
    }
    if (op == kAnd || op == kOr) {
      if (text || textB) return Mismatch("a text is not a condition");
      if (op == kOr) hasOr_ = true;
      out->sql = "(" + a.sql + " " + sqlOp + " " + b.sql + ")";
      out->kind = Kind::Truth;
      return kOk;
    }
    if (op == kCont) {
      if (!text || !textB) return Mismatch("CONT takes two texts");
      // Case-insensitive containment: 'Hello' CONT 'ELL' becomes instr('hello', 'ell') = 2, which
      // is > 0.
      out->sql = "(instr(lower(" + a.sql + "), lower(" + b.sql + ")) > 0)";
      out->kind = Kind::Truth;
      return kOk;
    }
    if (text || textB) {
      // The only text arithmetic is text + text, which becomes concatenation.
      if (op != kAdd || !text || !textB) return Mismatch("arithmetic on a text");
      out->sql = "(" + a.sql + " || " + b.sql + ")";
      out->kind = Kind::Text;
      return kOk;
    }
    out->sql = "(" + a.sql + " " + sqlOp + " " + b.sql + ")";
    // A date plus or minus a non-date stays a Date, e.g. date + 7. Date − date and every other
    // operator give a Number.
    const bool dateLeft = a.kind == Kind::Date && b.kind != Kind::Date;
    out->kind = dateLeft && (op == kAdd || op == kSub) ? Kind::Date : Kind::Number;
    return kOk;
  }

  // SQLite's LIKE ignores case for ASCII letters by default, the only compare mode Node accepts.
  Status Like(std::uint16_t left, std::uint16_t right, int depth, Expr* out) {
    Expr a, b;
    if (Status s = Node(left, depth + 1, &a); s != kOk) return s;
    if (Status s = Node(right, depth + 1, &b); s != kOk) return s;
    if (a.kind != Kind::Text || b.kind != Kind::Text) return Mismatch("LIKE takes two texts");
    out->sql = "(" + a.sql + " LIKE " + b.sql + ")";
    out->kind = Kind::Truth;
    return kOk;
  }

  // nodes_ and lits_ are views into the caller's buffer, which must outlive the translator.
  std::span<const std::uint8_t> buf_, nodes_, lits_;
  std::span<const FilterField> fields_;
  std::string* why_;
  std::vector<bool> visited_;
  std::size_t count_ = 0, seen_ = 0;
  std::vector<Bound> binds_;
  bool hasOr_ = false;

 public:
  // Public so TranslateFilter can read it after Run.
  bool malformed_ = false;
};

}  // namespace

// Translates into a local Predicate and moves it into *out only on success, so *out is left as it
// was on failure. *malformed is filled in either way, and *why is written on every failure.
Status TranslateFilter(std::span<const std::uint8_t> buf, std::span<const FilterField> fields, Predicate* out,
                       std::string* why, bool* malformed) {
  Predicate p;
  Translator t(buf, fields, why);
  Status s = t.Run(&p);
  if (s == kOk) *out = std::move(p);
  if (malformed) *malformed = t.malformed_;
  return s;
}

}  // namespace dbe::detail
