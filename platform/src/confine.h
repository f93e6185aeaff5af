// Inside the platform library: resolving outside input beneath a root
// folder's descriptor, shared by ConfinePath and RootFolders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lark::platform::detail {

// The real path of what an open descriptor names (no symbolic links).
std::optional<std::string> RealPathOfFd(int fd);

// The real path of `rel` beneath the folder descriptor `rootFd` when it
// exists there exactly as written; nullopt when it does not or when the
// kernel refused the walk (a way out). *error: 0, or the errno.
std::optional<std::string> ResolveBeneath(int rootFd, const std::string& rel, int* error = nullptr);

// ConfinePath's answer for a root already open: `exactError` is the errno
// of an exact open of `relative` that the caller tried already (0: none).
std::optional<std::string> ConfineBeneath(int rootFd, const std::string& realRoot, std::string_view relative,
                                          int exactError);

}  // namespace lark::platform::detail
