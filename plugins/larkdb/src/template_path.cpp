// Template names and their paths.
#include "larkdb/template_path.h"

#include "platform/file_time.h"
#include "platform/paths.h"
#include "platform/program_dir.h"
#include "pluginlib/log.h"
#include "pluginlib/template_name.h"

namespace lark::larkdb {

// True when the path starts with a letter and a colon, as in "C:"; the rest of the path is not
// looked at.
bool IsDrivePath(std::string_view path) noexcept {
  return path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// built always gets the folder, name and extension, even for a rejected name or a drive folder.
// onDisk and key2 are set only when the file is found and its write time can be read.
TemplateLocation LocateTemplate(std::string_view folder, std::string_view name) {
  TemplateLocation out;
  std::string dir = folder.empty() ? std::string(kDefaultTemplateFolder) : platform::ToSlash(folder);
  out.built = dir;
  // A separator is added only when missing, so "tpl" and "tpl/" both give "tpl/" followed by the
  // name and extension.
  if (out.built.empty() || out.built.back() != '/') out.built += '/';
  out.built.append(name);
  out.built.append(kTemplateExtension);
  if (!plugin::IsPlainTemplateName(name, kTemplateNameMax)) return out;
  if (IsDrivePath(dir)) {
    plugin::LogLine("template folder on a drive that cannot be opened: " + dir);
    return out;
  }
  // A path starting with '/' is used as it is; any other is joined to the program's directory.
  const std::string full = out.built.front() == '/' ? out.built : platform::JoinPath(platform::ProgramDir(), out.built);
  const auto found = platform::ResolveNoCase(full);
  if (!found) return out;
  const auto written = platform::FileWriteTime(*found);
  if (!written) return out;
  out.onDisk = *found;
  // The write time is narrowed to 32 bits.
  out.key2 = static_cast<std::uint32_t>(*written);
  return out;
}

}  // namespace lark::larkdb
