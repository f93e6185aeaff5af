// The leading integer of a text, read as the C library's strtol reads a
// decimal number (leading white space, one sign, digits up to the first
// other character) but saturated to the 32-bit range instead of wrapping.
#pragma once

#include <cstdint>
#include <string_view>

namespace lark::plugin {

// 0 when the text holds no number at its start.
int32_t LeadingInt32(std::string_view text) noexcept;

}  // namespace lark::plugin
