// The program folder and the program's two settings files.
#include "support/global.h"

#include "platform/program_dir.h"

namespace lark {

std::string ProgramFolder() { return platform::ProgramDir(); }

ThreadIni& HttpServIni() {
  static ThreadIni ini(ProgramFolder() + "HTTPSERV.INI");
  return ini;
}

ThreadIni& MimeIni() {
  static ThreadIni ini(ProgramFolder() + "MIME.INI");
  return ini;
}

}  // namespace lark
