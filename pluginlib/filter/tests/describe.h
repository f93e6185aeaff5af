// Test helper: a filter buffer described as text, e.g. =(F1,S"AB"), after
// checking its header and offsets.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace lark::plugin::filter_test {

// "" for a buffer of no nodes; "<bad: why>" for a malformed one.
std::string Describe(std::span<const std::uint8_t> buf);

}  // namespace lark::plugin::filter_test
