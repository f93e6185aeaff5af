// The display choice of the windowed programs.
#include "console/qt/display_choice.h"

#include <QGuiApplication>
#include <cstdlib>

namespace lark::console {
namespace {

// Set counts a variable as named only when it exists and is not empty, so a DISPLAY that is set
// but empty does not make WantWindow try a window.
bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

bool WantWindow() { return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM"); }

DisplayChoice::DisplayChoice() : chosen_(Set("QT_QPA_PLATFORM")) {
  // The list ends with offscreen, so Qt falls back there instead of failing when no display
  // answers; Wayland is tried first only when WAYLAND_DISPLAY is named.
  if (!chosen_) ::setenv("QT_QPA_PLATFORM", Set("WAYLAND_DISPLAY") ? "wayland;xcb;offscreen" : "xcb;offscreen", 1);
}

bool DisplayChoice::NoDisplayAnswered() const {
  return !chosen_ && QGuiApplication::platformName() == "offscreen";
}

std::string DisplayChoice::DisplayName() const {
  const char* display = std::getenv(Set("WAYLAND_DISPLAY") ? "WAYLAND_DISPLAY" : "DISPLAY");
  return display ? display : "";
}

void DisplayChoice::Withdraw() {
  // Only the offer this object made is removed; a QT_QPA_PLATFORM the user chose is left as it
  // was.
  if (!chosen_) ::unsetenv("QT_QPA_PLATFORM");
}

}  // namespace lark::console
