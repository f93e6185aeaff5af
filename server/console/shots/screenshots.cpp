// Shows every page and dialog of the console in turn and saves its picture.
#include "console/shots/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QWidget>

#include "console/model/settings_model.h"
#include "console/qt/about_form.h"
#include "console/qt/header_form.h"
#include "console/qt/include_form.h"
#include "console/qt/qt_text.h"
#include "console/qt/settings_form.h"
#include "console/qt/stop_server_form.h"
#include "platform/ini_file.h"

namespace lark::console {
namespace {

// Answers that take no decision, so nothing modal opens while pictures are
// taken.
struct NoAnswers : MessageBoxes, FolderChooser, FileChooser {
  bool Confirm(std::string_view) override { return false; }
  bool Acknowledge(std::string_view) override { return false; }
  void Error(std::string_view) override {}
  void Info(std::string_view) override {}
  std::optional<std::string> ChooseFolder(std::string_view) override { return std::nullopt; }
  std::optional<std::string> ChooseFile(std::string_view) override { return std::nullopt; }
};

class Camera {
 public:
  explicit Camera(const ScreenshotOptions& o) : o_(o) {}

  void Take(const std::string& name, QWidget* w) {
    if (!w->isVisible()) w->show();
    QApplication::processEvents();
    if (o_.inspect) o_.inspect(name, w);
    if (w->grab().save(QDir(o_.folder).filePath(ToQ(name) + ".png"), "PNG")) saved_.push_back(name);
  }
  std::vector<std::string> saved() const { return saved_; }

 private:
  const ScreenshotOptions& o_;
  std::vector<std::string> saved_;
};

void SettingsPages(Camera& camera, const ScreenshotOptions& o) {
  const std::string dir = WithFolderSeparator(FromQ(o.programDir));
  platform::IniFile http(dir + "HTTPSERV.INI");
  platform::IniFile mime(dir + "MIME.INI");
  SettingsModel model(http, mime, dir);
  NoAnswers answers;
  IncludeForm editor(answers);
  SettingsForm form(model, editor, answers, answers, answers);
  form.show();
  static constexpr const char* kPages[] = {"network", "directories", "includes", "aliases", "mimetypes", "log"};
  for (int i = 0; i < form.notebook()->count(); ++i) {
    form.notebook()->setCurrentIndex(i);
    camera.Take(std::string("settings-") + kPages[i], &form);
  }
  form.hide();  // not through done(): the pictures change no file

  PairEditorSetup setup;
  setup.caption = "Add Include";
  setup.firstLabel = "Token";
  setup.secondLabel = "Include File";
  setup.first = "FOOTER";
  setup.second = "footer.htm";
  editor.Prepare(setup);
  camera.Take("include-editor", &editor);
  editor.hide();
}

void SmallDialogs(Camera& camera) {
  {
    RequestSnapshot request;
    request.address = "127.0.0.1";
    request.method = "GET";
    request.request = "index.htm";
    request.version = "HTTP/1.0";
    request.headers = {"Host=127.0.0.1", "Authorization=Basic bGFyazpzZWNyZXQ=", "User-Agent=shots/1.0"};
    HeaderForm viewer(request);
    viewer.setAttribute(Qt::WA_DeleteOnClose, false);
    camera.Take("header-viewer", &viewer);
  }
  {
    AboutForm about;
    about.SetVersion(kVersionText);
    camera.Take("about", &about);
  }
  {
    Splash splash;
    splash.ShowSplash();
    camera.Take("splash", splash.form());
  }
  {
    StopServerForm stop([] { return true; });
    camera.Take("stop-server", &stop);
  }
}

}  // namespace

std::vector<std::string> TakeScreenshots(const ScreenshotOptions& options) {
  if (!QDir().mkpath(options.folder)) return {};
  Camera camera(options);
  SettingsPages(camera, options);
  SmallDialogs(camera);
  return camera.saved();
}

}  // namespace lark::console
