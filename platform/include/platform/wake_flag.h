// A flag that one thread sleeps on and any thread sets: the hand-over of
// work to a resident thread. Set wakes the sleeper with one kernel call,
// and only when it sleeps; Wait returns at once when the flag is already
// set. A Set while the flag is set changes nothing (the waiter wakes once
// and then finds whatever work there is). One waiting thread per flag.
#pragma once

#include <atomic>
#include <cstdint>

namespace lark::platform {

class WakeFlag {
 public:
  void Set() noexcept;
  // Sleeps until the flag is set, then clears it.
  void Wait() noexcept;

 private:
  enum : uint32_t { kClear = 0, kSet = 1, kSleeping = 2 };
  std::atomic<uint32_t> state_{kClear};
};

}  // namespace lark::platform
