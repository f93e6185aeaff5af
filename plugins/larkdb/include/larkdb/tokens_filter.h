// $SETFILTER and $SHOWFILTER: a page's own filter on a cursor, with the
// bracket parameters of a view's filter ("[1]", "[NAME]"), each one
// constant operand.
#pragma once

#include <string>
#include <string_view>

#include "larkdb/exec_token.h"

namespace lark::larkdb {

// The limit of a filter or SQL argument after decoding.
inline constexpr std::size_t kTokenTextLimit = 4096;

// "&gt;" and "&lt;" of a token argument as ">" and "<", within the limit.
std::string DecodeAngles(std::string_view text);

// A filter that fails leaves the cursor unusable for the rest of the page
// (never unfiltered) and adds to the page's error texts, as a view's
// failed filter does; an empty text drops the filter.
void TokSetFilter(TokenCall& call);
// The active filter with each parameter shown by its value, or
// "No active filter".
void TokShowFilter(TokenCall& call);

}  // namespace lark::larkdb
