// Reply control for the library's own template functions: the status that
// replaces the reply's own and the key of its MIME look-up. Both answer the
// CheckSlot code and act only on 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace lark::hostapi {

uint8_t SetReplyStatus(int32_t cid, int32_t status) noexcept;
// The first 12 characters of `key`.
uint8_t SetReplyMimeExt(int32_t cid, std::string_view key) noexcept;

}  // namespace lark::hostapi
