// What both administration programs' managers put around the window's
// events: the user database module they work on, the message boxes, the
// busy state, the open mark, and the guard of each event's handler. An
// error that the routines let through is shown in an error box and the
// window shows again what the manager holds; a database that closed under
// a handler leaves the manager closed; a close that waited for a routine
// with progress is carried out once the outermost handler has ended. No
// exception leaves a handler.
#pragma once

#include <exception>

#include "admin/common/model/busy_state.h"
#include "console/model/message_boxes.h"
#include "userdb/user_routines.h"

namespace lark::admin {

class GuardedManager {
 protected:
  GuardedManager(userdb::UserDb& db, console::MessageBoxes& boxes) : db_(db), boxes_(boxes) {
    busy_.SetObserver([this](bool) { ShowCommands(); });
  }
  virtual ~GuardedManager() = default;
  GuardedManager(const GuardedManager&) = delete;
  GuardedManager& operator=(const GuardedManager&) = delete;

  template <typename F>
  void Guard(F&& handler) {
    ++depth_;
    try {
      handler();
    } catch (const std::exception& e) {
      boxes_.Error(e.what());
      ShowAll();
    }
    --depth_;
    if (open_ && !db_.IsOpen()) EnterClosed();
    if (depth_ == 0 && busy_.TakeDeferredClose()) CloseWindow();
  }

  // The view shows every part again (a list row the operator clicked goes
  // back), or what is enabled.
  virtual void ShowAll() = 0;
  virtual void ShowCommands() = 0;
  // The database is closed: the manager keeps only what works without it.
  virtual void EnterClosed() = 0;
  // The view closes the main window as its close box does.
  virtual void CloseWindow() = 0;

  userdb::UserDb& db_;
  console::MessageBoxes& boxes_;
  BusyState busy_;
  bool open_ = false;

 private:
  int depth_ = 0;
};

}  // namespace lark::admin
