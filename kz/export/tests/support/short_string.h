// Short strings (a length byte and up to 255 bytes) for calls through the
// engine's exports, and the text of one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kz_test {

class PStr {
 public:
  PStr(std::string_view text = {}) {
    bytes_.fill(0);
    std::size_t n = text.size() < 255 ? text.size() : 255;
    bytes_[0] = static_cast<uint8_t>(n);
    for (std::size_t i = 0; i < n; ++i) bytes_[1 + i] = static_cast<uint8_t>(text[i]);
  }
  const uint8_t* get() const { return bytes_.data(); }
  operator const uint8_t*() const { return bytes_.data(); }

 private:
  std::array<uint8_t, 256> bytes_;
};

inline std::string StrOf(const uint8_t* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

}  // namespace kz_test
