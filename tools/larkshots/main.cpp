// larkshots FOLDER: shows every page and dialog of the console and of the
// administration programs in turn and saves a PNG picture of each into
// FOLDER. Needs no desktop: unless QT_QPA_PLATFORM says otherwise, Qt
// draws offscreen.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "admin/shots/screenshots.h"
#include "console/qt/app_title.h"
#include "console/shots/screenshots.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: larkshots FOLDER\n");
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  lark::console::SetApplicationTitle("Larkspire");
  QTemporaryDir scratch;
  if (!scratch.isValid()) {
    std::fprintf(stderr, "larkshots: cannot make a scratch folder\n");
    return 1;
  }
  lark::console::ScreenshotOptions options;
  options.folder = QString::fromLocal8Bit(argv[1]);
  options.programDir = scratch.path();
  auto saved = lark::console::TakeScreenshots(options);
  if (!saved.empty()) {
    for (std::string& name : lark::admin::TakeAdminScreenshots(options)) saved.push_back(std::move(name));
  }
  if (saved.empty()) {
    std::fprintf(stderr, "larkshots: cannot write pictures into %s\n", argv[1]);
    return 1;
  }
  for (const std::string& name : saved)
    std::printf("%s\n", qPrintable(QDir(options.folder).filePath(QString::fromStdString(name) + ".png")));
  return 0;
}
