// The folders a page may use, and the resolution of the paths it names.
#include "pluginlib/page_folders.h"

#include <algorithm>

#include "platform/ascii.h"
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

// `path` equals `folder` or lies below it, without regard to ASCII case.
bool InsideNoCase(std::string_view folder, std::string_view path) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (path.size() < folder.size() || !platform::EqualNoCase(path.substr(0, folder.size()), folder)) return false;
  return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

// The path as given (made absolute and "/"-separated) and, when it exists,
// with its links resolved.
std::vector<std::string> Spellings(std::string_view path) {
  std::string p = platform::ToSlash(path);
  std::vector<std::string> out;
  if (auto real = platform::ResolveLinks(p)) out.push_back(*real);
  if (auto found = platform::ResolveNoCase(p))
    if (auto real = platform::ResolveLinks(*found)) out.push_back(*real);
  if (!p.empty() && p.front() == '/') out.push_back(std::move(p));
  return out;
}

// The files whose names no page may read, in the program folder.
constexpr std::string_view kAliasesFile = "aliases.conf";
constexpr std::string_view kSettingsFiles[] = {"HTTPSERV.INI", "MIME.INI", kAliasesFile};
constexpr std::string_view kUserTablesFolder = "Data";
constexpr std::string_view kUserTablesAlias = "Larkspire";
constexpr std::string_view kAliasPathPrefix = "PATH:";

}  // namespace

void PageFolders::RefuseFolder(std::string_view folder) {
  for (std::string& f : Spellings(folder)) refusedFolders_.push_back(std::move(f));
}

void PageFolders::RefuseFile(std::string_view folder, std::string_view name) {
  for (const std::string& f : Spellings(folder)) refusedFiles_.push_back(platform::JoinPath(f, name));
  if (auto real = platform::ResolveNoCase(platform::JoinPath(platform::ToSlash(folder), name)))
    if (auto target = platform::ResolveLinks(*real)) refusedFiles_.push_back(*target);
}

bool PageFolders::Refused(std::string_view real) const {
  for (const std::string& f : refusedFolders_)
    if (InsideNoCase(f, real)) return true;
  for (const std::string& f : refusedFiles_)
    if (platform::EqualNoCase(f, real)) return true;
  return false;
}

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

  RefuseFolder(platform::JoinPath(programDir, kUserTablesFolder));
  for (std::string_view name : kSettingsFiles) RefuseFile(programDir, name);
  const platform::IniFile aliases(platform::JoinPath(programDir, kAliasesFile));
  if (auto value = aliases.Get("Aliases", kUserTablesAlias);
      value && value->size() > kAliasPathPrefix.size() &&
      platform::EqualNoCase(std::string_view(*value).substr(0, kAliasPathPrefix.size()), kAliasPathPrefix))
    RefuseFolder(value->substr(kAliasPathPrefix.size()));
}

std::optional<std::string> PageFolders::Resolve(std::string_view path, std::string_view extraFolder) const {
  auto normal = Normalise(path);
  if (!normal) return std::nullopt;
  auto onDisk = platform::ResolveNoCase(*normal);
  if (!onDisk) return std::nullopt;
  auto real = platform::ResolveLinks(*onDisk);
  if (!real || Refused(*real)) return std::nullopt;
  for (const std::string& folder : folders_)
    if (platform::IsInside(folder, *real)) return real;
  if (!extraFolder.empty()) {
    auto extra = platform::ResolveLinks(platform::ToSlash(extraFolder));
    if (extra && platform::IsInside(*extra, *real)) return real;
  }
  return std::nullopt;
}

bool PageFolders::Open(std::string_view path, std::string_view extraFolder, platform::RootFolders& roots,
                       platform::OpenedFile* file) const {
  *file = platform::OpenedFile();
  auto normal = Normalise(path);
  if (!normal) return false;
  // Beneath each folder the path is written in: what opens there is inside
  // it, and only the refused places remain to be checked. A folder that
  // refuses the path (a link out of it) leaves it to a wider one, and a
  // path that opens beneath none takes Resolve's way, which decides the
  // same for every path that does open.
  auto tryBeneath = [&](std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    if (folder.empty() || !platform::IsInside(folder, *normal)) return false;
    const std::string_view rel = std::string_view(*normal).substr(folder.size());
    return roots.Open(folder, rel, file) == platform::OpenBeneath::kOpened;
  };
  bool opened = false;
  for (const std::string& folder : folders_)
    if ((opened = tryBeneath(folder))) break;
  const std::string extra = platform::ToSlash(extraFolder);
  if (!opened) opened = tryBeneath(extra);
  if (opened) {
    if (!Refused(file->path)) return true;
    *file = platform::OpenedFile();
    return false;
  }
  auto real = Resolve(path, extraFolder);
  return real && platform::OpenForReading(*real, file);
}

std::optional<std::string> PageFolders::ResolveNew(std::string_view path) const {
  auto normal = Normalise(path);
  if (!normal) return std::nullopt;
  std::string p = std::move(*normal);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::string_view name = platform::FinalName(p);
  if (name.empty() || name == "." || name == ".." || name == "/") return std::nullopt;
  auto folder = Resolve(platform::FolderOf(p));
  if (!folder) return std::nullopt;
  std::string out = platform::JoinPath(*folder, name);
  if (Refused(out)) return std::nullopt;
  return out;
}

}  // namespace lark::plugin
