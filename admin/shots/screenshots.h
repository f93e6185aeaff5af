// Pictures of the administration programs' windows without a desktop: the
// User Manager on each page and inner page, its dialogs in each mode, and
// the progress window during a rebuild, over user tables made in the
// scratch program folder's Data/; then the Security Manager over the same
// tables and a small site made there (security_shots.h).
#pragma once

#include <string>
#include <vector>

#include "console/shots/camera.h"

namespace lark::admin {

// Answers the names of the pictures saved (without ".png"); empty when the
// folder cannot be written or the tables cannot be made.
std::vector<std::string> TakeAdminScreenshots(const console::ScreenshotOptions& options);

}  // namespace lark::admin
