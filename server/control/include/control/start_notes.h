// What the Start command tells the operator about settings it reads but
// cannot use as written, one on-screen log line each, with the file and
// line: a line of a settings file that reading passes over, a key of a
// server section that the server does not know, an integer or flag key
// whose value is not a number (its default is used), a Port no listener can
// take; and a document folder that does not exist. They change nothing:
// each setting keeps the value the format gives it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"

namespace lark::console {

// The passed-over lines of HTTPSERV.INI and MIME.INI, then HTTPSERV.INI's
// unknown keys, the numbers that read as their defaults and a Port out of
// range.
std::vector<std::string> SettingsNotes(const platform::IniFile& httpServ, const platform::IniFile& mime);

// The line for a document root (as Start uses it, with its trailing "/")
// that is not a folder; empty when it is one.
std::string DocumentFolderNote(std::string_view homeDir);

}  // namespace lark::console
