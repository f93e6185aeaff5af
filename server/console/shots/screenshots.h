// Pictures of the console's windows without a desktop: the console window
// (on a server started on a loopback port, with one connection in the
// middle of its request) and each dialog are shown in turn on whatever
// platform Qt runs (offscreen works), handed to an inspector, and saved as
// a PNG file named after them.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace lark::console {

struct ScreenshotOptions {
  QString folder;        // where the PNG files go
  QString programDir;    // a scratch program folder with its settings files
  // Called with each window before its picture is taken.
  std::function<void(const std::string& name, QWidget* window)> inspect;
};

// Answers the names of the pictures saved (without ".png"); empty when the
// folder cannot be written.
std::vector<std::string> TakeScreenshots(const ScreenshotOptions& options);

}  // namespace lark::console
