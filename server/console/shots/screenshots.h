// Pictures of the console's windows without a desktop: the console window
// (on a server started on a loopback port, with one connection in the
// middle of its request) and each dialog are shown in turn on whatever
// platform Qt runs (offscreen works), handed to an inspector, and saved as
// a PNG file named after them.
#pragma once

#include <string>
#include <vector>

#include "console/shots/camera.h"

namespace lark::console {

// Answers the names of the pictures saved (without ".png"); empty when the
// folder cannot be written.
std::vector<std::string> TakeScreenshots(const ScreenshotOptions& options);

}  // namespace lark::console
