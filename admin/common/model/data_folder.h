// Where an administration program finds the user database: [Directories]
// DataDir of the HTTPSERV.INI in its program folder (read, never written),
// and what it says when the tables there do not open.
#pragma once

#include <string>
#include <string_view>

#include "platform/ini_file.h"

namespace lark::admin {

// DataDir with its default "data/"; a relative value is taken from the
// program folder, and a "\" reads as "/".
std::string DataFolder(const platform::IniFile& httpServ, std::string_view programDir);

// The error box when the user database in `folder` does not open.
std::string OpenFailureText(std::string_view folder, std::string_view reason);

}  // namespace lark::admin
