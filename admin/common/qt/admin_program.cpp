// The program block shared by the administration programs.
#include "admin/common/qt/admin_program.h"

#include <QMessageBox>
#include <cstdio>
#include <string>

#include "console/qt/app_title.h"
#include "console/qt/console_application.h"
#include "console/qt/display_choice.h"
#include "console/qt/qt_text.h"

namespace lark::admin {

int RunAdminProgram(int argc, char** argv, std::string_view title, const std::function<int()>& run) {
  const std::string name(title);
  // The check comes before any application object exists, so Qt never tries to open a display that
  // is not named.
  if (!console::WantWindow()) {
    std::fprintf(stderr, "The %s needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set.\n", name.c_str());
    return 1;
  }
  console::DisplayChoice display;
  console::ConsoleApplication app(argc, argv);
  if (display.NoDisplayAnswered()) {
    std::fprintf(stderr, "The %s needs a display: none answers at %s.\n", name.c_str(),
                 display.DisplayName().c_str());
    return 1;
  }
  console::SetApplicationTitle(console::ToQ(title));
  // The box has no parent and uses the title set just above, so it shows even when no window is
  // open.
  app.SetExceptionHandler([](const std::exception& e) {
    QMessageBox::critical(nullptr, console::ApplicationTitle(), QString::fromUtf8(e.what()));
  });
  // Whatever `run` returns becomes the program's exit status.
  return run();
}

}  // namespace lark::admin
