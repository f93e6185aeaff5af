// The state of a plug-in library across its loads and unloads.
//
// Load (the body of LarkModuleInit) takes up the state an earlier unload
// kept, or makes a new one and brings up the library's shared layers for
// it; then it starts the state and makes it current. Unload (the body of
// LarkModuleExit) takes the state out of current and stops its threads:
// when they have all ended the layers go down and the state is deleted;
// while one still runs, the library stays mapped and the state, with its
// layers, is kept for the next load (StopOrKeep).
//
// A library holds one ModuleState at namespace scope; it is constant-
// initialised, so it is ready before any of the library's constructors.
#pragma once

#include <atomic>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "pluginlib/module_exit.h"

namespace lark::plugin {

template <class State>
class ModuleState {
 public:
  constexpr ModuleState() noexcept = default;
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;

  // The loaded library's state: null before Load and after Unload.
  State* Current() const noexcept { return current_.load(std::memory_order_acquire); }

  // A kept state as it is; otherwise a default-constructed one, for which
  // bringUp(state) runs once. Then start(state) (on every load) and the
  // state becomes current. Answers 1, or 0 when no state could be made
  // (no memory, or its constructor threw); nothing is brought up then.
  // bringUp and start do not throw.
  template <class BringUp, class Start>
  int Load(BringUp bringUp, Start start) {
    State* state = std::exchange(kept_, nullptr);
    if (!state) {
      state = Make();
      if (!state) return 0;
      bringUp(*state);
    }
    start(*state);
    current_.store(state, std::memory_order_release);
    return 1;
  }

  // stop(state) stops the state's threads and answers whether they all
  // ended; takeDown(state) lets go of the layers bringUp brought up.
  // `stillRunning` is logged when the state is kept.
  template <class Stop, class TakeDown>
  void Unload(std::string_view stillRunning, Stop stop, TakeDown takeDown) {
    StopOrKeep(current_, kept_, stillRunning, std::move(stop), std::move(takeDown));
  }

 private:
  static State* Make() noexcept {
    try {
      return new (std::nothrow) State();
    } catch (...) {
      return nullptr;
    }
  }

  std::atomic<State*> current_{nullptr};
  State* kept_ = nullptr;  // a state whose threads outlived an unload
};

}  // namespace lark::plugin
