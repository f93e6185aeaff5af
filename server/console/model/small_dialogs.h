// The behaviour of the console's small dialogs without their widgets: the
// stop dialog's choices and results, the splash window's closing rule, the
// about box's version text and the list of realm names.
#pragma once

#include <string>
#include <vector>

namespace lark::console {

// The version the about box shows.
inline constexpr const char* kVersionText = "3.01";
// How long the splash stays at least, in milliseconds.
inline constexpr int kSplashMs = 5000;

// Results of the stop dialog: "Yes" with "Stop accepting new connections"
// chosen, "Yes" with "Abort all connections?" chosen, "No". Escape closes
// with 0, which the console treats as "No".
inline constexpr int kStopAccepting = 1;
inline constexpr int kStopAbortAll = 2;
inline constexpr int kStopNo = -1;

class StopDialogModel {
 public:
  enum class Choice { StopAccepting, AbortAll };

  // Each showing: "Abort all connections?" is chosen; "Stop accepting" can
  // be chosen only while the server listens.
  void Show(bool listening) {
    stopAcceptingEnabled_ = listening;
    choice_ = Choice::AbortAll;
  }
  // Choosing a disabled choice is ignored.
  void Choose(Choice c) {
    if (c == Choice::StopAccepting && !stopAcceptingEnabled_) return;
    choice_ = c;
  }
  Choice choice() const noexcept { return choice_; }
  bool stopAcceptingEnabled() const noexcept { return stopAcceptingEnabled_; }
  int YesResult() const noexcept { return choice_ == Choice::StopAccepting ? kStopAccepting : kStopAbortAll; }

 private:
  bool stopAcceptingEnabled_ = true;
  Choice choice_ = Choice::AbortAll;
};

// What the Stop command does with the dialog's result.
enum class StopAction { None, StopAccepting, AbortAll };
StopAction StopActionFor(int dialogResult);

// The splash closes at the later of two events, the console's first
// showing and the end of its time: the first one only asks.
class SplashLatch {
 public:
  // Answers true when the splash is to be destroyed now.
  bool CloseSplash() {
    if (closeRequested_) return true;
    closeRequested_ = true;
    return false;
  }
  bool closeRequested() const noexcept { return closeRequested_; }

 private:
  bool closeRequested_ = false;
};

// The names of the subkeys of the per-user Realms key, sorted without
// ASCII case. The key is created when absent.
std::vector<std::string> LoadRealmNames();

}  // namespace lark::console
