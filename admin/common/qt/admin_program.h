// The start of an administration program: it needs a display. Without one
// named (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM), or when none
// answers, it says so and ends with status 1 instead of aborting inside
// Qt. Otherwise its application shows an exception that escapes a Qt event
// handler in an error box, and `run` makes the windows and runs the loop.
#pragma once

#include <functional>
#include <string_view>

namespace lark::admin {

int RunAdminProgram(int argc, char** argv, std::string_view title, const std::function<int()>& run);

}  // namespace lark::admin
