// $CACHE: the page asks to be kept in the page cache for a number of hits,
// seconds, minutes, hours or days (the request's cacheType and
// cacheAmount; a page that failed a $SELECT or $SQL asks for nothing).
#pragma once

#include "larkdb/exec_token.h"

namespace lark::larkdb {

// The kinds of expiry of a cached page.
enum CacheType : int {
  kCacheNone = 0,
  kCacheSeconds = 1,
  kCacheMinutes = 2,
  kCacheHours = 3,
  kCacheDays = 4,
  kCacheHits = 5,
};

void TokCache(TokenCall& call);

}  // namespace lark::larkdb
