// The Qt application of the server and the administration programs: an
// exception that escapes the handling of a Qt event is caught here and
// handed to the program's handler (the server: in monitored mode it ends
// the program with exit status 0, otherwise it goes to the on-screen log;
// the administration programs show it in an error box).
#pragma once

#include <QApplication>
#include <exception>
#include <functional>

namespace lark::console {

class ConsoleApplication : public QApplication {
  Q_OBJECT
 public:
  ConsoleApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  void SetExceptionHandler(std::function<void(const std::exception&)> handler) {
    handler_ = std::move(handler);
  }
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  std::function<void(const std::exception&)> handler_;
};

}  // namespace lark::console
