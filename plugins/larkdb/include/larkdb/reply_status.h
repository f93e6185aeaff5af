// The statuses the database pages answer the server with besides a page
// written: the request named nothing this plug-in serves, the caller may
// not do what it asked, or the database's files refused a write (nothing
// was stored).
#pragma once

#include <cstdint>

namespace lark::larkdb {

inline constexpr std::int32_t kNotFound = 404;
inline constexpr std::int32_t kUnauthorized = 401;
inline constexpr std::int32_t kNotStored = 503;

}  // namespace lark::larkdb
