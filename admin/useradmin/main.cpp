// useradmin, the User Manager: the operator's window onto the user
// database of the folder [Directories] DataDir of HTTPSERV.INI names in
// its program folder (LARK_PROGRAM_DIR, else the folder of the program).
#include <QApplication>

#include "admin/common/qt/admin_program.h"
#include "admin/useradmin/qt/main_window.h"
#include "support/global.h"

int main(int argc, char** argv) {
  return lark::admin::RunAdminProgram(argc, argv, "User Manager", [] {
    lark::admin::UserManagerOptions options;
    options.httpServ = &lark::HttpServIni();
    options.programDir = lark::ProgramFolder();
    lark::admin::MainWindow window(std::move(options));
    window.show();
    return QApplication::exec();
  });
}
