// Static file resolution.
#include "engine/static_files.h"

#include <sys/stat.h>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "support/text.h"

namespace lark::server {
namespace {

using platform::OpenBeneath;
using platform::OpenedFile;

// ".htm" gains an "l", ".html" loses it; nullopt for other extensions.
std::optional<std::string> SwapHtm(const std::string& rel) {
  // The dot must come after the last slash, so a dotted folder such as "d.txt/noext" is not read
  // as having an extension; the extension is compared upper-cased, so ".HTM" and ".htm" both
  // match.
  size_t slash = rel.rfind('/');
  size_t dot = rel.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  std::string ext = UpperAscii(std::string_view(rel).substr(dot));
  // The added letter is always a lower-case "l", whatever the case of the rest of the name.
  if (ext == ".HTM") return rel + "l";
  // Dropping the last character turns a five-letter ".html" into ".htm", e.g. "other.html" becomes
  // "other.htm".
  if (ext == ".HTML") return rel.substr(0, rel.size() - 1);
  return std::nullopt;
}

// Both conditions are needed: a refused or failed open leaves f.st unfilled, and an opened
// directory is not a file to serve.
bool IsRegular(OpenBeneath r, const OpenedFile& f) { return r == OpenBeneath::kOpened && S_ISREG(f.st.st_mode); }

}  // namespace

// A path with no stamp (it cannot be read) counts as not regular.
bool IsRegularFile(const std::string& path) {
  const auto stamp = platform::StampOf(path);
  return stamp && stamp->regular;
}

// The key comes from the folder part with its trailing slash, e.g. "/srv/www/Sub/x.htm" passes
// "/srv/www/Sub/"; a name without any slash gives an empty key.
std::string AccessKeyOf(std::string_view file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string_view::npos) return {};
  return platform::ResolvedFolderKey(file.substr(0, slash + 1));
}

StaticFile ResolveStatic(const StaticLookup& lk, std::string_view url) {
  // The root as written when it has "/" separators already.
  std::string rootBuf;
  std::string_view root = lk.homeDir;
  // rootBuf holds the converted text so the view stays valid; a root with no backslashes is viewed
  // in place.
  if (root.find('\\') != std::string_view::npos) root = rootBuf = platform::ToSlash(root);
  std::string rest = platform::ToSlash(url);
  // The first component is upper-cased before the lookup, so "docs/x.htm" and "DOCS/x.htm" both
  // switch the root to the alias folder and leave "x.htm"; an absent or empty alias keeps the home
  // root.
  if (!rest.empty() && lk.alias) {
    size_t sep = rest.find('/');
    std::string_view comp = std::string_view(rest).substr(0, sep);
    if (!comp.empty()) {
      if (auto dir = lk.alias(UpperAscii(comp)); dir && !dir->empty()) {
        root = rootBuf = platform::ToSlash(*dir);
        // A URL that is only the alias name leaves rest empty, which later selects the alias
        // folder's index document.
        rest = sep == std::string::npos ? std::string() : rest.substr(sep + 1);
      }
    }
  }
  // Runs of separators collapse to one.
  std::string rel;
  // E.g. "sub//index.html" becomes "sub/index.html"; leading slashes are stripped afterwards so
  // rel is always relative to root.
  rel.reserve(rest.size());
  for (char c : rest)
    if (!(c == '/' && !rel.empty() && rel.back() == '/')) rel += c;
  while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);

  // Without a caller's RootFolders a temporary one is built for this call only and dropped on
  // return.
  std::optional<platform::RootFolders> fresh;
  if (!lk.roots) fresh.emplace(nullptr);
  platform::RootFolders& roots = lk.roots ? *lk.roots : *fresh;
  auto log = [&](const std::string& file) {
    if (lk.log) lk.log("Requested File " + file);
  };
  StaticFile result;
  // A ".." component is refused without opening anything; the path is spelled out from root only
  // so the log shows what was asked.
  if (platform::HasDotDot(rel)) {
    result.path = platform::WithTrailingSlash(root) + rel;
    log(result.path);
    return result;
  }
  OpenedFile f;
  OpenBeneath r = OpenBeneath::kOpened;
  // A name ending in "/" (or the empty root request) goes straight to the index; any other name is
  // opened first and becomes an index request only when it turns out to be a directory.
  bool index = rel.empty() || rel.back() == '/';
  if (!index) {
    r = roots.Open(root, rel, &f);
    index = r == OpenBeneath::kOpened && S_ISDIR(f.st.st_mode);
  }
  if (index) {
    std::string dir = platform::WithTrailingSlash(rel);
    // For the root itself this makes the index name "index.html" rather than "/index.html".
    if (dir == "/") dir.clear();
    rel = dir + "index.html";
    r = roots.Open(root, rel, &f);
    // index.html wins; index.htm replaces r and f only when it is a regular file, otherwise the
    // failed index.html attempt stays as the not-found result.
    if (!IsRegular(r, f)) {
      OpenedFile htm;
      if (IsRegular(roots.Open(root, dir + "index.htm", &htm), htm)) {
        rel = dir + "index.htm";
        r = OpenBeneath::kOpened;
        f = std::move(htm);
      }
    }
  }
  if (IsRegular(r, f)) {
    log(f.path);
    result.found = true;
    result.path = f.path;
    result.file = std::move(f);
    return result;
  }
  // What was looked for: the real path of its folder and its name, when
  // that folder lies inside the root.
  const bool confined = r != OpenBeneath::kRefused;
  result.path = confined ? f.path : platform::WithTrailingSlash(root) + rel;
  log(result.path);
  if (!confined) return result;
  // The swapped name is tried only for confined misses, e.g. a missing "page.htm" finds
  // "page.html"; when the swap also misses, result.path keeps the first name already logged.
  if (auto swapped = SwapHtm(rel)) {
    OpenedFile other;
    if (IsRegular(roots.Open(root, *swapped, &other), other)) {
      result.found = true;
      result.path = other.path;
      result.file = std::move(other);
    }
  }
  return result;
}

}  // namespace lark::server
