// Replacing a file whole. The new contents go into a temporary file in the
// same folder, named NAME.tmp-XXXXXX and created exclusively (so neither a
// file nor a symbolic link planted there is followed); it is flushed to
// disk and renamed over NAME, and the folder is flushed after the rename.
// Readers see the old file or the new one, never a part of either; a
// failure removes the temporary file and leaves NAME as it was.
#pragma once

#include <string>
#include <string_view>

namespace lark::platform {

// Answers true, or false with `error` (when given) saying what failed and
// the system's reason. The new file keeps the permission bits of the file
// it replaces, or takes `mode` when there was none.
bool ReplaceFile(const std::string& path, std::string_view contents, unsigned mode, std::string* error);

// Removes the temporary files that a replacement of `path` left behind when
// its process ended during the write: regular files named NAME.tmp-XXXXXX
// beside it. Symbolic links and folders of that name stay.
void RemoveStaleReplacements(const std::string& path);

}  // namespace lark::platform
