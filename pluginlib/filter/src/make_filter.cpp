// Writing the filter buffer: header, nodes in pre-order, then the literals
// of field and constant nodes in the same order, all little-endian.
#include <functional>

#include "expr_node.h"
#include "pluginlib/expr_type.h"
#include "support/counting_alloc.h"

namespace lark::plugin {
namespace {

constexpr std::size_t kHeader = dbe::kFilterHeaderSize;
constexpr std::size_t kMaxBuffer = dbe::kFilterMaxSize;

// Running sizes of the node and literal areas and the node count, filled in by Place.
struct Layout {
  std::size_t nodes = 0, literals = 0, count = 0;
};

// Gives every node its offsets, in pre-order. False when an offset does
// not fit 16 bits.
bool Place(ExprNode& n, Layout& l) {
  // Each offset is checked before its cast to 16 bits; MakeFilter checks the total again.
  if (l.nodes > kMaxBuffer) return false;
  n.nodeOffset = static_cast<std::uint16_t>(l.nodes);
  // A node's size depends on its class only; each field or constant adds its data bytes,
  // terminator included, to the literal area.
  l.nodes += dbe::FilterNodeSize(n.cls);
  ++l.count;
  if (n.cls == NodeClass::Field || n.cls == NodeClass::Constant) {
    if (l.literals > kMaxBuffer) return false;
    n.literalOffset = static_cast<std::uint16_t>(l.literals);
    l.literals += n.data.size();
  }
  // Node first, then left, then right, so the root sits at node offset 0.
  if (n.left && !Place(*n.left, l)) return false;
  if (n.right && !Place(*n.right, l)) return false;
  return true;
}

// Only the low 16 bits of v are written.
void Put16(std::uint8_t* p, std::size_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void Write(const ExprNode& n, std::uint8_t* nodes, std::uint8_t* literals) {
  // Each node begins with its class and code as 32-bit values, and the words after them depend on
  // the class; Place set every offset beforehand, so children can be written after their parent.
  std::uint8_t* p = nodes + n.nodeOffset;
  Put32(p, static_cast<std::uint32_t>(n.cls));
  Put32(p + 4, n.code);
  switch (n.cls) {
    case NodeClass::Unary:
      Put16(p + 8, n.left->nodeOffset);
      break;
    case NodeClass::Binary:
      Put16(p + 8, n.left->nodeOffset);
      Put16(p + 10, n.right->nodeOffset);
      break;
    case NodeClass::Compare:
      Put16(p + 8, 1);  // case-insensitive
      Put16(p + 10, 0);  // partial length
      Put16(p + 12, n.left->nodeOffset);
      Put16(p + 14, n.right->nodeOffset);
      break;
    case NodeClass::Field:
      Put16(p + 8, n.fieldNumber);
      Put16(p + 10, n.literalOffset);
      break;
    case NodeClass::Constant:
      Put16(p + 8, n.type);
      Put16(p + 10, n.data.size());
      Put16(p + 12, n.literalOffset);
      break;
  }
  if (n.cls == NodeClass::Field || n.cls == NodeClass::Constant) {
    std::copy(n.data.begin(), n.data.end(), literals + n.literalOffset);
  }
  if (n.left) Write(*n.left, nodes, literals);
  if (n.right) Write(*n.right, nodes, literals);
}

}  // namespace

void FilterBuffer::Free() noexcept {
  if (data_) lark::mem::FreeMem(data_);
  data_ = nullptr;
  size_ = 0;
}

FilterBuffer ExprType::MakeFilter() {
  // After a failed Encode the stack is left untouched and an empty buffer comes back.
  if (error_) return {};
  Layout l;
  // Only the last tree on the stack is folded and written; an empty stack gives a header alone
  // with no nodes.
  if (!stack_.empty()) {
    Fold(stack_.back());
    if (!Place(*stack_.back(), l)) {
      Fail("the filter is longer than 65535 bytes");
      return {};
    }
  }
  const std::size_t total = kHeader + l.nodes + l.literals;
  if (total > kMaxBuffer) {
    Fail("the filter is longer than 65535 bytes");
    return {};
  }
  // The bytes come from the counting allocator and go back through FreeMem when the FilterBuffer
  // is freed.
  auto* buf = static_cast<std::uint8_t*>(lark::mem::GetMem(total, "ExprType::MakeFilter"));
  if (!buf) {
    Fail("out of memory");
    return {};
  }
  // Header: version, total size, node count, then where the node and literal areas start in the
  // buffer.
  Put16(buf, dbe::kFilterVersion);
  Put16(buf + 2, total);
  Put16(buf + 4, l.count);
  Put16(buf + 6, kHeader);
  Put16(buf + 8, kHeader + l.nodes);
  if (!stack_.empty()) Write(*stack_.back(), buf + kHeader, buf + kHeader + l.nodes);
  return FilterBuffer(buf, total);
}

}  // namespace lark::plugin
