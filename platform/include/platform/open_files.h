// Whether other processes have a file open, seen through the descriptors
// they list under /proc.
#pragma once

#include <string>

namespace lark::platform {

// True when a process other than this one holds a descriptor of the file at
// `path` (links followed; compared by device and inode). Processes whose
// descriptors this user cannot read are not seen; a file that does not
// exist is open nowhere.
bool OtherProcessHasOpen(const std::string& path);

}  // namespace lark::platform
