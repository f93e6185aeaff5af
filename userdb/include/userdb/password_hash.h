// The password hash of the user table (PASSTYPE 1): a CRC-32 (reflected
// polynomial 0xEDB88320, no final inversion) of the upper-cased password,
// from the fixed start value, stored as a signed 32-bit integer. It is
// password-equivalent: never show, log or print a stored hash.
#pragma once

#include <cstdint>
#include <string_view>

namespace lark::userdb {

// The start value every component uses. The register starts as its
// complement, so the empty password hashes to 0, which never logs in.
inline constexpr std::uint32_t kPasswordStart = 0xFFFFFFFF;
inline constexpr std::int32_t kPassTypeCrc = 1;

// The register after the upper-cased bytes, from ~start.
std::uint32_t UserCrc(std::string_view bytes, std::uint32_t start) noexcept;
// PASSHASH of a password.
std::int32_t PasswordHash(std::string_view password) noexcept;

}  // namespace lark::userdb
