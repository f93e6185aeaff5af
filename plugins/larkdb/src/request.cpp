// The request grammar of the database pages and the command table.
#include "larkdb/request.h"

#include <algorithm>
#include <cstring>

#include "pluginlib/ascii.h"
#include "pluginlib/crc32.h"
#include "pluginlib/hex_escape.h"
#include "pluginlib/text_search.h"

namespace lark::larkdb {
namespace {

// Maps a command word to its code.
struct CommandEntry {
  std::string_view name;
  int code;
};

// "!query" comes before "query", so that the longer word wins.
constexpr CommandEntry kCommandTable[] = {
    {"!query", kQueryCached}, {"query", kQuery},   {"add", kAdd},       {"edit", kEdit},
    {"delete", kDelete},      {"reread", kReread}, {"memory", kMemory}, {"shutdown", kShutdown},
};

// The prefix is the text before this marker in the URL.
constexpr std::string_view kMarker = "$LARKDB";

// An ASCII case-insensitive prefix test; text may be longer than head.
bool StartsWithNoCase(std::string_view text, std::string_view head) noexcept {
  if (text.size() < head.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (!plugin::SameNoCase(text[i], head[i])) return false;
  }
  return true;
}

}  // namespace

// Component numbers are 1-based. Any number outside the read components, or past kMaxComponents,
// gives an empty view.
std::string_view RequestType::Component(int n) const noexcept {
  if (n < 1 || n > componentCount || n > kMaxComponents) return {};
  return components[n - 1];
}

// Any word that begins with a command name matches it, so "editor" gives kEdit. A word with no
// match gives kNoCommand.
int FindCommand(std::string_view word) noexcept {
  for (const CommandEntry& e : kCommandTable) {
    if (StartsWithNoCase(word, e.name)) return e.code;
  }
  return kNoCommand;
}

// Reads from pos up to the next unquoted '.', writing at most limit - 1 characters plus a NUL.
// Quotes toggle the state and are dropped. For example, a"b.c".d read from 0 gives ab.c and leaves
// pos at d. It returns false only when pos is already at the end, with buf emptied.
bool ReadComponent(std::string_view text, std::size_t& pos, char* buf, std::size_t limit) noexcept {
  buf[0] = '\0';
  if (pos >= text.size()) return false;
  // Quoting decides whether a "." ends the component; what does not fit is
  // read over in either state and dropped.
  enum class State { kUnquoted, kQuoted, kEnded } state = State::kUnquoted;
  std::size_t kept = 0;
  while (state != State::kEnded && pos < text.size()) {
    const char c = text[pos++];
    if (c == '"') {
      state = state == State::kQuoted ? State::kUnquoted : State::kQuoted;
    } else if (c == '.' && state == State::kUnquoted) {
      state = State::kEnded;
    } else if (kept + 1 < limit) {
      buf[kept++] = c;
    }
  }
  buf[kept] = '\0';
  return true;
}

// Zeroing first means a URL with no marker or no command word leaves command, component count and
// cache key at 0.
void ParseRequest(std::string_view url, RequestType* out) noexcept {
  std::memset(out, 0, sizeof *out);
  // Anything after an embedded NUL is ignored.
  url = url.substr(0, url.find('\0'));
  const long marker = plugin::IndexOfText(kMarker, url);
  if (marker < 0) return;
  const std::size_t at = static_cast<std::size_t>(marker);
  // The prefix keeps at most kPrefixSize - 1 bytes; the memset above supplies its terminator.
  std::memcpy(out->prefix, url.data(), std::min(at, kPrefixSize - 1));

  std::size_t pos = at;
  char word[kWordLimit];
  // pos starts at the marker, so this first read skips "$LARKDB" up to its '.'.
  ReadComponent(url, pos, word, sizeof word);  // the marker word
  if (!ReadComponent(url, pos, word, sizeof word)) return;
  int command = FindCommand(word);
  // "!query" is treated as a query that also asks for a cache lookup.
  if (command == kQueryCached) {
    command = kQuery;
    out->cacheLookup = 1;
  }
  // Commands whose codes lie from kQuery to kEdit read up to kMaxComponents components. If there
  // are none, the request stays without a command and the cache flag is cleared.
  if (command >= kQuery && command <= kEdit) {
    while (out->componentCount < kMaxComponents &&
           ReadComponent(url, pos, out->components[out->componentCount], kComponentSize)) {
      ++out->componentCount;
    }
    if (out->componentCount == 0) {
      out->cacheLookup = 0;
      return;
    }
  }
  out->command = command;
  // Components are decoded only after splitting, so decoded characters never end a component.
  for (int i = 0; i < out->componentCount; ++i) plugin::HexDecode(out->components[i]);
  if (out->componentCount > 0) {
    // The cache key is a CRC over all components in order, seeded with the command code.
    std::uint32_t key = plugin::CrcString(out->components[0], static_cast<std::uint32_t>(command), 1);
    for (int i = 1; i < out->componentCount; ++i) key = plugin::CrcContinue(out->components[i], key, 1);
    out->cacheKey = key;
  }
}

}  // namespace lark::larkdb
