// Method, version and status texts.
#include "engine/http_text.h"

namespace lark::server {
namespace {

struct StatusEntry {
  int32_t code;
  std::string_view text;
};

// StatusText searches this list in order; a code that is not listed gets an empty text, both in
// the status line and in the error body.
constexpr StatusEntry kStatusTexts[] = {
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Partial Information"},
    {204, "No Response"},
    {301, "Moved"},
    {302, "Found"},
    {303, "Method"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {500, "Internal Error"},
    {501, "Not Implemented"},
    {502, "Service Temporarily Overloaded"},
    {503, "Gateway Timeout"},
};

// Index 0 is left empty so that codes 1 to 3 index directly; MethodCode returns the matching
// position.
constexpr std::string_view kMethods[] = {"", "GET", "HEAD", "POST"};
constexpr std::string_view kVersions[] = {"", "HTTP/0.9", "HTTP/1.0"};

}  // namespace

std::string_view MethodText(int method) noexcept {
  return method >= 1 && method <= 3 ? kMethods[method] : std::string_view();
}

std::string_view HttpVersionText(int version) noexcept {
  return version >= 1 && version <= 2 ? kVersions[version] : std::string_view();
}

std::string_view StatusText(int32_t status) noexcept {
  for (const StatusEntry& e : kStatusTexts)
    if (e.code == status) return e.text;
  return {};
}

// The match is exact and case-sensitive, which is why the request parser upper-cases the word
// first; any other word, including an empty one, gives kMethodOther.
uint8_t MethodCode(std::string_view w) noexcept {
  for (uint8_t i = 1; i <= 3; ++i)
    if (w == kMethods[i]) return i;
  return kMethodOther;
}

uint8_t VersionCode(std::string_view w) noexcept {
  if (w == "HTTP/0.9") return kVersion09;
  // HTTP/1.1 gets the same code as HTTP/1.0, so both are answered alike.
  if (w == "HTTP/1.0" || w == "HTTP/1.1") return kVersion10;
  return kVersionOther;
}

}  // namespace lark::server
