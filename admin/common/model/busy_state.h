// The busy state of an administration program: while a routine with
// progress runs on the GUI thread (a rebuild, a long list), the window
// processes events without user input, so a close request from the window
// manager or a timer could still arrive. Meanwhile every command is
// disabled, and a close request waits until the routine has ended.
#pragma once

#include <functional>

namespace lark::admin {

class BusyState {
 public:
  // Marks the program busy for its lifetime (scopes may nest).
  class Scope {
   public:
    explicit Scope(BusyState& state);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    BusyState& state_;
  };

  bool Busy() const { return depth_ > 0; }
  // Called whenever the program becomes busy or idle again.
  void SetObserver(std::function<void(bool busy)> observer) { observer_ = std::move(observer); }

  // A close request: true when the window may close now; false while busy,
  // and the request is remembered.
  bool AllowClose();
  // Once the program is idle: true, once, when a close request waits.
  bool TakeDeferredClose();

 private:
  int depth_ = 0;
  bool closeWaiting_ = false;
  std::function<void(bool)> observer_;
};

}  // namespace lark::admin
