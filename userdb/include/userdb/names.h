// The rules for what the user tables store: login names, passwords, group
// names, custom field names and address patterns. The routines, the user
// tool and the administration windows all check with these, so they agree
// with the server and with registration.
#pragma once

#include <cstddef>
#include <string_view>

namespace lark::userdb {

// The most the server reads of a password from Basic credentials.
inline constexpr std::size_t kPasswordMax = 79;

// A login name: 1 to 31 printable ASCII characters, no blank and no ":"
// (Basic credentials end the name at the first colon, and a blank would
// split the user field of an access log line).
bool ValidLoginName(std::string_view name) noexcept;
inline constexpr std::string_view kLoginNameRule =
    "a login name is 1 to 31 printable characters without blanks or \":\"";

// A password: 1 to 79 characters.
bool ValidPassword(std::string_view password) noexcept;
inline constexpr std::string_view kPasswordRule = "a password has 1 to 79 characters";

// A group name: 1 to 31 characters without control bytes.
bool ValidGroupName(std::string_view name) noexcept;
inline constexpr std::string_view kGroupNameRule =
    "a group name is 1 to 31 characters without control characters";

// A custom field name: 1 to 31 letters, digits or "_", beginning with a
// letter; not ROWID or OID (the storage layer would read those as the row
// number), compared without case.
bool ValidFieldName(std::string_view name) noexcept;
inline constexpr std::string_view kFieldNameRule =
    "a field name is 1 to 31 letters, digits or \"_\" beginning with a letter";

// LOGINNAME, PASSTYPE, PASSHASH or SECGROUPS, compared without case: never
// a custom field.
bool IsFixedUserField(std::string_view name) noexcept;

// An address pattern: 1 to 255 characters of digits, ".", "*" and "?".
bool ValidAddressPattern(std::string_view pattern) noexcept;
inline constexpr std::string_view kAddressPatternRule =
    "an address pattern is 1 to 255 characters of digits, \".\", \"*\" and \"?\"";

}  // namespace lark::userdb
