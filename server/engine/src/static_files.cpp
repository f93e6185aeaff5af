// Static file resolution.
#include "engine/static_files.h"

#include <sys/stat.h>

#include "platform/paths.h"
#include "support/text.h"

namespace lark::server {
namespace {

using platform::ConfinePath;

bool IsDir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> FileIn(const std::string& root, const std::string& rel) {
  auto p = ConfinePath(root, rel);
  if (p && IsRegularFile(*p)) return p;
  return std::nullopt;
}

// ".htm" gains an "l", ".html" loses it; nullopt for other extensions.
std::optional<std::string> SwapHtm(const std::string& rel) {
  size_t slash = rel.rfind('/');
  size_t dot = rel.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  std::string ext = UpperAscii(std::string_view(rel).substr(dot));
  if (ext == ".HTM") return rel + "l";
  if (ext == ".HTML") return rel.substr(0, rel.size() - 1);
  return std::nullopt;
}

}  // namespace

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string AccessKeyOf(std::string_view file) {
  size_t slash = file.rfind('/');
  std::string dir(slash == std::string_view::npos ? std::string_view() : file.substr(0, slash + 1));
  return UpperAscii(dir);
}

StaticFile ResolveStatic(const StaticLookup& lk, std::string_view url) {
  std::string root = platform::ToSlash(lk.homeDir);
  std::string rest = platform::ToSlash(url);
  if (!rest.empty() && lk.alias) {
    size_t sep = rest.find('/');
    std::string comp = rest.substr(0, sep);
    if (!comp.empty()) {
      if (auto dir = lk.alias(UpperAscii(comp)); dir && !dir->empty()) {
        root = platform::ToSlash(*dir);
        rest = sep == std::string::npos ? std::string() : rest.substr(sep + 1);
      }
    }
  }
  // Runs of separators collapse to one.
  std::string rel;
  for (char c : rest)
    if (!(c == '/' && !rel.empty() && rel.back() == '/')) rel += c;
  while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);

  StaticFile result;
  const std::string shown = platform::WithTrailingSlash(root) + rel;
  if (platform::HasDotDot(rel)) {
    result.path = shown;
    if (lk.log) lk.log("Requested File " + shown);
    return result;
  }
  auto folder = ConfinePath(root, rel);
  std::optional<std::string> path;
  const bool index = rel.empty() || rel.back() == '/' || (folder && IsDir(*folder));
  if (index) {
    std::string dir = platform::WithTrailingSlash(rel);
    if (dir == "/") dir.clear();
    rel = dir + "index.html";
    path = FileIn(root, rel);
    if (!path) {
      if (auto htm = FileIn(root, dir + "index.htm")) {
        rel = dir + "index.htm";
        path = htm;
      }
    }
  } else if (folder && IsRegularFile(*folder)) {
    path = folder;
  }
  if (path) {
    if (lk.log) lk.log("Requested File " + *path);
    result.found = true;
    result.path = *path;
    return result;
  }
  auto wanted = index ? ConfinePath(root, rel) : folder;
  result.path = wanted.value_or(platform::WithTrailingSlash(root) + rel);
  if (lk.log) lk.log("Requested File " + result.path);
  if (!wanted) return result;
  if (auto swapped = SwapHtm(rel)) {
    if (auto f = FileIn(root, *swapped)) {
      result.found = true;
      result.path = *f;
    }
  }
  return result;
}

}  // namespace lark::server
