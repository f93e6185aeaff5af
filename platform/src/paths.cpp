// Path handling: separators, case-insensitive look-up component by
// component, and confinement of outside input to a root folder.
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/ascii.h"
#include "platform/unique_fd.h"
#include "confine.h"

namespace lark::platform {
namespace {

bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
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

// Listings of folders for the case-insensitive look-up, kept while the
// folder's identity and modification time stay the same. A folder changed
// within the last two seconds is listed afresh every time, since a change
// in the same clock tick would not move its modification time.
class ListingCache {
 public:
  std::optional<std::vector<std::string>> Get(const std::string& folder) {
    struct stat st;
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    const int64_t mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    {
      std::lock_guard lock(mutex_);
      auto it = map_.find(folder);
      if (it != map_.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino &&
          it->second.mtime == mtime)
        return it->second.names;
    }
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return std::nullopt;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const bool stable = now.tv_sec - st.st_mtim.tv_sec >= 2;
    if (stable && names.size() <= kMaxNames) {
      std::lock_guard lock(mutex_);
      if (map_.size() >= kMaxFolders) map_.clear();
      map_[folder] = Entry{st.st_dev, st.st_ino, mtime, names};
    }
    return names;
  }

 private:
  static constexpr size_t kMaxFolders = 256;
  static constexpr size_t kMaxNames = 4096;
  struct Entry {
    dev_t dev;
    ino_t ino;
    int64_t mtime;
    std::vector<std::string> names;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> map_;
};

ListingCache& listings() {
  static ListingCache* c = new ListingCache;
  return *c;
}

// The entry of `folder` whose name equals `name` without case; the first in
// byte order when several do.
std::optional<std::string> FindNoCase(const std::string& folder, const std::string& name) {
  auto names = listings().Get(folder);
  if (!names) return std::nullopt;
  for (const std::string& n : *names)
    if (EqualNoCase(n, name)) return n;
  return std::nullopt;
}

std::optional<std::string> RealPath(const std::string& p) {
  char buf[PATH_MAX];
  if (!::realpath(p.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

// resolve(path), or, when its final component is missing, resolve(its
// folder) with the name joined to it.
template <typename Resolve>
std::optional<std::string> LastMayBeMissing(const std::string& path, Resolve resolve) {
  if (auto found = resolve(path)) return found;
  const size_t slash = path.rfind('/');
  auto folder = resolve(path.substr(0, slash));
  if (!folder) return std::nullopt;
  return JoinPath(*folder, path.substr(slash + 1));
}

}  // namespace

namespace detail {

std::optional<std::string> RealPathOfFd(int fd) {
  char buf[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0 || buf[0] != '/') return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

// Resolves `rel` beneath the root's descriptor in one kernel call; the
// kernel refuses any way out ("..", links leading outside). Answers the
// real path of what exists there, or nullopt when the kernel refused or the
// path does not exist exactly as written (the caller then takes the slow
// road, which also handles case and missing files).
std::optional<std::string> ResolveBeneath(int rootFd, const std::string& rel, int* error) {
  if (error) *error = 0;
  open_how how = {};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const char* p = rel.empty() ? "." : rel.c_str();
  long fd = ::syscall(SYS_openat2, rootFd, p, &how, sizeof how);
  if (fd < 0) {
    if (error) *error = errno;
    return std::nullopt;
  }
  UniqueFd owned(static_cast<int>(fd));
  return RealPathOfFd(owned.get());
}

std::optional<std::string> ConfineBeneath(int rootFd, const std::string& realRoot, std::string_view relative,
                                          int exactError) {
  std::string rel = ToSlash(relative);
  if (HasDotDot(rel)) return std::nullopt;
  if (rel.find('\0') != std::string::npos) return std::nullopt;
  {
    // The common cases in a few kernel calls: the path exists as written, or
    // only its last component is missing or differs by case.
    std::string beneath = rel;
    while (!beneath.empty() && beneath.front() == '/') beneath.erase(0, 1);
    const bool slash = !beneath.empty() && beneath.back() == '/';
    while (!beneath.empty() && beneath.back() == '/') beneath.pop_back();
    auto finish = [&](std::string p) {
      if (slash && p.back() != '/') p += '/';
      return std::optional<std::string>(std::move(p));
    };
    int err = exactError;
    if (err == 0) {
      if (auto fast = ResolveBeneath(rootFd, beneath, &err); fast && IsInside(realRoot, *fast)) return finish(*fast);
    }
    size_t cut = beneath.rfind('/');
    std::string parentRel = cut == std::string::npos ? std::string() : beneath.substr(0, cut);
    std::string name = cut == std::string::npos ? beneath : beneath.substr(cut + 1);
    if (err == ENOENT && !name.empty() && name != ".") {
      auto parent = parentRel.empty() ? std::optional<std::string>(realRoot) : ResolveBeneath(rootFd, parentRel);
      if (parent && IsInside(realRoot, *parent)) {
        auto match = FindNoCase(*parent, name);
        if (!match) return finish(JoinPath(*parent, name));
        std::string found = parentRel.empty() ? *match : parentRel + "/" + *match;
        if (auto r = ResolveBeneath(rootFd, found); r && IsInside(realRoot, *r)) return finish(*r);
      }
    }
  }
  const std::string joined = JoinPath(realRoot, rel);
  const auto onDisk = LastMayBeMissing(joined, [](const std::string& p) { return ResolveNoCase(p); });
  if (!onDisk) return std::nullopt;
  // A dangling link as the final component is refused outright.
  struct stat st;
  if (!RealPath(*onDisk) && ::lstat(onDisk->c_str(), &st) == 0) return std::nullopt;
  const auto real = LastMayBeMissing(*onDisk, RealPath);
  if (!real) return std::nullopt;
  std::string resolved = *real;
  if (!IsInside(realRoot, resolved)) return std::nullopt;
  if (!rel.empty() && rel.back() == '/' && resolved.back() != '/') resolved += '/';
  return resolved;
}

}  // namespace detail

std::string ToSlash(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string FolderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string_view FinalName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  std::string s;
  s.reserve(folder.size() + 1 + name.size());
  s.assign(folder);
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
  const bool absolute = p.front() == '/';
  const std::vector<std::string> parts = Split(p);
  const auto joined = [&](std::size_t count) {
    std::string head = absolute ? "/" : "";
    for (std::size_t i = 0; i < count; ++i) head = head.empty() ? parts[i] : JoinPath(head, parts[i]);
    return head;
  };
  // The longest leading part that exists as written: every folder above it
  // exists as written too, so the walk below starts there. Seen from the
  // end, that costs one look-up per missing component instead of one per
  // component.
  std::size_t kept = parts.empty() ? 0 : parts.size() - 1;
  std::string cur = joined(kept);
  bool nextMissing = false;  // the scan found the component after `kept` missing
  while (kept > 0 && !Exists(cur)) {
    cur = joined(--kept);
    nextMissing = true;
  }
  for (std::size_t i = kept; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string next = cur.empty() ? part : JoinPath(cur, part);
    if (part == "." || part == ".." || (!(i == kept && nextMissing) && Exists(next))) {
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

bool MakeDirectories(std::string_view path, unsigned mode) {
  std::string dir(path);
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string cur = dir.substr(0, i);
    if (::mkdir(cur.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::optional<std::string> ResolveLinks(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  return RealPath(std::string(path));
}

std::string ResolvedFolderKey(std::string_view resolvedFolder) {
  std::string key = WithTrailingSlash(resolvedFolder);
  for (char& c : key) c = UpperAsciiChar(c);
  return key;
}

std::optional<std::string> FolderKey(std::string_view folder) {
  auto real = ResolveLinks(folder);
  struct stat st{};
  if (!real || ::stat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return ResolvedFolderKey(*real);
}

bool HasDotDot(std::string_view path) {
  // The components between separators ("/" or "\\"), without copying them.
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
    if (i - start == 2 && path[start] == '.' && path[start + 1] == '.') return true;
    start = i + 1;
  }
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
  if (HasDotDot(relative) || relative.find('\0') != std::string_view::npos) return std::nullopt;
  auto realRoot = RealPath(ToSlash(root));
  if (!realRoot) return std::nullopt;
  UniqueFd fd(::open(realRoot->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  return detail::ConfineBeneath(fd.get(), *realRoot, relative, 0);
}

std::optional<std::vector<std::string>> ListFolder(std::string_view folder) {
  const std::string f(folder.empty() ? std::string_view(".") : folder);
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(f.c_str()), &::closedir);
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d.get())) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  return names;
}

bool MakeFolder(std::string_view path, unsigned mode) {
  return ::mkdir(std::string(path).c_str(), static_cast<mode_t>(mode)) == 0;
}

bool RenameNoReplace(std::string_view from, std::string_view to) {
  const std::string f(from), t(to);
  if (::renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // No such flag here: a hard link fails on an existing name.
  if (::link(f.c_str(), t.c_str()) != 0) return false;
  return ::unlink(f.c_str()) == 0;
}

bool EnterFolder(std::string_view folder) { return ::chdir(std::string(folder).c_str()) == 0; }

}  // namespace lark::platform
