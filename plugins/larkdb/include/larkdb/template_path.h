// The template a database page runs: the request names it (component 1),
// the view says where it lies (VTMPLPATH, or the folder "LARKDB" of the
// program folder). A name is plain or refused: 1 to 79 ASCII letters,
// digits, "_" and "-"; a refused name is never looked up and counts as a
// template that does not exist.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lark::larkdb {

inline constexpr std::string_view kDefaultTemplateFolder = "LARKDB";
inline constexpr std::string_view kTemplateExtension = ".htm";
inline constexpr std::string_view kErrorTemplateName = "debug";
inline constexpr std::size_t kTemplateNameMax = 79;

// True for a stored path that starts with a drive letter ("D:"): nothing
// on this system answers to it.
bool IsDrivePath(std::string_view path) noexcept;

struct TemplateLocation {
  std::string built;   // folder, "/", name, ".htm": what the error text shows
  std::string onDisk;  // the file found (case looked up), "" when none
  std::uint32_t key2 = 0;  // the low 32 bits of its last-write time as a Windows file time
};

// Builds the path of `name` in `folder` ("\" read as "/"; empty: "LARKDB";
// relative folders against the program folder) and looks it up without
// case. A name that is not plain, and a stored drive path, are not looked
// up (the latter with a log line).
TemplateLocation LocateTemplate(std::string_view folder, std::string_view name);

}  // namespace lark::larkdb
