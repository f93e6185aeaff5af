// Where the file functions act, and how a path a page names reaches a file.
//
// A path is written Windows-style or not, relative to the program folder or
// absolute; missing components are looked up without case from "/". It is
// refused outright when it holds a ".." component, a drive letter, a
// leading "\\" or a control byte, and otherwise when it resolves (links
// followed for the part that exists) outside kit's folders: the document
// root (HomeDir), the [Aliases] folders and, for the file functions but
// not for random lines, the temp folder (TempDir). The program folder is
// not one of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"

namespace lark::kit {

// Which folders a path may reach.
enum class Area : uint8_t {
  kFiles,  // the document root, the alias folders and the temp folder
  kLines,  // random lines: the document root and the alias folders only
};

// The resolved path (links followed) of an existing file or folder.
std::optional<std::string> ExistingPath(std::string_view path, Area area = Area::kFiles);

// An existing entry by its own name in its resolved folder (a link is the
// link, not its target; the target must be inside as well).
std::optional<std::string> EntryPath(std::string_view path);

// The path a new file or folder named `path` would have: its folder exists
// inside, its last component is kept as written and is not looked up.
std::optional<std::string> NewPath(std::string_view path);

// One file or folder that a pattern matched.
struct Match {
  std::string name;  // as listed, without folder
  platform::FileStamp stamp;
};

// The matches of `pattern`: "*" and "?" work in its last component only,
// without case, and "*.*" also matches names without a dot. Sorted without
// case; a match leading outside the folders is left out.
std::vector<Match> Matches(std::string_view pattern);

}  // namespace lark::kit
