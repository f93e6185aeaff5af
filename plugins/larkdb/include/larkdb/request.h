// The database pages' request line: "$LARKDB.<command>.<template>.<view>
// .<argument 1>...<argument 14>", parsed into a RequestType.
//
// The marker is the first "$LARKDB" of the text (without case); the text
// before it is the prefix (79 characters kept, not used). Components are
// separated by "." outside double quotes; each double quote toggles quoting
// and is dropped. A component keeps its first limit - 1 characters and the
// rest of it, up to the next separating ".", is dropped. Every component of
// the query and record commands is "~"-decoded after reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lark::larkdb {

enum Command : int {
  kNoCommand = 0,
  kQuery = 1,
  kQueryCached = 2,  // "!query": becomes kQuery with the cache-lookup flag
  kAdd = 3,
  kEdit = 4,
  kDelete = 5,
  kReread = 6,
  kMemory = 7,
  kShutdown = 8,
};

inline constexpr int kMaxComponents = 16;
inline constexpr std::size_t kComponentSize = 80;  // 79 characters and the terminator
inline constexpr std::size_t kPrefixSize = 80;
inline constexpr std::size_t kWordLimit = 40;  // the marker and command words
// The arguments are components 3 to 16.
inline constexpr int kMaxArguments = kMaxComponents - 2;

struct RequestType {
  char prefix[kPrefixSize];
  int command;
  int componentCount;
  char components[kMaxComponents][kComponentSize];  // 1: template, 2: view, 3..16: arguments
  int cacheType;
  int cacheAmount;
  int cacheLookup;
  std::uint32_t cacheKey;  // KEY1 of the page cache

  // Component n (from 1); empty outside 1..componentCount.
  std::string_view Component(int n) const noexcept;
  std::string_view TemplateName() const noexcept { return Component(1); }
  std::string_view ViewName() const noexcept { return Component(2); }
  // Argument n (from 1) is component n + 2.
  std::string_view Argument(int n) const noexcept { return n < 1 ? std::string_view() : Component(n + 2); }
};

// The command table, searched in order: the first entry whose name begins
// the command word (without case) gives the code; kNoCommand for none.
int FindCommand(std::string_view word) noexcept;

// Reads one component from text at pos into buf (limit bytes with the
// terminator) and moves pos past its separating "."; false, with buf
// empty, when pos is at the end of the text.
bool ReadComponent(std::string_view text, std::size_t& pos, char* buf, std::size_t limit) noexcept;

// Clears out and parses the url into it.
void ParseRequest(std::string_view url, RequestType* out) noexcept;

}  // namespace lark::larkdb
