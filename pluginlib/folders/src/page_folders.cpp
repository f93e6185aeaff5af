// The folders a page may use, and the resolution of the paths it names.
#include "pluginlib/page_folders.h"

#include <algorithm>

#include "platform/paths.h"
#include "support/settings.h"

namespace lark::plugin {
namespace {

// "\" to "/", and each component's trailing blanks and dots dropped (as the
// original file system did); nullopt for a drive path or a component that
// would be left empty.
std::optional<std::string> Normalise(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::string p = platform::ToSlash(path);
  if (p.size() >= 2 && p[1] == ':' && ((p[0] | 32) >= 'a' && (p[0] | 32) <= 'z')) return std::nullopt;
  std::string out;
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string part = p.substr(i, j - i);
    if (!part.empty() && part != "." && part != "..") {
      while (!part.empty() && (part.back() == ' ' || part.back() == '.')) part.pop_back();
      if (part.empty()) return std::nullopt;
    }
    out += part;
    if (j < p.size()) out += '/';
    i = j + 1;
  }
  return out;
}

}  // namespace

bool PageFolders::Add(std::string_view folder) {
  auto real = platform::ResolveLinks(platform::ToSlash(folder));
  if (!real) return false;
  if (std::find(folders_.begin(), folders_.end(), *real) == folders_.end()) folders_.push_back(*real);
  return true;
}

void PageFolders::AddFromSettings(const platform::IniFile& ini, std::string_view programDir) {
  auto addSetting = [&](std::string_view value) {
    if (value.empty()) return;
    std::string v = platform::ToSlash(value);
    Add(v.front() == '/' ? v : platform::JoinPath(programDir, v));
  };
  Add(programDir);
  addSetting(settings::ReadText(ini, settings::kHomeDir));
  addSetting(settings::ReadText(ini, settings::kTempDir));
  for (const auto& [alias, folder] : ini.ReadSection(settings::kAliasesSection)) addSetting(folder);
}

std::optional<std::string> PageFolders::Resolve(std::string_view path, std::string_view extraFolder) const {
  auto normal = Normalise(path);
  if (!normal) return std::nullopt;
  auto onDisk = platform::ResolveNoCase(*normal);
  if (!onDisk) return std::nullopt;
  auto real = platform::ResolveLinks(*onDisk);
  if (!real) return std::nullopt;
  for (const std::string& folder : folders_)
    if (platform::IsInside(folder, *real)) return real;
  if (!extraFolder.empty()) {
    auto extra = platform::ResolveLinks(platform::ToSlash(extraFolder));
    if (extra && platform::IsInside(*extra, *real)) return real;
  }
  return std::nullopt;
}

}  // namespace lark::plugin
