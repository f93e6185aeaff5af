// The group expression of `ingroup`: group names and parenthesised
// sub-expressions joined by the words "and" and "or" (whole words, without
// case), read from left to right without precedence. A word ends at a
// blank, ")" or the end; empty words (repeated blanks) are skipped. The
// first operand gives the value, "and" and "or" combine the value so far
// with the next operand, and an operand with no operator before it
// replaces the value. ")" ends its level (at the top, the expression); the
// end of the text closes every open level.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace lark::kit {

inline constexpr int kMaxGroupNesting = 64;

// Whether the groups (a user's SECGROUPS lines) satisfy the expression; a
// name is true when a line equals it without case. Nothing (no answer) when
// parentheses nest deeper than kMaxGroupNesting.
std::optional<bool> EvaluateGroups(std::string_view expression, std::span<const std::string_view> groups);

}  // namespace lark::kit
