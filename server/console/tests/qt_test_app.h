// The QApplication of a widget test process, on Qt's offscreen platform.
#pragma once

#include <QApplication>

namespace lark::console::test {

// The process's application: a ConsoleApplication.
QApplication& TestApp();

// A test fixture base that makes the application before any member widget.
struct WithApp {
  WithApp() { TestApp(); }
};

}  // namespace lark::console::test
