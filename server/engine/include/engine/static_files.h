// Resolving the file of a static request: the alias of its first
// component, the index documents of a folder, the ".htm"/".html" swap, and
// confinement to the document root or the alias folder.
//
// Names are looked up as written first, then without regard to ASCII case.
// A path with a ".." component, or one that resolves (links followed)
// outside its root, is not found. Only regular files are found. The file
// found comes open, with what fstat said of it: nothing is looked up twice.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/root_folders.h"

namespace lark::server {

struct StaticFile {
  bool found = false;
  std::string path;            // the file's real path when found; else what was looked for
  platform::OpenedFile file;   // open when found
};

struct StaticLookup {
  std::string homeDir;  // the document root
  // The folder of an alias key (upper-cased first component), if any.
  std::function<std::optional<std::string>(std::string_view key)> alias;
  // Called with "Requested File " + the file looked for.
  std::function<void(std::string_view)> log;
  // The roots kept open between requests (null: each resolved afresh).
  platform::RootFolders* roots = nullptr;
};

// `url` is the decoded request path without its leading "/".
StaticFile ResolveStatic(const StaticLookup& lookup, std::string_view url);

// The access-check key of a resolved file (its real path): the folder key
// of its folder, with no further system call.
std::string AccessKeyOf(std::string_view file);

// True when `path` names a regular file.
bool IsRegularFile(const std::string& path);

}  // namespace lark::server
