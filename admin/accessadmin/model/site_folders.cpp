// The drive list, the folders of the tree and the folders' rule keys.
#include "admin/accessadmin/model/site_folders.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/paths.h"
#include "support/settings.h"
#include "userdb/schema.h"

namespace lark::admin {
namespace {

// A configured folder: "\" as "/", relative ones from the program folder,
// without a trailing "/" (but "/" stays).
std::string ConfiguredFolder(std::string_view value, std::string_view programDir) {
  std::string folder = platform::ToSlash(value);
  // An empty value joins to the program folder itself; "\" has already become "/", so a
  // Windows-style absolute path with a drive letter counts as relative here.
  if (folder.empty() || folder.front() != '/') folder = platform::JoinPath(programDir, folder);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::string HomeFolder(const platform::IniFile& httpServ, std::string_view programDir) {
  return ConfiguredFolder(settings::ReadText(httpServ, settings::kSecurityHomeDir), programDir);
}

std::vector<std::string> DriveFolders(const platform::IniFile& httpServ, std::string_view programDir) {
  // The document root is always first, so index 0 is always the root.
  std::vector<std::string> drives{HomeFolder(httpServ, programDir)};
  auto add = [&](std::string folder) {
    // Folders are compared as exact strings after normalising, so "/srv/www/" and "/srv/www" count
    // as one, but a different spelling of the same folder does not.
    if (std::find(drives.begin(), drives.end(), folder) == drives.end()) drives.push_back(std::move(folder));
  };
  for (const auto& [alias, folder] : httpServ.ReadSection(settings::kAliasesSection)) {
    // Aliases with an empty folder are skipped; the alias names are not used.
    if (!folder.empty()) add(ConfiguredFolder(folder, programDir));
  }
  add("/");
  return drives;
}

std::vector<std::string> SubFolders(std::string_view folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code form makes an unreadable folder give an empty list rather than throw; an error
  // while stepping ends the loop, keeping the names read so far.
  std::filesystem::directory_iterator it(std::filesystem::path(folder), ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code kind;
    // is_directory follows symbolic links; an entry whose kind cannot be read is not taken as a
    // folder.
    if (it->is_directory(kind)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

FolderRuleKey RuleKeyOfFolder(std::string_view folder) {
  FolderRuleKey key;
  auto resource = platform::FolderKey(folder);
  // A folder key that cannot be made is reported as a missing folder.
  if (!resource) {
    key.refusal = KeyRefusal::Missing;
  } else if (resource->size() > userdb::kResourceSize) {
    key.refusal = KeyRefusal::TooLong;
  } else {
    key.resource = std::move(*resource);
  }
  return key;
}

std::string KeyRefusalText(std::string_view folder, KeyRefusal refusal) {
  const std::string name(folder);
  if (refusal == KeyRefusal::Missing) return "The folder " + name + " does not exist: it has no rule.";
  return "The path of " + name + " is longer than the " + std::to_string(userdb::kResourceSize) +
         " characters a rule can name: it has no rule.";
}

}  // namespace lark::admin
