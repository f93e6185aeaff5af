// The text lists kept in the user tables' BLOB fields (SECGROUPS, GROUPS,
// USERS, IPADDR): each entry followed by one CR, nothing else; an entry
// holds at most 255 characters; an empty list is an empty BLOB.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lark::userdb {

inline constexpr std::size_t kListEntryMax = 255;

// The BLOB bytes of a list: each entry cut to 255 characters, then a CR.
std::string ListToBlob(std::span<const std::string> entries);
// The administration read: an entry ends at a CR or a NUL and keeps its
// first 255 characters; bytes after the last terminator are not an entry;
// empty entries are kept.
std::vector<std::string> BlobToList(std::string_view blob);

}  // namespace lark::userdb
