// Template names taken from a request (path fields, and form fields in the
// plug-ins): after the plug-in's own cuts, a name is used only when it is
// plain, 1 to 58 ASCII letters, digits, "_" and "-"; any other name, and an
// empty one, gives the command's default. The plug-ins find the named
// template without case in their folder of the program folder.
#pragma once

#include <string>
#include <string_view>

namespace lark::kzbind {

inline constexpr std::size_t kTemplateNameMax = 58;

// The message board's cut: the folder part (up to the last "\" or "/")
// goes, then everything from the first ".".
std::string BoardTemplateName(std::string_view requested, std::string_view fallback);
// The file library's cut: the folder part goes, then the extension (from
// the last "." after it).
std::string LibraryTemplateName(std::string_view requested, std::string_view fallback);

}  // namespace lark::kzbind
