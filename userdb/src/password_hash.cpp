// The password hash.
#include "userdb/password_hash.h"

#include "support/crc32.h"

namespace lark::userdb {

std::uint32_t UserCrc(std::string_view bytes, std::uint32_t start) noexcept {
  // The start value is passed through, so callers can chain a CRC across several strings.
  return CrcString(bytes, start, 0);
}

std::int32_t PasswordHash(std::string_view password) noexcept {
  // The unsigned CRC is stored as a signed 32-bit value, so results of 2^31 and above come out
  // negative.
  return static_cast<std::int32_t>(UserCrc(password, kPasswordStart));
}

}  // namespace lark::userdb
