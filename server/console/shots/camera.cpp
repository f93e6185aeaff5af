// Taking one window's picture.
#include "console/shots/camera.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace lark::console {

// processEvents lets a newly shown window lay out and paint before it is inspected and grabbed. A
// name is recorded only when its PNG file is written.
void Camera::Take(const std::string& name, QWidget* w) {
  if (!w->isVisible()) w->show();
  QApplication::processEvents();
  if (o_.inspect) o_.inspect(name, w);
  const QString file = QDir(o_.folder).filePath(QString::fromStdString(name) + ".png");
  if (w->grab().save(file, "PNG")) saved_.push_back(name);
}

}  // namespace lark::console
