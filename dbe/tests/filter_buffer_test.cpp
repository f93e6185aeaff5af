// Filter buffers checked whole and turned into SQL: well-formed buffers,
// every malformed shape answering a status, unlike types, and the
// operators the engine does not evaluate.
#include <gtest/gtest.h>

#include <functional>

#include "filter_sql.h"

namespace dbe::detail {
namespace {

// A tree that serialises in pre-order as the compiler writes it.
struct N {
  // cls selects the layout Writer::Write emits (1 one child, 2 two children, 3 two children after
  // ci and partial, 4 field, 5 constant), and op is the code written right after it; field, type
  // and data are only written for classes 4 and 5.
  std::uint32_t cls = 0, op = 0;
  std::vector<N> kids;
  std::uint16_t field = 0;  // field nodes
  std::uint16_t type = 0;   // constants
  std::vector<std::uint8_t> data;
  // ci and partial are written only for class 3 nodes; ci defaults to 1, and setting it to 0 makes
  // the engine answer kNotSupported.
  std::uint16_t ci = 1, partial = 0;
};

N Make(std::uint32_t cls, std::uint32_t op, std::vector<N> kids = {}) {
  N n;
  n.cls = cls;
  n.op = op;
  n.kids = std::move(kids);
  return n;
}

// The field number indexes Fields() from 1, so 0 and 6 are rejected; the name lands NUL-terminated
// in the literal area, and the node keeps only its offset there.
N Field(std::uint16_t n, std::string name = "X") {
  N f = Make(4, 13);
  f.field = n;
  f.data.assign(name.begin(), name.end());
  f.data.push_back(0);
  return f;
}
// The terminator counts in the constant's size, so "AB" gives 3 bytes.
N Str(std::string s) {
  N c = Make(5, 14);
  c.type = 1;
  c.data.assign(s.begin(), s.end());
  c.data.push_back(0);
  return c;
}
// Little-endian in four bytes: 5 becomes 05 00 00 00.
N Int32(std::int32_t v) {
  N c = Make(5, 14);
  c.type = 6;
  // Shifting through uint32_t gives negative values their two's-complement bytes instead of
  // relying on a signed shift.
  for (int i = 0; i < 4; ++i) c.data.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
  return c;
}
N Un(std::uint32_t op, N a) { return Make(1, op, {std::move(a)}); }
N Bin(std::uint32_t op, N a, N b) { return Make(2, op, {std::move(a), std::move(b)}); }
N Like(N a, N b) { return Make(3, 30, {std::move(a), std::move(b)}); }

// Node and literal bytes grow apart, so every offset Write stores is relative to the start of its
// own area; count becomes the header's node count.
struct Writer {
  std::vector<std::uint8_t> nodes, lits;
  int count = 0;
  static void Put16(std::vector<std::uint8_t>& v, std::size_t at, std::size_t x) {
    v[at] = static_cast<std::uint8_t>(x);
    v[at + 1] = static_cast<std::uint8_t>(x >> 8);
  }
  static void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
  }
  // Pre-order: the parent's slots are reserved first, then each child is written and its offset
  // stored into the parent's slot. Slots are addressed by index, so growth of nodes during the
  // recursion cannot invalidate them.
  std::size_t Write(const N& n) {
    // Bytes per class: 8 for cls and op, plus one child slot (10), two slots (12), ci, partial and
    // two slots (16), field and name offset (12), or type, size and data offset (14); index 0 is
    // unused.
    static const std::size_t kSize[] = {0, 10, 12, 16, 12, 14};
    const std::size_t at = nodes.size();
    ++count;
    nodes.resize(at + kSize[n.cls]);
    Put32(nodes, at, n.cls);
    Put32(nodes, at + 4, n.op);
    if (n.cls == 4 || n.cls == 5) {
      const std::size_t lit = lits.size();
      lits.insert(lits.end(), n.data.begin(), n.data.end());
      if (n.cls == 4) {
        Put16(nodes, at + 8, n.field);
        Put16(nodes, at + 10, lit);
      } else {
        Put16(nodes, at + 8, n.type);
        Put16(nodes, at + 10, n.data.size());
        Put16(nodes, at + 12, lit);
      }
      return at;
    }
    // In class 3 the child slots begin at 12 because ci and partial occupy bytes 8 to 11.
    const std::size_t first = n.cls == 3 ? 12 : 8;
    if (n.cls == 3) {
      Put16(nodes, at + 8, n.ci);
      Put16(nodes, at + 10, n.partial);
    }
    for (std::size_t i = 0; i < n.kids.size(); ++i) Put16(nodes, at + first + 2 * i, Write(n.kids[i]));
    return at;
  }
};

// Header of five 16-bit values: version 2, total length, node count, node area start (10) and
// literal area start. For the malformed test's tree: nodes 12+12+14=38, literals "CODE\0" and
// "AB\0" make 8, total 56, literals from 48.
std::vector<std::uint8_t> Buffer(const N* root) {
  Writer w;
  // Without a root the buffer is the bare header: 10 bytes, no nodes.
  if (root) w.Write(*root);
  std::vector<std::uint8_t> b(10);
  Writer::Put16(b, 0, 2);
  Writer::Put16(b, 2, 10 + w.nodes.size() + w.lits.size());
  Writer::Put16(b, 4, w.count);
  Writer::Put16(b, 6, 10);
  Writer::Put16(b, 8, 10 + w.nodes.size());
  b.insert(b.end(), w.nodes.begin(), w.nodes.end());
  b.insert(b.end(), w.lits.begin(), w.lits.end());
  return b;
}

// Field numbers 1 to 5 pick these entries in order; the names are already quoted identifiers and
// appear verbatim in the expected SQL.
const std::vector<FilterField>& Fields() {
  static const std::vector<FilterField> f = {{FieldType::String, "\"CODE\""},
                                             {FieldType::Int32, "\"N\""},
                                             {FieldType::Date, "\"BORN\""},
                                             {FieldType::Blob, "\"MEMO\""},
                                             {FieldType::Logical, "\"OK\""}};
  return f;
}

// The explanation in why is dropped; a local Predicate serves callers that only want the status.
Status Translate(const std::vector<std::uint8_t>& b, Predicate* p = nullptr) {
  Predicate local;
  std::string why;
  return TranslateFilter(b, Fields(), p ? p : &local, &why);
}

TEST(FilterBuffer, WellFormedBuffersBecomeBoundConditions) {
  struct Case {
    N root;
    std::string sql;
    std::size_t binds;
  };
  // Each constant becomes a "?" with one bind, while fields and the unary tests add none: the
  // second case binds only the 5.
  const Case cases[] = {
      {Bin(3, Field(1), Str("AB")), "(\"CODE\" COLLATE BINARY = ?)", 1},
      {Bin(10, Bin(5, Field(2), Int32(5)), Un(1, Field(1))), "((\"N\" > ?) AND (coalesce(\"CODE\", '') = ''))", 1},
      {Bin(11, Un(2, Field(3)), Un(9, Field(5))), "((\"BORN\" IS NOT NULL) OR (NOT \"OK\"))", 0},
      {Like(Field(1), Str("a%")), "(\"CODE\" LIKE ?)", 1},
      {Bin(27, Field(1), Str("mi")), "(instr(lower(\"CODE\"), lower(?)) > 0)", 1},
      {Bin(3, Bin(16, Field(1), Str("x")), Str("ABx")), "((\"CODE\" || ?) COLLATE BINARY = ?)", 2},
      {Bin(3, Bin(16, Field(3), Int32(1)), Bin(19, Field(2), Int32(2))), "((\"BORN\" + ?) = (\"N\" / ?))", 2},
      {Field(5), "\"OK\"", 0},
  };
  for (const Case& k : cases) {
    Predicate p;
    ASSERT_EQ(kOk, Translate(Buffer(&k.root), &p)) << k.sql;
    EXPECT_EQ(k.sql, p.sql);
    EXPECT_EQ(k.binds, p.binds.size());
  }
  // hasOr is false for a lone comparison and true for the OR case.
  Predicate p;
  ASSERT_EQ(kOk, Translate(Buffer(&cases[0].root), &p));
  EXPECT_EQ("AB", p.binds[0].s);
  EXPECT_FALSE(p.hasOr);
  ASSERT_EQ(kOk, Translate(Buffer(&cases[2].root), &p));
  EXPECT_TRUE(p.hasOr);
  ASSERT_EQ(kOk, Translate(Buffer(nullptr), &p));  // no nodes: no restriction
  EXPECT_TRUE(p.empty());
}

TEST(FilterBuffer, MalformedBuffersAnswerAStatus) {
  const N good = Bin(3, Field(1, "CODE"), Str("AB"));
  using Mutate = std::function<void(std::vector<std::uint8_t>&)>;
  // Builds a mutation that overwrites one 16-bit value at a byte position of the buffer.
  auto set16 = [](std::size_t at, std::size_t v) {
    return [at, v](std::vector<std::uint8_t>& b) { Writer::Put16(b, at, v); };
  };
  struct Case {
    std::string what;
    Mutate mutate;
    Status status;
  };
  // Node area from 10: "=" at 10, field at 22, constant at 34; literals at 48.
  const Case cases[] = {
      {"short", [](auto& b) { b.resize(9); }, kInvalidFilter},
      {"version", set16(0, 3), kInvalidFilter},
      {"total", set16(2, 57), kInvalidFilter},
      {"trailing byte", [](auto& b) { b.push_back(0); }, kInvalidFilter},
      {"count high", set16(4, 4), kInvalidFilter},
      {"count low", set16(4, 2), kInvalidFilter},
      {"node start", set16(6, 12), kInvalidFilter},
      {"literal start past the end", set16(8, 400), kInvalidFilter},
      {"literal start inside a node", set16(8, 40), kInvalidFilter},
      {"left offset outside", set16(18, 200), kInvalidFilter},
      {"a node used twice", set16(20, 12), kInvalidFilter},
      {"a circle", set16(18, 0), kInvalidFilter},
      {"unknown class", [](auto& b) { Writer::Put32(b, 10, 6); }, kInvalidFilter},
      {"field with the constant code", [](auto& b) { Writer::Put32(b, 26, 14); }, kInvalidFilter},
      {"field number 0", set16(30, 0), kInvalidFilter},
      {"field number too high", set16(30, 6), kInvalidFilter},
      {"field name outside", set16(32, 300), kInvalidFilter},
      {"string without terminator", [](auto& b) { b[b.size() - 1] = 'C'; }, kInvalidFilter},
      {"constant size wrong", set16(44, 9), kInvalidFilter},
      {"constant type BLOB", set16(42, 3), kInvalidFilter},
      {"unknown operator", [](auto& b) { Writer::Put32(b, 14, 31); }, kInvalidFilter},
      {"aggregate", [](auto& b) { Writer::Put32(b, 14, 22); }, kNotSupported},
      {"UDF", [](auto& b) { Writer::Put32(b, 14, 28); }, kNotSupported},
  };
  // Each case mutates a fresh copy of the good buffer, so exactly one thing is wrong at a time.
  for (const Case& k : cases) {
    std::vector<std::uint8_t> b = Buffer(&good);
    // The byte positions in the cases hold only while the good buffer has this exact 56-byte
    // layout.
    ASSERT_EQ(56u, b.size());
    k.mutate(b);
    EXPECT_EQ(k.status, Translate(b)) << k.what;
  }
  // Cutting a good buffer anywhere, or flipping any byte, never crashes.
  const std::vector<std::uint8_t> whole = Buffer(&good);
  // Every strict prefix from 0 to 55 bytes, the empty one included, must fail.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    EXPECT_NE(kOk, Translate(std::vector<std::uint8_t>(whole.begin(), whole.begin() + n)));
  }
  // Statuses are not checked because some flips leave a valid buffer (0x01 turns "AB" into "@B");
  // only finishing is required.
  for (std::size_t i = 0; i < whole.size(); ++i) {
    for (std::uint8_t x : {0x00, 0x01, 0x80, 0xFF}) {
      std::vector<std::uint8_t> b = whole;
      b[i] ^= x;
      Translate(b);
    }
  }
}

