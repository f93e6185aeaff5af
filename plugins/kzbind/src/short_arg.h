// Short strings for engine calls: a length byte and up to 255 bytes, made
// from a text that the caller has checked fits, and read back whole.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kz_api.h"
#include "pluginlib/ascii.h"

namespace lark::kzbind::detail {

class ShortArg {
 public:
  // `text` holds at most 255 bytes; with `upper`, ASCII letters are
  // upper-cased in this copy (never in the caller's text).
  explicit ShortArg(std::string_view text, bool upper = false) {
    bytes_[0] = static_cast<uint8_t>(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
      bytes_[1 + i] = static_cast<uint8_t>(upper ? plugin::UpperChar(text[i]) : text[i]);
  }
  const uint8_t* data() const noexcept { return bytes_.data(); }

 private:
  std::array<uint8_t, KZ_STRING_SIZE> bytes_{};
};

// The text of a short string (its length byte's count of bytes).
inline std::string FromShort(const uint8_t* s) {
  return s ? std::string(reinterpret_cast<const char*>(s + 1), s[0]) : std::string();
}

}  // namespace lark::kzbind::detail
