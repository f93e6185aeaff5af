// Searching and replacing without case (ASCII letters), and path stripping.
#pragma once

#include <cstddef>
#include <string_view>

namespace lark::plugin {

// Index of the first occurrence of needle in haystack, compared without
// case; -1 when there is none. An empty needle is found at 0 of a non-empty
// text.
long IndexOfText(std::string_view needle, std::string_view haystack) noexcept;
// The same within the first len characters of buf.
long IndexOfTextN(std::string_view needle, const char* buf, std::size_t len) noexcept;
bool ContainsText(std::string_view needle, std::string_view haystack) noexcept;

// Replaces every occurrence of `what` (found without case) in buf by
// `with`, a pass at a time: each pass replaces the first occurrence in the
// whole text (prefix + with + rest, cut at max characters), and passes
// repeat until `what` no longer occurs, so "aaabb" with "ab" replaced by
// nothing gives "a". A `with` that holds `what` (without case) would be
// found again forever: each occurrence of the text as it stood is then
// replaced once, left to right, and replacement text is never searched
// again. No call makes more than max + 1 passes. buf holds at most `max`
// characters and its terminator: a longer text is cut at max characters
// first, in every case, so no tail is left unsearched. An empty `what`
// changes nothing else. When no work buffer can be had, the cut text stays
// as it is. Answers the number of replacements made. A producer's "<$"
// escape uses EscapeTagOpen over the value's whole buffer, not this.
int StrReplace(char* buf, std::string_view what, std::string_view with, std::size_t max) noexcept;

// Removes everything up to and including the last "\" or "/".
void StripPath(char* buf) noexcept;

}  // namespace lark::plugin
