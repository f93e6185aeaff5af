// Exceptions in Qt's event delivery.
#include "console/qt/console_application.h"

#include <stdexcept>

namespace lark::console {

// Qt's delivery runs inside try. A std::exception reaches the handler as is; anything else reaches
// it as a runtime_error. The event is then reported as not handled.
bool ConsoleApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    if (handler_) handler_(e);
  } catch (...) {
    if (handler_) handler_(std::runtime_error("unknown exception"));
  }
  return false;
}

}  // namespace lark::console
