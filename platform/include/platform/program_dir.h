// The program folder: where the programs, libraries, HTTPSERV.INI, MIME.INI
// and STATS.DAT live.
#pragma once

#include <string>

namespace lark::platform {

// The folder of the running executable, with a trailing "/", always an
// absolute path. The environment variable LARK_PROGRAM_DIR overrides it
// (tests, and operators who keep the libraries elsewhere); a trailing "/" is
// added when missing. A relative setting is made absolute against the
// current folder when it is first asked for, and the same setting answers
// that value for the process's life (the program changes into the folder
// afterwards).
std::string ProgramDir();

// Name of the override variable.
inline constexpr const char* kProgramDirEnv = "LARK_PROGRAM_DIR";

}  // namespace lark::platform
