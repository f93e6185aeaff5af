// The page cache's calls: no cache yet, so nothing is found or kept.
#include "larkdb/page_cache.h"

namespace lark::larkdb {

bool CacheLookup(const RequestType&, std::uint32_t, std::uint32_t, int, const char*) { return false; }

void CacheStore(const RequestType&, std::uint32_t, std::uint32_t, int, int, int, const char*) {}

}  // namespace lark::larkdb
