// The console window's placement in HTTPSERV.INI [General]: read when the
// window is made, stored when the program exits. The rectangle is stored
// only while the window is in its normal state; the state itself is never
// written. What is stored is what is restored, so a window does not creep
// from one run to the next.
#pragma once

#include <cstdint>

#include "platform/ini_file.h"

namespace lark::console {

enum class ShowState : int32_t { Normal = 0, Maximized = 1, Minimized = 2 };

struct Placement {
  int32_t x = 5;
  int32_t y = 5;
  int32_t width = 435;
  int32_t height = 300;
  // WindowState as read: 0 normal, 1 maximized, 2 minimized; any other
  // value leaves the window's state as it is.
  int32_t state = 0;
  // True when the file holds a stored size (WindowWidth and WindowHeight);
  // otherwise the window takes the size its contents need.
  bool sizeStored = false;
};

Placement ReadPlacement(const platform::IniFile& ini);

// At exit: WindowX, WindowY (only when the platform lets a program place
// its windows), WindowWidth and WindowHeight in the normal state, nothing
// otherwise; Tab := the page shown, always.
bool StoreAtExit(platform::IniFile& ini, ShowState state, const Placement& rect, bool withPosition,
                 int32_t tab);

}  // namespace lark::console
