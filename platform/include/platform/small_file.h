// Reading a small file whole: one open, one size check and reads until the
// size is in (never memory-mapped).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace lark::platform {

// The bytes of the regular file at `path` when it holds at most `limit`
// bytes; nullopt when it cannot be opened or read, is no regular file, or
// is longer. Opening never blocks (a FIFO is refused, not waited for).
std::optional<std::string> ReadFileUpTo(const std::string& path, std::size_t limit);

}  // namespace lark::platform
