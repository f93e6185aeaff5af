// The folders a page may read templates and includes from. A path a page
// names is written Windows-style or not ("\" reads as "/", trailing blanks
// and dots of a component are dropped, a missing component is looked up
// without case), relative to the current folder or absolute; after every
// link is resolved it must lie inside one of the folders. Anything else
// counts as a file that cannot be opened.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"

namespace lark::plugin {

class PageFolders {
 public:
  // Adds a folder (links resolved now). A folder that does not exist is
  // passed over; answers whether it was added.
  bool Add(std::string_view folder);
  // The program folder, [Directories] HomeDir and TempDir and every folder
  // of [Aliases]; relative settings are taken below the program folder.
  void AddFromSettings(const platform::IniFile& httpServIni, std::string_view programDir);

  // The resolved path of an existing file inside one of the folders (or
  // inside `extraFolder`, the connection's temp folder, when given).
  std::optional<std::string> Resolve(std::string_view path, std::string_view extraFolder = {}) const;

  const std::vector<std::string>& folders() const noexcept { return folders_; }

 private:
  std::vector<std::string> folders_;
};

}  // namespace lark::plugin
