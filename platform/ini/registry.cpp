// Registry values kept in a per-user settings file.
#include "platform/registry.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/ini_file.h"
#include "platform/paths.h"

namespace lark::platform {
namespace {

constexpr const char* kSection = "Values";

}  // namespace

// XDG_CONFIG_HOME counts only as an absolute path; otherwise HOME/.config is used, or
// "/tmp/.config" when HOME is unset or empty.
std::string ConfigHome() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return x;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.config";
}

// "/Software/Lark/Opts" becomes ConfigHome()/Lark/Opts/registry.ini: leading slashes are dropped,
// then one leading "Software/", matched case-sensitively.
RegistryKey::RegistryKey(std::string_view keyPath) {
  std::string rel = ToSlash(keyPath);
  while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
  // The leading "Software" is implied by the configuration folder.
  constexpr std::string_view kSoftware = "Software/";
  if (rel.size() >= kSoftware.size() && rel.compare(0, kSoftware.size(), kSoftware) == 0)
    rel.erase(0, kSoftware.size());
  std::string clean;
  for (char c : rel) clean += (c == '\0') ? '_' : c;
  file_ = JoinPath(JoinPath(ConfigHome(), clean), "registry.ini");
}

std::optional<std::string> RegistryKey::Read(std::string_view name) const {
  // Each call builds a fresh IniFile, so nothing is cached between calls; every value lives in the
  // single "Values" section.
  return IniFile(file_).Get(kSection, name);
}

bool RegistryKey::Write(std::string_view name, std::string_view value) {
  // The key's folder is created with mode 0700 first; if that fails the file is not touched.
  if (!MakeDirectories(file_.substr(0, file_.rfind('/')), 0700)) return false;
  return IniFile(file_).WriteString(kSection, name, value);
}

bool RegistryKey::Delete(std::string_view name) { return IniFile(file_).DeleteKey(kSection, name); }

bool RegistryKey::DeleteIfEquals(std::string_view name, std::string_view value) {
  IniFile file(file_);
  // An unlocked check comes first, and a missing or different value counts as success. The edit
  // compares again under the file lock, because another process may have written in between.
  if (file.Get(kSection, name) != value) return true;
  return file.Edit([&](IniDocument& doc) {
    if (doc.Get(kSection, name) == value) doc.DeleteKey(kSection, name);
    return true;
  });
}

bool RegistryKey::Create() { return MakeDirectories(file_.substr(0, file_.rfind('/')), 0700); }

// Subkeys are the subfolders of the key's folder in readdir order; stat follows links, and a
// missing folder gives an empty list.
std::vector<std::string> RegistryKey::Subkeys() const {
  std::vector<std::string> names;
  const std::string dir = file_.substr(0, file_.rfind('/'));
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::stat(JoinPath(dir, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

}  // namespace lark::platform
