// kit's folders, read from HTTPSERV.INI at each call (so a changed setting
// holds at once), and the paths pages name resolved and confined to them.
#include "file_paths.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/paths.h"
#include "pluginlib/page_folders.h"
#include "pluginlib/wildcard.h"
#include "support/global.h"
#include "support/settings.h"

namespace lark::kit {
namespace {

// A setting's folder: "\" read as "/", relative ones below the program folder.
std::string SettingFolder(std::string_view value) {
  std::string v = platform::ToSlash(value);
  return v.front() == '/' ? v : platform::JoinPath(ProgramFolder(), v);
}

plugin::PageFolders FoldersOf(Area area) {
  const platform::IniFile& ini = HttpServIni();
  plugin::PageFolders folders;
  if (const std::string home = settings::ReadText(ini, settings::kHomeDir); !home.empty())
    folders.Add(SettingFolder(home));
  for (const auto& [alias, folder] : ini.ReadSection(settings::kAliasesSection))
    if (!folder.empty()) folders.Add(SettingFolder(folder));
  if (const std::string temp = settings::ReadText(ini, settings::kTempDir); !temp.empty()) {
    if (area == Area::kFiles)
      folders.Add(SettingFolder(temp));
    else
      folders.RefuseFolder(SettingFolder(temp));
  }
  return folders;
}

bool IsDriveLetter(char ch) { return (ch | 32) >= 'a' && (ch | 32) <= 'z'; }

// A path that may be looked up at all, made absolute. Refused: "" and a
// path with a control byte, a ".." component, a drive letter or a leading
// "\\" (a network share).
std::optional<std::string> Admissible(std::string_view path) {
  if (path.empty()) return std::nullopt;
  for (const char ch : path)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return std::nullopt;
  if (platform::HasDotDot(path)) return std::nullopt;
  std::string p = platform::ToSlash(path);
  if (p.size() >= 2 && p[1] == ':' && IsDriveLetter(p[0])) return std::nullopt;
  if (p.starts_with("//")) return std::nullopt;
  return p.front() == '/' ? p : platform::JoinPath(ProgramFolder(), p);
}

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// A name against a last component's pattern, without case; a pattern ending
// in ".*" also matches without that extension ("*.*" matches every name).
bool NameMatches(std::string_view name, std::string_view pattern) {
  if (plugin::WildcardMatch(name, pattern, 0)) return true;
  return pattern.ends_with(".*") && plugin::WildcardMatch(name, pattern.substr(0, pattern.size() - 2), 0);
}

}  // namespace

std::optional<std::string> ExistingPath(std::string_view path, Area area) {
  auto p = Admissible(path);
  if (!p) return std::nullopt;
  return FoldersOf(area).Resolve(*p);
}

std::optional<std::string> EntryPath(std::string_view path) {
  auto p = Admissible(path);
  if (!p) return std::nullopt;
  const plugin::PageFolders folders = FoldersOf(Area::kFiles);
  if (!folders.Resolve(*p)) return std::nullopt;
  auto named = folders.ResolveNew(*p);
  if (!named) return std::nullopt;
  return platform::ResolveNoCase(*named);
}

std::optional<std::string> NewPath(std::string_view path) {
  auto p = Admissible(path);
  if (!p) return std::nullopt;
  return FoldersOf(Area::kFiles).ResolveNew(*p);
}

std::vector<Match> Matches(std::string_view pattern) {
  auto p = Admissible(pattern);
  if (!p) return {};
  const std::string_view last = platform::FinalName(*p);
  const plugin::PageFolders folders = FoldersOf(Area::kFiles);
  std::vector<Match> out;
  if (!HasWildcard(last)) {
    auto real = folders.Resolve(*p);
    if (!real) return out;
    const std::string entry = platform::ResolveNoCase(*p).value_or(*real);
    if (auto stamp = platform::StampOf(*real)) out.push_back({std::string(platform::FinalName(entry)), *stamp});
    return out;
  }
  auto folder = folders.Resolve(platform::FolderOf(*p));
  if (!folder) return out;
  auto names = platform::ListFolder(*folder);
  if (!names) return out;
  for (std::string& name : *names) {
    if (!NameMatches(name, last)) continue;
    auto real = folders.Resolve(platform::JoinPath(*folder, name));
    if (!real) continue;
    if (auto stamp = platform::StampOf(*real)) out.push_back({std::move(name), *stamp});
  }
  std::sort(out.begin(), out.end(), [](const Match& a, const Match& b) { return platform::LessNoCase(a.name, b.name); });
  return out;
}

}  // namespace lark::kit
