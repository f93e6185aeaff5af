// The page of the site a form names to show after a change.
#include "kzbind/return_page.h"

#include <cctype>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/program_dir.h"
#include "pluginlib/security.h"
#include "support/global.h"
#include "support/settings.h"
#include "support/text.h"

namespace lark::kzbind {

std::string_view ReturnPageName(std::string_view field) {
  // Either slash ends the folder part, so only the last segment is judged.
  const std::size_t slash = field.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? field : field.substr(slash + 1);
  const std::size_t dot = name.find('.');
  // The stem must be non-empty and end at the first dot. Only letters, digits, '_' and '-' may
  // appear in it.
  if (dot == 0 || dot == std::string_view::npos) return {};
  for (char c : name.substr(0, dot))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return {};
  // The extension runs from the first dot and is compared upper-cased. "Thanks.html" passes, but
  // "a.tar.htm" gives ".TAR.HTM" and is refused. The returned view refers to the caller's field.
  const std::string extension = UpperAscii(name.substr(dot));
  return extension == ".HTM" || extension == ".HTML" ? name : std::string_view();
}

std::optional<std::string> TakeSiteReturnPage(SERVERDATA* sd, std::string_view folder, std::string_view field) {
  const std::string_view name = ReturnPageName(field);
  if (name.empty()) return std::nullopt;
  // Without a configured home folder, no page is returned.
  std::string home = platform::ToSlash(settings::ReadText(HttpServIni(), settings::kHomeDir));
  if (home.empty()) return std::nullopt;
  // A relative home folder is taken from the program's folder.
  if (home.front() != '/') home = platform::JoinPath(platform::ProgramDir(), home);
  const std::optional<std::string> root = platform::ResolveLinks(home);
  const std::optional<std::string> page =
      platform::ResolveNoCase(platform::JoinPath(platform::JoinPath(home, folder), name));
  // A path too long for LARK_PATH_BUF is refused, as is a home or page that does not resolve.
  if (!root || !page || page->size() >= LARK_PATH_BUF) return std::nullopt;
  const std::optional<std::string> real = platform::ResolveLinks(*page);
  const std::optional<platform::FileStamp> stamp = real ? platform::StampOf(*real) : std::nullopt;
  // The check uses the link-resolved path, so a link that leads outside the home root or to a
  // non-regular file is refused.
  if (!stamp || !stamp->regular || !platform::IsInside(*root, *real)) return std::nullopt;
  const std::string key = platform::ResolvedFolderKey(platform::FolderOf(*real));
  // Access needs a GET result of exactly 1 on the page's resolved folder.
  if (plugin::CheckAccess(sd, "SERVER", key, "GET", 0, 1) != 1) return std::nullopt;
  SdSetNoTemplate(sd, 0);
  // The page returned is the case-resolved path, not the link-resolved one.
  return page;
}

}  // namespace lark::kzbind
