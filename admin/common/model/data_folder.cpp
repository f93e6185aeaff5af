// The data folder setting.
#include "admin/common/model/data_folder.h"

#include "platform/paths.h"
#include "support/settings.h"

namespace lark::admin {

std::string DataFolder(const platform::IniFile& httpServ, std::string_view programDir) {
  const std::string value = platform::ToSlash(settings::ReadText(httpServ, settings::kDataDir));
  // The check runs after "\" has become "/", so "\srv\data" counts as absolute; any other value,
  // the empty one included, is joined to the program folder.
  if (!value.empty() && value.front() == '/') return value;
  return platform::JoinPath(programDir, value);
}

std::string OpenFailureText(std::string_view folder, std::string_view reason) {
  return "Unable to open the user database in " + std::string(folder) + ":\n" + std::string(reason);
}

}  // namespace lark::admin
