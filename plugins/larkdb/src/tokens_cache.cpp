// $CACHE.
#include "larkdb/tokens_cache.h"

#include "pluginlib/ascii.h"
#include "pluginlib/leading_int.h"

namespace lark::larkdb {
namespace {

struct UnitWord {
  std::string_view prefix;
  CacheType type;
};

// Only the first three letters are compared, ignoring case, so "sec", "Seconds" and "MINUTES" all
// match. A word shorter than three letters matches none of them.
constexpr UnitWord kUnits[] = {
    {"SEC", kCacheSeconds},
    {"MIN", kCacheMinutes},
    {"HOU", kCacheHours},
    {"DAY", kCacheDays},
};

// The unit word's kind; hits for any other word.
CacheType UnitOf(std::string_view word) noexcept {
  for (const UnitWord& u : kUnits) {
    if (word.size() < u.prefix.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < u.prefix.size(); ++i) same = same && plugin::UpperChar(word[i]) == u.prefix[i];
    if (same) return u.type;
  }
  return kCacheHits;
}

}  // namespace

// Example: "5 min" gives amount 5 and kCacheMinutes, and "5" alone gives amount 5 and kCacheHits.
void TokCache(TokenCall& call) {
  RequestType* request = call.page.request;
  if (!request) return;
  request->cacheAmount = plugin::LeadingInt32(call.args);
  // A zero or negative amount, or a page that has noCache set, returns before the cache type is
  // touched.
  if (request->cacheAmount <= 0 || call.page.noCache != 0) return;
  request->cacheType = kCacheHits;
  const std::size_t blank = call.args.find(' ');
  // With no blank, or with a blank as the first character, the type stays kCacheHits.
  if (blank == std::string_view::npos || blank == 0) return;
  const std::size_t word = call.args.find_first_not_of(' ', blank);
  if (word != std::string_view::npos) request->cacheType = UnitOf(call.args.substr(word));
}

}  // namespace lark::larkdb
