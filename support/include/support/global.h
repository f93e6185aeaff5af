// The program's two settings files, each with its own lock, in the program
// folder. TThreadIni's operations are IniFile's: every one of them runs
// whole under the file's lock.
#pragma once

#include <string>

#include "platform/ini_file.h"

namespace lark {

using ThreadIni = platform::IniFile;

// The program folder with its trailing "/".
std::string ProgramFolder();
// program folder + "HTTPSERV.INI" and + "MIME.INI", opened on first use.
ThreadIni& HttpServIni();
ThreadIni& MimeIni();

}  // namespace lark
