// The folders a page may read templates and includes from. A path a page
// names is written Windows-style or not ("\" reads as "/", trailing blanks
// and dots of a component are dropped, a missing component is looked up
// without case), relative to the current folder or absolute; after every
// link is resolved it must lie inside one of the folders. Anything else
// counts as a file that cannot be opened.
//
// Some places are refused even inside those folders: secrets no page may
// read. A refused folder covers everything in it, a refused file is a name
// in a folder; both are compared after links are resolved and without
// regard to case, so no spelling of the path (links, "..", other case)
// reaches them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"
#include "platform/root_folders.h"

namespace lark::plugin {

class PageFolders {
 public:
  // Adds a folder (links resolved now). A folder that does not exist is
  // passed over; answers whether it was added.
  bool Add(std::string_view folder);
  // Refuses everything inside `folder` (also when it is made later).
  void RefuseFolder(std::string_view folder);
  // Refuses the file `name` of `folder` (also when it is made later, and the
  // file it leads to now when it is a link).
  void RefuseFile(std::string_view folder, std::string_view name);

  // The program folder, [Directories] HomeDir and TempDir and every folder
  // of [Aliases]; relative settings are taken below the program folder.
  // Refused: the user tables' folder (the program folder's "Data/" and the
  // folder of the database alias "Larkspire" in "aliases.conf") and the
  // program folder's settings files ("HTTPSERV.INI", "MIME.INI",
  // "aliases.conf").
  void AddFromSettings(const platform::IniFile& httpServIni, std::string_view programDir);

  // The resolved path of an existing file inside one of the folders (or
  // inside `extraFolder`, the connection's temp folder, when given).
  std::optional<std::string> Resolve(std::string_view path, std::string_view extraFolder = {}) const;
  // Opens for reading what Resolve answers for (same arguments, same
  // decision); file->path is then the resolved path. A path written inside
  // one of the folders (or `extraFolder`) is opened beneath it through
  // `roots`, in one call when no link or case lookup is on the way;
  // anything else takes Resolve's way and opens what it answers.
  bool Open(std::string_view path, std::string_view extraFolder, platform::RootFolders& roots,
            platform::OpenedFile* file) const;
  // The path a file or folder to be made at `path` would have: everything
  // but the last component must resolve (as Resolve does) to a folder
  // inside one of the folders; the last component is kept as written (its
  // trailing blanks and dots dropped) and is not looked up, so it may name
  // something that exists. Callers create without following or replacing.
  std::optional<std::string> ResolveNew(std::string_view path) const;

  const std::vector<std::string>& folders() const noexcept { return folders_; }
  // True when the resolved path `real` is refused.
  bool Refused(std::string_view real) const;

 private:
  std::vector<std::string> folders_;
  std::vector<std::string> refusedFolders_;  // absolute, as given and resolved
  std::vector<std::string> refusedFiles_;    // absolute paths
};

}  // namespace lark::plugin
