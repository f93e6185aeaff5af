// Path handling: separators, case-insensitive look-up component by
// component, and confinement of outside input to a root folder.
#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace lark::platform {
namespace {

bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string> Split(std::string_view path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) parts.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// The entry of `folder` whose name equals `name` without case; the first in
// byte order when several do.
std::optional<std::string> FindNoCase(const std::string& folder, const std::string& name) {
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (EqualNoCase(n, name) && (!best || n < *best)) best = std::string(n);
  }
  ::closedir(d);
  return best;
}

std::optional<std::string> RealPath(const std::string& p) {
  char buf[PATH_MAX];
  if (!::realpath(p.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

}  // namespace

std::string ToSlash(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string s(folder);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (s.back() != '/') s += '/';
  s += name;
  return s;
}

std::string WithTrailingSlash(std::string_view folder) {
  std::string s(folder);
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

std::optional<std::string> ResolveNoCase(std::string_view path) {
  std::string p = ToSlash(path);
  if (p.empty()) return std::nullopt;
  if (Exists(p)) return p;
  bool absolute = p.front() == '/';
  std::string cur = absolute ? "/" : "";
  for (const std::string& part : Split(p)) {
    std::string next = cur.empty() ? part : JoinPath(cur, part);
    if (part == "." || part == ".." || Exists(next)) {
      cur = next;
      continue;
    }
    auto found = FindNoCase(cur, part);
    if (!found) return std::nullopt;
    cur = cur.empty() ? *found : JoinPath(cur, *found);
  }
  if (p.back() == '/' && cur.back() != '/') cur += '/';
  return cur;
}

bool HasDotDot(std::string_view path) {
  for (const std::string& part : Split(ToSlash(path)))
    if (part == "..") return true;
  return false;
}

bool IsInside(std::string_view root, std::string_view path) {
  std::string r(root);
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  if (path == r) return true;
  if (r == "/") return !path.empty() && path.front() == '/';
  return path.size() > r.size() && path.substr(0, r.size()) == r && path[r.size()] == '/';
}

std::optional<std::string> ConfinePath(std::string_view root, std::string_view relative) {
  std::string rel = ToSlash(relative);
  if (HasDotDot(rel)) return std::nullopt;
  if (rel.find('\0') != std::string::npos) return std::nullopt;
  auto realRoot = RealPath(ToSlash(root));
  if (!realRoot) return std::nullopt;
  std::string joined = JoinPath(*realRoot, rel);
  std::string onDisk;
  if (auto found = ResolveNoCase(joined)) {
    onDisk = *found;
  } else {
    // The final component may be missing; its folder must exist.
    auto slash = joined.rfind('/');
    auto folder = ResolveNoCase(joined.substr(0, slash));
    if (!folder) return std::nullopt;
    onDisk = JoinPath(*folder, joined.substr(slash + 1));
  }
  std::string resolved;
  if (auto real = RealPath(onDisk)) {
    resolved = *real;
  } else {
    auto slash = onDisk.rfind('/');
    auto folder = RealPath(onDisk.substr(0, slash));
    if (!folder) return std::nullopt;
    // A dangling link as the final component is refused outright.
    struct stat st;
    if (::lstat(onDisk.c_str(), &st) == 0) return std::nullopt;
    resolved = JoinPath(*folder, onDisk.substr(slash + 1));
  }
  if (!IsInside(*realRoot, resolved)) return std::nullopt;
  if (!rel.empty() && rel.back() == '/' && resolved.back() != '/') resolved += '/';
  return resolved;
}

}  // namespace lark::platform
