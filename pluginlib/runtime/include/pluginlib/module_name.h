// The module's registered name ("LarkDB", "FILELIB", "FORUMS", "Weaver32",
// "KIT", "Profile"), stored first thing at load; at most 31 characters.
#pragma once

#include <string>
#include <string_view>

namespace lark::plugin {

void StoreModuleName(std::string_view name);
std::string ModuleName();

}  // namespace lark::plugin
