// accessadmin, the Security Manager: the operator's window onto the access
// rules of the site's folders, kept in the user database of the folder
// [Directories] DataDir of HTTPSERV.INI names in its program folder
// (LARK_PROGRAM_DIR, else the folder of the program).
#include <QApplication>

#include "admin/accessadmin/qt/main_window.h"
#include "admin/common/qt/admin_program.h"
#include "support/global.h"

int main(int argc, char** argv) {
  return lark::admin::RunAdminProgram(argc, argv, "Security Manager", [] {
    lark::admin::SecurityManagerOptions options;
    options.httpServ = &lark::HttpServIni();
    options.programDir = lark::ProgramFolder();
    lark::admin::SecurityWindow window(std::move(options));
    window.show();
    return QApplication::exec();
  });
}
