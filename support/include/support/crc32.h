// CRC-32 over texts (the reflected polynomial 0xEDB88320), for cache keys,
// form checksums and the password hash. No final inversion.
#pragma once

#include <cstdint>
#include <string_view>

namespace lark {

uint32_t CrcStep(uint8_t byte, uint32_t crc) noexcept;
// The register starts as ~start; each character goes through CrcStep,
// upper-cased first (ASCII letters) unless caseSensitive is non-zero.
uint32_t CrcString(std::string_view text, uint32_t start, int caseSensitive) noexcept;
// The same without the initial inversion, continuing a register.
uint32_t CrcContinue(std::string_view text, uint32_t crc, int caseSensitive) noexcept;

}  // namespace lark
