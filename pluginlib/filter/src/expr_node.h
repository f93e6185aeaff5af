// Nodes of filter expression trees, constants in their buffer form, and
// constant folding.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "pluginlib/expr_type.h"

namespace lark::plugin {

struct ExprNode {
  NodeClass cls = NodeClass::Constant;
  std::uint16_t code = dbe::kConstOp;
  std::unique_ptr<ExprNode> left, right;
  // Constants: their data type and bytes (little-endian; a string with its
  // terminator). Fields: type kFilterString and the name with its terminator.
  std::uint16_t type = 0;
  std::vector<std::uint8_t> data;
  std::uint16_t fieldNumber = 0;
  std::uint16_t fieldType = 0;
  std::uint16_t depth = 1;  // levels of the tree below and with this node
  // Filled when the buffer is written.
  std::uint16_t nodeOffset = 0;
  std::uint16_t literalOffset = 0;
};

std::unique_ptr<ExprNode> StringConstant(std::string_view text);
std::unique_ptr<ExprNode> FloatConstant(double v);
std::unique_ptr<ExprNode> LogicalConstant(bool v);
std::unique_ptr<ExprNode> DateConstant(std::int32_t day);
// An integer constant of an integer data type (5, 6, 12, 13), cut to it.
std::unique_ptr<ExprNode> IntegerConstant(std::uint16_t type, std::int64_t v);
std::unique_ptr<ExprNode> FieldNode(std::string_view name, std::uint16_t number, std::uint16_t fieldType);

// Folds a tree bottom-up; compare nodes and their operands stay as they are.
void Fold(std::unique_ptr<ExprNode>& node);

}  // namespace lark::plugin
