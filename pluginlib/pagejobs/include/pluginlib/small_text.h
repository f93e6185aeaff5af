// Small text helpers over terminated texts in caller buffers: appending a
// number or a character, and the client's address in dotted decimal.
// `size` is the buffer's capacity with its terminator; nothing is ever
// written past it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lark/serverdata.h"

namespace lark::plugin {

// The size of a buffer that holds any dotted IPv4 address.
inline constexpr std::size_t kAddressTextSize = 16;

// Appends the decimal text of n, whole or not at all; answers whether it
// was appended.
bool AppendInt(char* text, int32_t n, std::size_t size) noexcept;
// Appends ch when it fits; NUL leaves the text unchanged.
bool AppendChar(char* text, char ch, std::size_t size) noexcept;
// The four bytes of sd's ClientAddr in the order they are stored (network
// order), each in decimal without leading zeros, separated by "."; out
// holds at least kAddressTextSize bytes. Answers out.
char* ClientAddressText(const SERVERDATA* sd, char* out) noexcept;

}  // namespace lark::plugin
