// The statuses the database pages answer the server with besides a page
// written: the request named nothing this plug-in serves, or the caller may
// not do what it asked.
#pragma once

#include <cstdint>

namespace lark::larkdb {

inline constexpr std::int32_t kNotFound = 404;
inline constexpr std::int32_t kUnauthorized = 401;

}  // namespace lark::larkdb
