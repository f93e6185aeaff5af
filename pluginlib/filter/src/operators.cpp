// The filter operator table.
#include "operators.h"

#include <array>

#include "support/text.h"

namespace lark::plugin {
namespace {

using C = NodeClass;

// Entries sit in code order, so OperatorByCode indexes by code - 1; a higher precedence binds
// tighter in Encode, and entries with an empty word can't be named in filter text.
constexpr std::array<OperatorInfo, 30> kOperators = {{
    {1, "IsBlank", C::Unary, 6},   {2, "NotBlank", C::Unary, 6}, {3, "=", C::Binary, 3},
    {4, "!=", C::Binary, 3},       {5, ">", C::Binary, 3},       {6, "<", C::Binary, 3},
    {7, ">=", C::Binary, 3},       {8, "<=", C::Binary, 3},      {9, "!", C::Unary, 2},
    {10, "&&", C::Binary, 1},      {11, "||", C::Binary, 1},     {12, "", C::Unary, 6},
    {13, "", C::Unary, 6},         {14, "", C::Unary, 6},        {15, "-", C::Unary, 6},
    {16, "+", C::Binary, 4},       {17, "-", C::Binary, 4},      {18, "*", C::Binary, 5},
    {19, "/", C::Binary, 5},       {20, "%", C::Binary, 5},      {21, "", C::Binary, 5},
    {22, "SUM", C::Binary, 0},     {23, "COUNT", C::Binary, 0},  {24, "MIN", C::Binary, 0},
    {25, "MAX", C::Binary, 0},     {26, "AVG", C::Binary, 0},    {27, "CONT", C::Binary, 0},
    {28, "UDF", C::Binary, 0},     {29, "CONTINUE", C::Unary, 6}, {30, "LIKE", C::Compare, 3},
}};

}  // namespace

std::optional<OperatorInfo> OperatorByCode(std::uint16_t code) {
  // Code 0 and codes past the table's end give nullopt.
  if (code < 1 || code > kOperators.size()) return std::nullopt;
  return kOperators[code - 1];
}

std::optional<OperatorInfo> OperatorByWord(std::string_view word) {
  // Searching from the end makes "-" find subtraction (17) before unary minus (15); entries with
  // empty words are skipped, so an empty token never matches them.
  for (auto it = kOperators.rbegin(); it != kOperators.rend(); ++it) {
    if (!it->word.empty() && lark::EqualNoCase(it->word, word)) return *it;
  }
  return std::nullopt;
}

}  // namespace lark::plugin
