// The program's title.
#include "console/qt/app_title.h"

#include <QCoreApplication>

namespace lark::console {
namespace {
// A function-local static, created on first use and shared by both functions below.
QString& StoredTitle() {
  static QString title;
  return title;
}
}  // namespace

QString ApplicationTitle() {
  // An empty stored title falls back to the application name.
  return StoredTitle().isEmpty() ? QCoreApplication::applicationName() : StoredTitle();
}

void SetApplicationTitle(const QString& title) { StoredTitle() = title; }

}  // namespace lark::console
