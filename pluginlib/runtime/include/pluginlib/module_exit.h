// The exit of a library whose request threads may outlive its stop.
//
// A library's exit function stops its threads in bounded rounds. When one
// still runs after them, the library must stay mapped, with its state kept
// for the next load in the process; otherwise the state is taken down.
#pragma once

#include <atomic>
#include <string_view>

#include "pluginlib/log.h"

namespace lark::plugin {

// Keeps the library this routine is linked into mapped until the process
// ends. It names the library by an address of its own that no other library
// can interpose (an exported name such as the exit function may resolve to
// another library that exports the same name). False when the loader
// cannot take the reference.
bool KeepThisLibraryLoaded();

// Takes the current state out of `current`. When `stopThreads(state)`
// answers true, `takeDown(state)` runs and the state is deleted. Otherwise
// `stillRunning` is logged, the library stays mapped and the state goes to
// `kept`, where the next init takes it up again.
template <class State, class StopThreads, class TakeDown>
void StopOrKeep(std::atomic<State*>& current, State*& kept, std::string_view stillRunning,
                StopThreads stopThreads, TakeDown takeDown) {
  State* state = current.exchange(nullptr);
  if (!state) return;
  if (!stopThreads(*state)) {
    LogLine(stillRunning);
    KeepThisLibraryLoaded();
    kept = state;
    return;
  }
  takeDown(*state);
  delete state;
}

}  // namespace lark::plugin
