// Random lines of a text file (`random` with a file name) and the cache of
// line indexes behind them.
//
// The cache holds 16 entries keyed by the upper-cased name: the first 15
// files fill entries in order, after that the least recently used of all 16
// is replaced. An entry's index is built again when the file's size,
// last-write time (in nanoseconds) or identity differs from what the index
// saw. No descriptor is kept between calls: each pick opens the file again
// and reads the line from its offset. Everything runs under the cache's
// own lock; the cache lives from StartRandomFiles to StopRandomFiles. The
// cache, its keys and its indexes are held through the library's counting
// allocator, so that `memory` shows them.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "file_paths.h"
#include "functions.h"
#include "kit/kit.h"
#include "pluginlib/counted.h"
#include "support/text.h"

namespace lark::kit {
namespace {

constexpr std::size_t kEntries = 16;
constexpr std::size_t kFilledInOrder = 15;
// The index: at most this many lines, each read at most this many
// characters at a time (so a longer line counts several times).
constexpr std::size_t kMaxLines = 3000;
constexpr std::size_t kLinePiece = 1022;
// A pick gives at most this many characters, its line end included when it fits.
constexpr std::size_t kPickMax = 253;

constexpr const char* kCacheTag = "RandomFileCache";
using Offsets = std::vector<int64_t, plugin::CountedAllocator<int64_t>>;
using Key = std::basic_string<char, std::char_traits<char>, plugin::CountedAllocator<char>>;

// The offsets of a file's lines, read as text: CR LF counts as one
// character, the LF.
class LineIndexer {
 public:
  explicit LineIndexer(Offsets& offsets) : offsets_(offsets) {}

  // False once the index is full.
  bool Byte(char ch, int64_t at) {
    if (state_ == State::kLineStart) {
      if (offsets_.size() == kMaxLines) return false;
      offsets_.push_back(at);
      state_ = State::kInLine;
      length_ = 0;
    }
    if (ch == '\r') return true;  // counted with the LF that follows
    if (ch == '\n' || ++length_ == kLinePiece) state_ = State::kLineStart;
    return true;
  }

 private:
  enum class State : uint8_t { kLineStart, kInLine };
  Offsets& offsets_;
  State state_ = State::kLineStart;
  std::size_t length_ = 0;
};

Offsets BuildIndex(const std::string& path) {
  Offsets offsets{plugin::CountedAllocator<int64_t>(kCacheTag)};
  platform::UniqueFd fd = platform::OpenRegularForReading(path);
  if (!fd) return offsets;
  LineIndexer indexer(offsets);
  char buf[65536];
  int64_t at = 0;
  for (;;) {
    const long n = platform::ReadSome(fd.get(), buf, sizeof buf);
    if (n <= 0) return offsets;
    for (long i = 0; i < n; ++i, ++at)
      if (!indexer.Byte(buf[i], at)) return offsets;
  }
}

// The line at `offset`: at most kPickMax characters, CR LF read as LF,
// ending after its LF.
std::string ReadLine(const std::string& path, int64_t offset) {
  platform::UniqueFd fd = platform::OpenRegularForReading(path);
  if (!fd) return {};
  char buf[kPickMax + 1];  // one more, to see the LF after a final CR
  const long n = platform::ReadAt(fd.get(), buf, sizeof buf, offset);
  std::string line;
  for (long i = 0; i < n && line.size() < kPickMax; ++i) {
    if (buf[i] == '\r' && i + 1 < n && buf[i + 1] == '\n') continue;
    line += buf[i];
    if (buf[i] == '\n') break;
  }
  return line;
}

struct Entry {
  Key key{plugin::CountedAllocator<char>(kCacheTag)};
  uint64_t lastUse = 0;
  platform::FileStamp stamp;
  Offsets offsets{plugin::CountedAllocator<int64_t>(kCacheTag)};
};

class RandomFileCache {
 public:
  // The entry of `key`, its index current for the file at `path`.
  const Entry& Find(std::string_view key, const std::string& path, const platform::FileStamp& stamp) {
    Entry* entry = nullptr;
    for (std::size_t i = 0; i < filled_ && !entry; ++i)
      if (std::string_view(entries_[i].key) == key) entry = &entries_[i];
    if (!entry) {
      entry = filled_ < kFilledInOrder ? &entries_[filled_++] : &LeastRecentlyUsed();
      entry->key.assign(key);
      entry->offsets = BuildIndex(path);
      entry->stamp = stamp;
      if (entry == &entries_[kFilledInOrder]) filled_ = kEntries;
    } else if (!(entry->stamp == stamp)) {
      entry->offsets = BuildIndex(path);
      entry->stamp = stamp;
    }
    entry->lastUse = ++uses_;
    return *entry;
  }

 private:
  Entry& LeastRecentlyUsed() {
    Entry* oldest = &entries_[0];
    for (Entry& e : entries_)
      if (e.lastUse < oldest->lastUse) oldest = &e;
    return *oldest;
  }

  std::array<Entry, kEntries> entries_;
  std::size_t filled_ = 0;
  uint64_t uses_ = 0;
};

std::mutex g_cacheLock;
plugin::CountedPtr<RandomFileCache> g_cache;  // guarded by g_cacheLock

}  // namespace

void StartRandomFiles() {
  std::lock_guard lock(g_cacheLock);
  g_cache = plugin::MakeCounted<RandomFileCache>(kCacheTag);
}

void StopRandomFiles() noexcept {
  std::lock_guard lock(g_cacheLock);
  g_cache.reset();
}

void RandomLine(Call& c) {
  const auto path = ExistingPath(c.args, Area::kLines);
  if (!path) return;
  const auto stamp = platform::StampOf(*path);
  if (!stamp || !stamp->regular) return;
  std::lock_guard lock(g_cacheLock);
  if (!g_cache) return;
  const Entry& entry = g_cache->Find(UpperAscii(c.args), *path, *stamp);
  if (entry.offsets.empty()) return;
  const std::size_t line = static_cast<std::size_t>(Generator().Next(static_cast<int32_t>(entry.offsets.size())));
  c.value.Put(ReadLine(*path, entry.offsets[line]));
}

}  // namespace lark::kit
