// Template files kept in memory from one run to the next. An entry is the
// content of a path as a page names it (with the folders and the extra
// folder it was resolved among) and holds while the watch saw no change of
// the file or of any folder on its way since the file was read: a file
// written, replaced, removed or renamed, or a name appearing that a
// case-blind look-up would now find first, makes every entry stale, and the
// next run opens and reads its file again. Files the watch cannot cover are
// never kept. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/path_watch.h"
#include "weaver/template_reader.h"

namespace lark::weaver {

class TemplateCache {
 public:
  static constexpr std::size_t kMaxEntries = 256;
  static constexpr std::size_t kMaxFileBytes = 1 << 20;

  explicit TemplateCache(std::shared_ptr<platform::PathWatch> watch);

  struct Kept {
    std::string path;  // the resolved path
    FileContent content;
  };
  // The entry of `key` when it still holds.
  std::optional<Kept> Find(const std::string& key);
  // Before a file is read to be kept: sets the watch over its resolved path
  // and answers the watch's generation for Keep; nullopt when the file
  // cannot be watched (it is then not kept).
  std::optional<uint64_t> Watch(const std::string& path);
  // Keeps what was read after Watch answered `generation` (a file over
  // kMaxFileBytes is not kept; a full cache starts over).
  void Keep(const std::string& key, Kept kept, uint64_t generation);

 private:
  struct Entry {
    Kept kept;
    uint64_t generation = 0;
  };
  std::shared_ptr<platform::PathWatch> watch_;
  std::mutex lock_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace lark::weaver
