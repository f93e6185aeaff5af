// How a program with windows finds its display: it tries its window when a
// display or a Qt platform is named, and offers Qt the display platforms
// with "offscreen" last, so that a display that does not answer gives an
// answer instead of ending the process inside Qt.
#pragma once

#include <string>

namespace lark::console {

// True when the program should try its window: a display is named
// (DISPLAY or WAYLAND_DISPLAY), or QT_QPA_PLATFORM names a platform.
bool WantWindow();

// Made before the QApplication: unless QT_QPA_PLATFORM chooses a platform,
// offers "xcb;offscreen" (or "wayland;xcb;offscreen").
class DisplayChoice {
 public:
  DisplayChoice();
  // After the QApplication exists: true when Qt fell back to offscreen,
  // that is, no display answered (never when QT_QPA_PLATFORM chose it).
  bool NoDisplayAnswered() const;
  // The display that was tried (WAYLAND_DISPLAY, else DISPLAY).
  std::string DisplayName() const;
  // Takes the offer back, once the application is gone.
  void Withdraw();

 private:
  bool chosen_;
};

}  // namespace lark::console
