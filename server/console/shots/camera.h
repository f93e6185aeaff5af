// Pictures of windows without a desktop: each window is shown on whatever
// platform Qt runs (offscreen works), handed to an inspector, and saved as
// a PNG file named after it. The console's and the administration
// programs' picture sets take theirs through one Camera.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "console/model/message_boxes.h"

class QWidget;

namespace lark::console {

struct ScreenshotOptions {
  QString folder;        // where the PNG files go
  QString programDir;    // a scratch program folder with its settings files
  // Called with each window before its picture is taken.
  std::function<void(const std::string& name, QWidget* window)> inspect;
};

// Answers that take no decision (No, Cancel, no file), so that nothing
// modal opens while pictures are taken.
struct NoAnswers : MessageBoxes, FolderChooser, FileChooser {
  bool Confirm(std::string_view) override { return false; }
  bool Acknowledge(std::string_view) override { return false; }
  void Error(std::string_view) override {}
  void Warning(std::string_view) override {}
  void Info(std::string_view) override {}
  std::optional<std::string> ChooseFolder(std::string_view) override { return std::nullopt; }
  std::optional<std::string> ChooseFile(std::string_view) override { return std::nullopt; }
};

class Camera {
 public:
  explicit Camera(const ScreenshotOptions& options) : o_(options) {}

  // Shows the window when hidden, lets it paint, inspects it and saves
  // FOLDER/name.png.
  void Take(const std::string& name, QWidget* window);
  // The names saved so far, in order.
  const std::vector<std::string>& saved() const { return saved_; }

 private:
  const ScreenshotOptions& o_;
  std::vector<std::string> saved_;
};

}  // namespace lark::console
