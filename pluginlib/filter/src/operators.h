// The filter operator table: codes 1 to 30 with their words, node classes
// and precedences. Words match without case; the table is searched from
// code 30 down, so "-" is always the subtraction (17).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "pluginlib/expr_type.h"

namespace lark::plugin {

struct OperatorInfo {
  std::uint16_t code;
  std::string_view word;  // empty: reached only through PushOperator
  NodeClass cls;
  int precedence;
};

// The operator of a code, or nullopt for a code outside 1..30.
std::optional<OperatorInfo> OperatorByCode(std::uint16_t code);
// The operator a token's text names.
std::optional<OperatorInfo> OperatorByWord(std::string_view word);

}  // namespace lark::plugin
