// Watching the entries of paths with one inotify descriptor.
#include "platform/path_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ascii.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace lark::platform {
namespace {

// What happens to a folder's entries that can change what a reader reads
// (an entry made, removed, renamed or its attributes changed), and what
// happens to the folder itself; the folder of a file whose content is read
// also tells of writes.
constexpr uint32_t kEntryMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kContentMask = kEntryMask | IN_MODIFY | IN_CLOSE_WRITE;
constexpr uint32_t kFolderGone = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;
constexpr std::size_t kMaxPaths = 64;

// Entries are told apart without regard to ASCII case: a reader that
// finds names without case is told of a name that now matches.
std::string Upper(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = UpperAsciiChar(c);
  return out;
}

// The components of an absolute path; false for a relative one or one
// with "..".
bool Components(std::string_view path, std::vector<std::string>* parts) {
  if (path.empty() || path.front() != '/') return false;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts->emplace_back(part);
    i = j + 1;
  }
  return true;
}

}  // namespace

struct PathWatch::Impl {
  UniqueFd fd;
  mutable std::mutex mu;
  std::atomic<uint64_t> generation{0};
  std::unordered_map<int, std::set<std::string>> names;  // watch -> entries watched in its folder (upper-cased)
  struct Watch {
    int wd;
    uint32_t mask;
  };
  std::unordered_map<std::string, Watch> watches;  // folder -> its watch
  std::unordered_map<std::string, std::string> covered;  // path -> its real path when added

  bool WatchEntry(const std::string& folder, const std::string& name, uint32_t mask) {
    auto it = watches.find(folder);
    if (it == watches.end() || (it->second.mask | mask) != it->second.mask) {
      const uint32_t add = it == watches.end() ? mask : (mask | IN_MASK_ADD);
      const int wd = ::inotify_add_watch(fd.get(), folder.c_str(), add);
      if (wd < 0) return false;
      const uint32_t had = it == watches.end() ? 0 : it->second.mask;
      it = watches.insert_or_assign(folder, Watch{wd, had | mask}).first;
    }
    names[it->second.wd].insert(Upper(name));
    return true;
  }

  bool WatchComponents(std::string_view path, bool contents) {
    std::vector<std::string> parts;
    if (!Components(path, &parts)) return false;
    std::string folder = "/";
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const bool last = i + 1 == parts.size();
      if (!WatchEntry(folder, parts[i], last && contents ? kContentMask : kEntryMask)) return false;
      folder = JoinPath(folder, parts[i]);
    }
    return true;
  }

  void DropAll() {
    for (const auto& [folder, watch] : watches) ::inotify_rm_watch(fd.get(), watch.wd);
    watches.clear();
    names.clear();
    covered.clear();
  }
};

PathWatch::PathWatch() : impl_(std::make_unique<Impl>()) {
  impl_->fd.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
}

PathWatch::~PathWatch() = default;

bool PathWatch::Add(std::string_view path, What what) {
  const bool contents = what == What::kFile;
  Impl& m = *impl_;
  if (!m.fd) return false;
  std::string key(path);
  std::lock_guard lock(m.mu);
  auto known = m.covered.find(key);
  if (known == m.covered.end() && m.covered.size() >= kMaxPaths) return false;
  std::string absolute = ToSlash(path);
  if (absolute.empty()) return false;
  if (absolute.front() != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return false;
    absolute = JoinPath(cwd, absolute);
  }
  if (known == m.covered.end() && !m.WatchComponents(absolute, contents)) return false;
  // The real path, when it exists and differs (links on the way); it may
  // have changed since the path was added.
  std::string real = ResolveLinks(absolute).value_or(absolute);
  if (known != m.covered.end() && known->second == real) return true;
  if (real != absolute && !m.WatchComponents(real, contents)) {
    if (known != m.covered.end()) m.covered.erase(known);
    return false;
  }
  m.covered[key] = std::move(real);
  return true;
}

bool PathWatch::Covers(std::string_view path) const {
  std::lock_guard lock(impl_->mu);
  return impl_->covered.count(std::string(path)) != 0;
}

int PathWatch::Fd() const noexcept { return impl_->fd.get(); }

uint64_t PathWatch::Generation() const noexcept { return impl_->generation.load(std::memory_order_acquire); }

void PathWatch::Poll() {
  Impl& m = *impl_;
  if (!m.fd) return;
  alignas(inotify_event) char buf[16384];
  constexpr std::size_t kRoom = sizeof buf - (sizeof(inotify_event) + NAME_MAX + 1);
  bool changed = false, lost = false;
  std::lock_guard lock(m.mu);
  for (;;) {
    ssize_t n = ::read(m.fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        changed = true;
        continue;
      }
      auto it = m.names.find(e->wd);
      if (it == m.names.end()) continue;  // a watch dropped before
      if (e->mask & kFolderGone) {
        lost = true;
      } else if (e->len > 0 && it->second.count(Upper(e->name))) {
        changed = true;
      }
    }
    if (static_cast<std::size_t>(n) < kRoom) break;
  }
  if (lost) m.DropAll();
  if (changed || lost) m.generation.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace lark::platform
