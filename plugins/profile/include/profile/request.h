// The profile request: the command and its segments read from a request
// path after the marker "$PROFILE", and the template paths of its pages.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace lark::profile {

// The commands in the order their names are matched: a command word
// matches the first name it begins with, without case ("SHOWME" is show).
enum class Command : int { kNone = 0, kShow = 1, kPost = 2, kNew = 3, kList = 4, kPassword = 5, kWho = 6 };

inline constexpr std::size_t kMaxPrefix = 79;
// The marker's own segment and the command word.
inline constexpr std::size_t kMaxWord = 40;
inline constexpr std::size_t kMaxSegment = 15;
inline constexpr std::size_t kMaxSegments = 8;

struct ProfileRequest {
  std::string prefix;  // the text before the marker (not used further)
  Command command = Command::kNone;
  std::size_t segmentCount = 0;
  std::array<std::string, kMaxSegments> segments;

  // Segment i, or "" when the request has fewer.
  std::string_view Segment(std::size_t i) const { return i < segmentCount ? segments[i] : std::string_view(); }
};

// Reads the request from a path. The marker is found anywhere, without
// case; then its segment and the command word (up to 40 characters each),
// then the command's segments (up to 15 characters each: template for
// every command; page size and start name for list) until the count or an
// empty segment. A "." ends a segment; a segment longer than its limit
// keeps its first characters and the rest up to the next "." is dropped.
// The template segment of list and who is upper-cased. No marker, no
// command word or no matching name: Command::kNone.
ProfileRequest ParseProfileRequest(std::string_view path);

// ---- Template paths: "profile/" + a plain name + ".htm".

inline constexpr std::string_view kTemplateFolder = "profile/";
inline constexpr std::string_view kShowTemplate = "show.htm";
inline constexpr std::string_view kListTemplate = "list.htm";
inline constexpr std::string_view kWhoTemplate = "who.htm";
inline constexpr std::string_view kErrorPage = "profile/error.htm";
// The most a plain template name may have, so that its path fits the 127
// characters of the template record, and the most a form's ALT may have.
inline constexpr std::size_t kMaxTemplateName = 115;
inline constexpr std::size_t kMaxAlt = 126;

// The template of a page: `name` up to a NUL byte, without its leading path
// (everything up to the last "/" or "\"); when that is not a plain name
// (empty included), the command's default `fallback` ("show.htm",
// "list.htm" or "who.htm").
std::string TemplatePath(std::string_view name, std::string_view fallback);
// The same for a form's ALT, which must also fit its 126 characters.
std::string AltTemplatePath(std::string_view alt, std::string_view fallback);

}  // namespace lark::profile