TEST(FilterBuffer, TypesAndOperatorsTheEngineJudges) {
  struct Case {
    std::string what;
    N root;
    Status status;
  };
  // The same LIKE with ci cleared is refused as unsupported rather than invalid.
  N ci0 = Like(Field(1), Str("a"));
  ci0.ci = 0;
  // 300 NOTs around a logical field give 301 nodes in a chain that is too deep; the offsets still
  // fit in 16 bits.
  N deep = Field(5);
  for (int i = 0; i < 300; ++i) deep = Un(9, std::move(deep));
  const Case cases[] = {
      {"text against number", Bin(3, Field(1), Int32(5)), kInvalidFilter},
      {"number against text", Bin(5, Field(2), Str("5")), kInvalidFilter},
      {"text as a condition", Field(1), kInvalidFilter},
      {"text AND", Bin(10, Field(1), Field(5)), kInvalidFilter},
      {"text minus", Bin(17, Field(1), Str("x")), kInvalidFilter},
      {"LIKE on a number", Like(Field(2), Str("1%")), kInvalidFilter},
      {"a BLOB field", Un(1, Field(4)), kNotSupported},
      {"case-sensitive LIKE", ci0, kNotSupported},
      {"CONTINUE", Un(29, Field(5)), kNotSupported},
      {"too deep", deep, kInvalidFilter},
  };
  for (const Case& k : cases) EXPECT_EQ(k.status, Translate(Buffer(&k.root))) << k.what;
}

}  // namespace
}  // namespace dbe::detail
