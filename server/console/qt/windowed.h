// The program with its window: the choice between the window and the
// console without one, and the program block of the windowed server.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lark::console {

// True when the program should try its window: a display is named
// (DISPLAY or WAYLAND_DISPLAY), or QT_QPA_PLATFORM names a platform.
bool WantWindow();

// Runs the server with its window until the Exit command and answers the
// program's exit status. Answers nullopt, having written a line saying so,
// when no display answers: the caller then runs without a window.
std::optional<int> RunWindowed(int argc, char** argv, const std::string& programDir,
                               const std::vector<std::string>& args);

}  // namespace lark::console
