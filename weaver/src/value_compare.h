// Numbers in page texts and the comparisons of the `$case` family.
#pragma once

#include <cstdint>
#include <string_view>

namespace lark::weaver {

enum class ValueKind { Integer = 0, Real = 1, Text = 2 };

// After a leading run of blanks, "+" and "-": digits only is an integer;
// digits with at most one "." and one "e" or "E" is a real; anything else
// (or nothing) is text.
ValueKind KindOf(std::string_view text) noexcept;

// Leading blanks, one sign, then digits up to the first other character;
// no digits is 0. 32-bit, wrapping.
int32_t ParseInt(std::string_view text) noexcept;
// Leading blanks, one sign, then a decimal number; nothing readable is 0.
double ParseReal(std::string_view text) noexcept;

// Whether the case tag of command `code` holds for the switch value.
bool CaseHolds(int32_t code, std::string_view switchValue, std::string_view caseValue) noexcept;

}  // namespace lark::weaver
