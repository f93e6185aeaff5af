// The program's title.
#include "console/qt/app_title.h"

#include <QCoreApplication>

namespace lark::console {
namespace {
QString& Title() {
  static QString title;
  return title;
}
}  // namespace

QString ApplicationTitle() { return Title().isEmpty() ? QCoreApplication::applicationName() : Title(); }

void SetApplicationTitle(const QString& title) { Title() = title; }

}  // namespace lark::console
