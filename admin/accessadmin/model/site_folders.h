// The folders the Security Manager offers: the drive list (the document
// root, each alias folder, and "/") as HTTPSERV.INI names them, the
// folders below a folder as the tree opens it, and the rule key of a
// folder, which is the server's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"

namespace lark::admin {

// [Directories] HomeDir (default "/"); a relative value is taken from the
// program folder, as the server, which runs there, takes it. "\" reads as
// "/"; no trailing "/" except for "/" itself.
std::string HomeFolder(const platform::IniFile& httpServ, std::string_view programDir);

// The drive list: the document root, then the folder of each [Aliases]
// entry in the file's order (relative ones from the program folder), then
// "/"; a folder already listed is not listed twice.
std::vector<std::string> DriveFolders(const platform::IniFile& httpServ, std::string_view programDir);

// The names of the folders in `folder` (a symbolic link to a folder is a
// folder), sorted by bytes; none when it cannot be read.
std::vector<std::string> SubFolders(std::string_view folder);

// Why a folder has no rule key: it does not exist (any more), or its key
// does not fit the RESOURCE column.
enum class KeyRefusal { Missing, TooLong };

struct FolderRuleKey {
  std::string resource;                 // the folder key; empty when refused
  std::optional<KeyRefusal> refusal;
};

// The resource of the folder's rule (module "SERVER", action "GET"): the
// folder key of platform/paths.h over the path's bytes.
FolderRuleKey RuleKeyOfFolder(std::string_view folder);

// The error box for a refused folder.
std::string KeyRefusalText(std::string_view folder, KeyRefusal refusal);

}  // namespace lark::admin
