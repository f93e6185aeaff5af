// Searching and replacing without case, and path stripping.
#include "pluginlib/text_search.h"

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
  if (what.empty()) return 0;
  std::string_view text(buf, len);
  if (IndexOfText(what, text) < 0) return 0;
  char* work = static_cast<char*>(mem::GetMem(max + 1, "StrReplace"));
  if (!work) return 0;
  std::size_t out = 0;
  std::size_t from = 0;
  int count = 0;
  for (;;) {
    long hit = IndexOfText(what, text.substr(from));
    if (hit < 0) break;
    std::size_t at = from + static_cast<std::size_t>(hit);
    std::size_t lead = at - from;
    if (out + lead + with.size() > max) break;
    std::memcpy(work + out, text.data() + from, lead);
    std::memcpy(work + out + lead, with.data(), with.size());
    out += lead + with.size();
    from = at + what.size();
    ++count;
  }
  std::size_t rest = std::min(text.size() - from, max - out);
  std::memcpy(work + out, text.data() + from, rest);
  out += rest;
  std::memcpy(buf, work, out);
  buf[out] = '\0';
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
