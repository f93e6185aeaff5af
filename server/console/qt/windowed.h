// The program with its window: the choice between the window and the
// console without one, and the program block of the windowed server.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/qt/display_choice.h"

namespace lark::console {

// Runs the server with its window until the Exit command and answers the
// program's exit status. Answers nullopt, having written a line saying so,
// when no display answers: the caller then runs without a window.
std::optional<int> RunWindowed(int argc, char** argv, const std::string& programDir,
                               const std::vector<std::string>& args);

// Shows why the server does not start in an error box, when a display
// answers (never offscreen, where nobody could close it).
void ShowStartRefusal(int argc, char** argv, const std::string& text);

}  // namespace lark::console
