// The template files kept between runs.
#include "weaver/template_cache.h"

#include <utility>

namespace lark::weaver {

// Find reports a miss and erases the entry once the watch's generation has moved past the one
// stored with it, or the watch no longer covers its path; without a watch nothing is ever found.
TemplateCache::TemplateCache(std::shared_ptr<platform::PathWatch> watch) : watch_(std::move(watch)) {}

std::optional<TemplateCache::Kept> TemplateCache::Find(const std::string& key) {
  if (!watch_) return std::nullopt;
  std::lock_guard lock(lock_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  if (it->second.generation != watch_->Generation() || !watch_->Covers(it->second.kept.path)) {
    entries_.erase(it);
    return std::nullopt;
  }
  return it->second.kept;
}

// Returns the watch's generation after adding the path, so the caller can later pass it to Keep.
std::optional<uint64_t> TemplateCache::Watch(const std::string& path) {
  if (!watch_ || !watch_->Add(path)) return std::nullopt;
  return watch_->Generation();
}

void TemplateCache::Keep(const std::string& key, Kept kept, uint64_t generation) {
  // Missing content and files larger than kMaxFileBytes are never kept.
  if (!kept.content || kept.content->size() > kMaxFileBytes) return;
  std::lock_guard lock(lock_);
  // When full, a new key clears every entry at once; replacing an existing key never clears.
  if (entries_.size() >= kMaxEntries && !entries_.count(key)) entries_.clear();
  entries_[key] = Entry{std::move(kept), generation};
}

}  // namespace lark::weaver
