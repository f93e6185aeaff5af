// Searching and replacing without case, and path stripping.
#include "pluginlib/text_search.h"

#include <algorithm>
#include <cstring>

#include "pluginlib/ascii.h"
#include "support/counting_alloc.h"

namespace lark::plugin {

long IndexOfText(std::string_view needle, std::string_view haystack) noexcept {
  if (haystack.empty()) return -1;
  if (needle.size() > haystack.size()) return -1;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && SameNoCase(haystack[i + k], needle[k])) ++k;
    if (k == needle.size()) return static_cast<long>(i);
  }
  return -1;
}

long IndexOfTextN(std::string_view needle, const char* buf, std::size_t len) noexcept {
  if (!buf) return -1;
  return IndexOfText(needle, std::string_view(buf, strnlen(buf, len)));
}

bool ContainsText(std::string_view needle, std::string_view haystack) noexcept {
  return IndexOfText(needle, haystack) >= 0;
}

int StrReplace(char* buf, std::string_view what, std::string_view with, std::size_t max) noexcept {
  if (!buf) return 0;
  // The text is cut at max first, so no tail past it is left unsearched.
  std::size_t len = strnlen(buf, max);
  buf[len] = '\0';
  if (what.empty() || IndexOfText(what, std::string_view(buf, len)) < 0) return 0;
  char* work = static_cast<char*>(mem::GetMem(max + 1, "StrReplace"));
  if (!work) return 0;
  // A replacement that holds `what` would be found again by every pass
  // without end: then each occurrence of the text as it stands is replaced
  // once, and what a replacement wrote is never searched.
  const bool once = IndexOfText(what, with) >= 0;
  int count = 0;
  std::size_t from = 0;  // no occurrence starts before it
  for (std::size_t pass = 0; pass <= max; ++pass) {
    const long hit = IndexOfText(what, std::string_view(buf + from, len - from));
    if (hit < 0) break;
    // prefix + with + rest, cut at max.
    const std::size_t at = from + static_cast<std::size_t>(hit);
    const std::size_t put = std::min(with.size(), max - at);
    const std::size_t restAt = at + what.size();
    const std::size_t rest = std::min(len - restAt, max - at - put);
    std::memcpy(work, buf, at);
    std::memcpy(work + at, with.data(), put);
    std::memcpy(work + at + put, buf + restAt, rest);
    len = at + put + rest;
    std::memcpy(buf, work, len);
    buf[len] = '\0';
    ++count;
    // The text before `at` held none, so the next occurrence starts at
    // most what.size() - 1 characters before the replacement (or after it).
    from = once ? at + put : at + 1 - std::min(at + 1, what.size());
  }
  mem::FreeMem(work);
  return count;
}

void StripPath(char* buf) noexcept {
  if (!buf) return;
  const char* last = nullptr;
  for (const char* p = buf; *p; ++p)
    if (*p == '\\' || *p == '/') last = p;
  if (last) std::memmove(buf, last + 1, std::strlen(last + 1) + 1);
}

}  // namespace lark::plugin
