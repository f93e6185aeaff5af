// One offscreen QApplication per test process.
#include "qt_test_app.h"

#include <cstdlib>

#include "console/qt/console_application.h"

namespace lark::console::test {

QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "console_widget_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new ConsoleApplication(argc, argv);
  }();
  return *app;
}

}  // namespace lark::console::test

// Leak checking (sanitizer builds): fontconfig keeps caches for the life of
// the process that it never frees; they are not the console's.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
