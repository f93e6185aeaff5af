// The rules for names, passwords and patterns that the user tables store.
#include "userdb/names.h"

#include <algorithm>

#include "support/text.h"
#include "userdb/schema.h"

namespace lark::userdb {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Only bytes below 0x20 and DEL count; bytes of 0x80 and above are allowed in group names.
bool IsControl(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

}  // namespace

bool ValidLoginName(std::string_view name) noexcept {
  if (name.empty() || name.size() > kNameSize) return false;
  // Each byte must be printable ASCII from '!' to '~' other than ':', so spaces and non-ASCII
  // bytes are refused.
  return std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c <= '~' && c != ':'; });
}

bool ValidPassword(std::string_view password) noexcept {
  // Only the length is checked; a password may hold any bytes.
  return !password.empty() && password.size() <= kPasswordMax;
}

bool ValidGroupName(std::string_view name) noexcept {
  if (name.empty() || name.size() > kNameSize) return false;
  return std::none_of(name.begin(), name.end(), IsControl);
}

bool ValidFieldName(std::string_view name) noexcept {
  // A letter first, then letters, digits or underscores, e.g. "Dept_2" passes and "2nd" does not.
  if (name.empty() || name.size() > kNameSize || !IsAsciiLetter(name.front())) return false;
  if (!std::all_of(name.begin(), name.end(),
                   [](char c) { return IsAsciiLetter(c) || IsDigit(c) || c == '_'; })) {
    return false;
  }
  // ROWID and OID are refused in any case.
  return !EqualNoCase(name, "ROWID") && !EqualNoCase(name, "OID");
}

bool IsFixedUserField(std::string_view name) noexcept {
  // The four fixed columns of USERS match in any case.
  return EqualNoCase(name, kLoginName) || EqualNoCase(name, kPassType) || EqualNoCase(name, kPassHash) ||
         EqualNoCase(name, kSecGroups);
}

bool ValidAddressPattern(std::string_view pattern) noexcept {
  if (pattern.empty() || pattern.size() > 255) return false;
  return std::all_of(pattern.begin(), pattern.end(),
                     [](char c) { return IsDigit(c) || c == '.' || c == '*' || c == '?'; });
}

}  // namespace lark::userdb
