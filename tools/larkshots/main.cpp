// larkshots FOLDER: shows every page and dialog of the console and of the
// administration programs in turn and saves a PNG picture of each into
// FOLDER. Needs no desktop: unless QT_QPA_PLATFORM says otherwise, Qt
// draws offscreen.
//
// The pictures are taken in a program folder of their own, made in a
// scratch folder and removed afterwards: it holds links to the libraries of
// the program folder the tool was started with (LARK_PROGRAM_DIR, else its
// own folder) and nothing else of it, and the process's program folder
// becomes that scratch folder, so the server, the tables and the aliases
// the pictures make never touch an instance.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "admin/shots/screenshots.h"
#include "console/qt/app_title.h"
#include "console/qt/qt_text.h"
#include "console/shots/screenshots.h"
#include "platform/program_dir.h"

namespace {

// Links every library of `from` into `to`.
bool LinkLibraries(const QString& from, const QString& to) {
  const QDir source(from);
  for (const QFileInfo& lib : source.entryInfoList({"*.so"}, QDir::Files)) {
    if (!QFile::link(lib.absoluteFilePath(), QDir(to).filePath(lib.fileName()))) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: larkshots FOLDER\n");
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const QString libraries = lark::console::ToQ(lark::platform::ProgramDir());
  QApplication app(argc, argv);
  lark::console::SetApplicationTitle("Larkspire");
  QTemporaryDir scratch;
  if (!scratch.isValid() || !LinkLibraries(libraries, scratch.path())) {
    std::fprintf(stderr, "larkshots: cannot make a scratch program folder\n");
    return 1;
  }
  ::setenv(lark::platform::kProgramDirEnv, lark::console::FromQ(scratch.path()).c_str(), 1);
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
