// The page cache's two calls as the query command makes them. The cache
// itself (the table LDCACHE) is not there yet: every lookup misses and a
// store keeps nothing.
#pragma once

#include <cstdint>

#include "larkdb/request.h"

namespace lark::larkdb {

// Copies a cached page of (key1, key2) whose request is `request` to
// outPath; true on a hit.
bool CacheLookup(const RequestType& request, std::uint32_t key1, std::uint32_t key2, int noTemplate,
                 const char* outPath);
// Keeps the page at outPath under (key1, key2) for the expiry the page
// asked for.
void CacheStore(const RequestType& request, std::uint32_t key1, std::uint32_t key2, int cacheType, int cacheAmount,
                int noTemplate, const char* outPath);

}  // namespace lark::larkdb
