// Whole-text wildcard matching: "*" matches any run of characters (also
// none), "?" any one character; with backtracking, so "*1" matches "211".
#pragma once

#include <string_view>

namespace lark::plugin {

// 1 when the pattern matches the whole text, else 0. Without case
// (ASCII letters) when caseSensitive is 0.
int WildcardMatch(std::string_view text, std::string_view pattern, int caseSensitive) noexcept;

}  // namespace lark::plugin
