// The last-write time of a file, for stored formats and keys that hold it
// as a Windows file time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lark::platform {

// 100-nanosecond ticks from 1601-01-01 00:00 UTC to the Unix epoch.
inline constexpr std::uint64_t kFileTimeEpochOffset = 116444736000000000ull;

// The last-write time of the file at `path` (links followed) in 100 ns
// ticks since 1601-01-01 UTC; nullopt when it cannot be read.
std::optional<std::uint64_t> FileWriteTime(const std::string& path);

}  // namespace lark::platform
