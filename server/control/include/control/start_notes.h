// What the Start command tells the operator about settings it reads but
// cannot use as written, one on-screen log line each: a line of a settings
// file that reading passes over, an integer or flag key whose value is not a
// number (its default is used), and a document folder that does not exist.
// They change nothing: each setting keeps the value the format gives it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"

namespace lark::console {

// The passed-over lines of HTTPSERV.INI and MIME.INI, then the numbers of
// HTTPSERV.INI that read as their defaults.
std::vector<std::string> SettingsNotes(const platform::IniFile& httpServ, const platform::IniFile& mime);

// The line for a document root (as Start uses it, with its trailing "/")
// that is not a folder; empty when it is one.
std::string DocumentFolderNote(std::string_view homeDir);

}  // namespace lark::console
