// The text lists kept in the user tables' BLOB fields (SECGROUPS, GROUPS,
// USERS, IPADDR): each entry followed by one CR, nothing else; an entry
// holds at most 255 characters; an empty list is an empty BLOB.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lark::userdb {

inline constexpr std::size_t kListEntryMax = 255;

// The BLOB bytes of a list: each entry cut to 255 characters, then a CR.
// nullopt when an entry holds a CR or a NUL, which the next read would
// split into two entries.
std::optional<std::string> ListToBlob(std::span<const std::string> entries);

// The administration read: an entry ends at a CR or a NUL and keeps its
// first 255 characters; an LF is an ordinary byte; empty entries are kept.
// The bytes after the last terminator are not an entry: they go to
// *dropped (its first 255 characters; empty when there are none), so a
// caller can warn before a store loses them.
std::vector<std::string> BlobToList(std::string_view blob, std::string* dropped = nullptr);

// The list without every entry equal to `name` (without regard to ASCII
// case), split as the server reads it: an entry ends at a CR, an LF or a
// NUL (a CR LF pair is one terminator), and an unterminated last entry is
// an entry too. Each removed entry goes with its terminator; every other
// byte stays. nullopt when no entry names it.
std::optional<std::string> RemoveFromList(std::string_view blob, std::string_view name);

}  // namespace lark::userdb
