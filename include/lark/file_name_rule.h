// The file-name rule of the bulletin-board data set, shared by the
// message-base engine, its repair and the upload plug-in, and the plain-name
// check made before any file is opened, moved or deleted by a name taken
// from a data file or a form.
#pragma once

#include <string_view>

namespace lark {

// The 15 signs no file name may hold, and the wildcards and the blank.
inline constexpr std::string_view kFileNameSigns = ":/\\|^{}[]'\"`<>,";
inline constexpr std::string_view kFileNameWildcardsAndBlank = "?* ";

// True when `c` is one of the 15 signs, a wildcard or the blank.
constexpr bool IsForbiddenFileNameChar(char c) noexcept {
  return kFileNameSigns.find(c) != std::string_view::npos ||
         kFileNameWildcardsAndBlank.find(c) != std::string_view::npos;
}

// The rule. Leading and trailing blanks and tabs are removed first; the
// rest is accepted when it has 1 to 12 characters and no lower-case letter
// a to z, holds no forbidden character, and, when it holds a dot, its first
// dot is at position 9 or earlier with at most 3 characters after it.
constexpr bool PassesFileNameRule(std::string_view name) noexcept {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!name.empty() && blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && blank(name.back())) name.remove_suffix(1);
  if (name.empty() || name.size() > 12) return false;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') return false;
    if (IsForbiddenFileNameChar(c)) return false;
  }
  std::string_view::size_type dot = name.find('.');
  if (dot != std::string_view::npos) {
    // Positions count from 1: the dot at position dot + 1.
    if (dot + 1 > 9) return false;
    if (name.size() - (dot + 1) > 3) return false;
  }
  return true;
}

// The plain-name check: the name exactly as given (nothing trimmed) passes
// the rule and equals its trimmed form, it is not "." or "..", and it holds
// no control byte (below 0x20, or 0x7F). So " A.ZIP", "A.ZIP " and a name
// with a line feed never reach the file system.
constexpr bool IsPlainFileName(std::string_view name) noexcept {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (blank(name.front()) || blank(name.back())) return false;
  return PassesFileNameRule(name);
}

}  // namespace lark
