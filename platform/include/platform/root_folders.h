// Folders that outside input is confined to (a document root, an alias
// folder), kept open between uses: a file beneath one is opened in one
// kernel call that refuses every way out, and what fstat says of it and its
// real path come with it, so nothing is looked up twice.
//
// A root is resolved again (real path, descriptor) whenever it may have
// been replaced under its name: when the PathWatch saw a change since, or
// at every use when the watch does not cover it.
//
// Names are opened as written first; a path with a symbolic link on the way
// is opened with links followed (staying beneath the root); a path that
// does not exist as written is looked up without regard to ASCII case.
// Thread-safe.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/path_watch.h"
#include "platform/unique_fd.h"

namespace lark::platform {

// A file opened for reading beneath a root.
struct OpenedFile {
  UniqueFd fd;
  struct stat st = {};
  std::string path;  // its real path (links followed, names as on disk)
};

// Opens `path` (links followed) for reading as RootFolders::Open opens
// beneath a root; file->path is `path` as given. False when it cannot.
bool OpenForReading(const std::string& path, OpenedFile* file);

enum class OpenBeneath {
  kOpened,   // *file holds it (of any type: the caller looks at st)
  kMissing,  // nothing is there; file->path names what was looked for
  kRefused,  // a ".." component, a way out, or the root is missing
};

class RootFolders {
 public:
  // watch: tells when a root may have been replaced (null: never trusted).
  explicit RootFolders(std::shared_ptr<PathWatch> watch);
  ~RootFolders();
  RootFolders(const RootFolders&) = delete;
  RootFolders& operator=(const RootFolders&) = delete;

  // Opens `relative` (decoded outside input, "/" separators; leading and
  // repeated "/" ignored; empty: the root itself) beneath `root` for
  // reading, without blocking on a FIFO. A missing file's path is the real
  // path of its folder and its name as given, when the folder exists.
  OpenBeneath Open(std::string_view root, std::string_view relative, OpenedFile* file);

  // The real path of a root, resolved as Open resolves it.
  std::optional<std::string> RealRoot(std::string_view root);

 private:
  struct Root {
    std::string real;
    std::shared_ptr<const UniqueFd> fd;  // O_PATH descriptor of the folder
    uint64_t generation = 0;
  };
  // Null when the root is missing.
  std::shared_ptr<const Root> Get(std::string_view root);

  // Keys looked up as views.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
  };
  std::shared_ptr<PathWatch> watch_;
  std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<const Root>, KeyHash, std::equal_to<>> roots_;
};

}  // namespace lark::platform
