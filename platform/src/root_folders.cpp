// Root folders kept open, and files opened beneath them.
#include "platform/root_folders.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "confine.h"
#include "platform/paths.h"

namespace lark::platform {
namespace {

constexpr std::size_t kMaxRoots = 64;

// The components of a relative path joined by single "/", without "." and
// empty ones; false for a ".." component or a NUL.
bool Normalize(std::string_view relative, std::string* out) {
  if (relative.find('\0') != std::string_view::npos) return false;
  out->clear();
  out->reserve(relative.size());
  std::size_t i = 0;
  while (i <= relative.size()) {
    std::size_t j = relative.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = relative.size();
    const std::string_view part = relative.substr(i, j - i);
    if (part == "..") return false;
    if (!part.empty() && part != ".") {
      if (!out->empty()) *out += '/';
      *out += part;
    }
    i = j + 1;
  }
  return true;
}

// Reading never blocks on a FIFO nor takes a terminal.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

int OpenAt2(int dirFd, const std::string& rel, uint64_t resolve) {
  open_how how = {};
  how.flags = kReadFlags;
  how.resolve = resolve;
  const char* p = rel.empty() ? "." : rel.c_str();
  return static_cast<int>(::syscall(SYS_openat2, dirFd, p, &how, sizeof how));
}

// `path` (a real path inside `real`) relative to `real`.
std::string Below(const std::string& real, const std::string& path) {
  const std::size_t skip = real == "/" ? 1 : real.size() + 1;
  return path.size() > skip ? path.substr(skip) : std::string();
}

bool Stat(UniqueFd fd, std::string path, OpenedFile* file) {
  if (!fd || ::fstat(fd.get(), &file->st) != 0) return false;
  file->fd = std::move(fd);
  file->path = std::move(path);
  return true;
}

}  // namespace

bool OpenForReading(const std::string& path, OpenedFile* file) {
  return Stat(UniqueFd(::open(path.c_str(), kReadFlags)), path, file);
}

RootFolders::RootFolders(std::shared_ptr<PathWatch> watch) : watch_(std::move(watch)) {}

RootFolders::~RootFolders() = default;

std::shared_ptr<const RootFolders::Root> RootFolders::Get(std::string_view root) {
  std::string slashed;
  if (root.find('\\') != std::string_view::npos) root = slashed = ToSlash(root);
  std::lock_guard lock(mu_);
  // A root is kept only while the watch covers it, and the watch drops
  // what it covers only with a change of its generation (or when the root
  // is added again, which happens here after such a change).
  if (auto it = roots_.find(root); it != roots_.end() && watch_ && it->second->generation == watch_->Generation()) {
    return it->second;
  }
  const std::string key(root);
  // The watch stands before the folder is resolved, so a replacement made
  // meanwhile is seen at the next poll.
  bool covered = false;
  auto fresh = std::make_shared<Root>();
  if (watch_) {
    covered = watch_->Add(key, PathWatch::What::kFolder);
    fresh->generation = watch_->Generation();
  }
  auto real = ResolveLinks(key);
  if (real) fresh->fd = std::make_shared<const UniqueFd>(::open(real->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!real || !*fresh->fd) {
    roots_.erase(key);
    return nullptr;
  }
  fresh->real = std::move(*real);
  if (covered && (roots_.size() < kMaxRoots || roots_.count(key))) roots_[key] = fresh;
  else roots_.erase(key);
  return fresh;
}

std::optional<std::string> RootFolders::RealRoot(std::string_view root) {
  auto r = Get(root);
  if (!r) return std::nullopt;
  return r->real;
}

OpenBeneath RootFolders::Open(std::string_view root, std::string_view relative, OpenedFile* file) {
  *file = OpenedFile();
  std::string rel;
  if (!Normalize(relative, &rel)) return OpenBeneath::kRefused;
  const auto r = Get(root);
  if (!r) return OpenBeneath::kRefused;
  const int rootFd = r->fd->get();
  std::string exact = rel.empty() ? r->real : JoinPath(r->real, rel);
  // As written, no link on the way: the real path is the root's and the
  // names given.
  UniqueFd fd(OpenAt2(rootFd, rel, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_SYMLINKS));
  if (fd) return Stat(std::move(fd), std::move(exact), file) ? OpenBeneath::kOpened : OpenBeneath::kMissing;
  int err = errno;
  if (err == ELOOP) {
    // A link on the way: followed, still beneath the root.
    fd.reset(OpenAt2(rootFd, rel, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS));
    if (fd) {
      auto real = detail::RealPathOfFd(fd.get());
      if (!real || !IsInside(r->real, *real)) return OpenBeneath::kRefused;
      return Stat(std::move(fd), *real, file) ? OpenBeneath::kOpened : OpenBeneath::kMissing;
    }
    err = errno;
  }
  if (err == ELOOP) return OpenBeneath::kRefused;
  if (err != ENOENT && err != ENOTDIR && err != EXDEV) {
    file->path = exact;
    return OpenBeneath::kMissing;
  }
  // Not there as written (the names without regard to case), or a link
  // the kernel would not follow beneath the root (an absolute one, which
  // may still lead inside).
  auto found = detail::ConfineBeneath(rootFd, r->real, rel, err);
  if (!found) return OpenBeneath::kRefused;
  file->path = *found;
  if (*found == exact && err == ENOENT) return OpenBeneath::kMissing;  // no other case of the name
  fd.reset(OpenAt2(rootFd, Below(r->real, *found), RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS));
  if (fd && Stat(std::move(fd), *found, file)) return OpenBeneath::kOpened;
  return OpenBeneath::kMissing;
}

}  // namespace lark::platform
