// Test helper: filter buffers as text.
#include "describe.h"

#include <cstring>
#include <map>
#include <sstream>

namespace lark::plugin::filter_test {
namespace {

// Walks a filter buffer from its root node and renders each node as text; `nodes` and `lits` are
// byte offsets of the node and literal areas, and `seen` counts every node reached so Describe can
// compare it with the header's count.
struct Reader {
  std::span<const std::uint8_t> buf;
  std::size_t nodes = 0, lits = 0;
  int seen = 0;

  // Little-endian reads; U32 is two U16 reads, low half first.
  std::uint32_t U16(std::size_t at) const { return buf[at] | (buf[at + 1] << 8); }
  std::uint32_t U32(std::size_t at) const { return U16(at) | (U16(at + 2) << 16); }

  std::string Node(std::size_t off) {
    ++seen;
    // Node offsets are relative to the node area, so offset 0 is the first node, the root.
    const std::size_t at = nodes + off;
    const std::uint32_t cls = U32(at), op = U32(at + 4);
    static const std::map<std::uint32_t, std::string> kWords = {
        {1, "IsBlank"}, {2, "NotBlank"}, {3, "="},  {4, "!="},  {5, ">"},     {6, "<"},  {7, ">="},
        {8, "<="},      {9, "!"},        {10, "&&"}, {11, "||"}, {15, "neg"},  {16, "+"}, {17, "-"},
        {18, "*"},      {19, "/"},       {20, "%"},  {27, "CONT"}, {29, "CONTINUE"}, {30, "LIKE"}};
    const std::string word = kWords.count(op) ? kWords.at(op) : std::to_string(op);
    std::ostringstream o;
    // Class 1 has one operand offset at +8, class 2 has two at +8 and +10, and class 3 has two
    // extra values printed as "/ci" and "p" before its operands at +12 and +14. Class 4 is a field
    // number plus a name offset into the literals, and class 5 is a constant: type, size, literal
    // offset.
    switch (cls) {
      case 1:
        o << word << "(" << Node(U16(at + 8)) << ")";
        break;
      case 2:
        o << word << "(" << Node(U16(at + 8)) << "," << Node(U16(at + 10)) << ")";
        break;
      case 3:
        o << word << "/ci" << U16(at + 8) << "p" << U16(at + 10) << "(" << Node(U16(at + 12)) << ","
          << Node(U16(at + 14)) << ")";
        break;
      case 4: {
        const char* name = reinterpret_cast<const char*>(buf.data() + lits + U16(at + 10));
        o << "F" << U16(at + 8) << ":" << name;
        break;
      }
      case 5: {
        const std::uint32_t type = U16(at + 8), size = U16(at + 10);
        const std::size_t d = lits + U16(at + 12);
        switch (type) {
          case 1:
            // The size counts the terminating zero, so a string of size 3 prints two characters,
            // e.g. "AB".
            o << "S\"" << std::string(reinterpret_cast<const char*>(buf.data() + d), size - 1) << "\"";
            break;
          case 2:
            o << "D" << static_cast<std::int32_t>(U32(d));
            break;
          case 4:
            o << "L" << U32(d);
            break;
          case 5:
            o << "I16:" << static_cast<std::int16_t>(U16(d));
            break;
          case 6:
            o << "I32:" << static_cast<std::int32_t>(U32(d));
            break;
          case 12:
            o << "U16:" << U16(d);
            break;
          case 13:
            o << "U32:" << U32(d);
            break;
          case 7: {
            // Eight literal bytes, low word first, reinterpreted as a double through memcpy.
            std::uint64_t bits = static_cast<std::uint64_t>(U32(d)) | (static_cast<std::uint64_t>(U32(d + 4)) << 32);
            double v;
            std::memcpy(&v, &bits, sizeof v);
            o << "F:" << v;
            break;
          }
          default:
            o << "?" << type;
        }
        break;
      }
      default:
        o << "?class" << cls;
    }
    return o.str();
  }
};

}  // namespace

std::string Describe(std::span<const std::uint8_t> buf) {
  if (buf.size() < 10) return "<bad: short>";
  Reader r{buf};
  // The header is five U16 values. The first must be 2, the second the whole buffer size, the
  // fourth the node-area start (10), and the fifth the literal-area start. The third, the node
  // count, is checked after the walk.
  if (r.U16(0) != 2 || r.U16(2) != buf.size() || r.U16(6) != 10) return "<bad: header>";
  r.nodes = 10;
  r.lits = r.U16(8);
  const int count = static_cast<int>(r.U16(4));
  // A buffer of no nodes, as a blank text gives, describes as the empty string.
  if (count == 0) return "";
  std::string s = r.Node(0);
  // A node never reached from the root, or one reached twice, makes `seen` differ from the count.
  if (r.seen != count) return "<bad: count>";
  return s;
}

}  // namespace lark::plugin::filter_test
