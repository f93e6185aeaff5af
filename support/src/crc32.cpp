// CRC-32 with the reflected polynomial, table built at compile time.
#include "support/crc32.h"

#include <array>

#include "platform/ascii.h"

namespace lark {
namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Each entry is byte i pushed through eight shift steps, XORing in the reflected polynomial
    // whenever the bit shifted out was set.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

// The register's low byte XOR the input byte picks the table entry, and the rest of the register
// shifts down eight bits.
uint32_t CrcStep(uint8_t byte, uint32_t crc) noexcept { return kTable[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

uint32_t CrcContinue(std::string_view text, uint32_t crc, int caseSensitive) noexcept {
  for (char c : text) crc = CrcStep(static_cast<uint8_t>(caseSensitive ? c : platform::UpperAsciiChar(c)), crc);
  return crc;
}

uint32_t CrcString(std::string_view text, uint32_t start, int caseSensitive) noexcept {
  // Only the start is inverted, so CrcContinue(b, CrcString(a, s, c), c) equals CrcString of a
  // followed by b.
  return CrcContinue(text, ~start, caseSensitive);
}

}  // namespace lark
