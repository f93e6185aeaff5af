// Threads with a chosen stack size, and processor affinity.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace lark::platform {

inline constexpr std::size_t kDefaultStack = 1024 * 1024;

// A joinable thread with its own stack size (std::thread cannot set one).
// The destructor joins a thread that is still joinable.
class Thread {
 public:
  Thread() = default;
  Thread(Thread&& o) noexcept;
  Thread& operator=(Thread&& o) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  // Starts fn on a new thread. Answers an empty Thread when none could start.
  static Thread Start(std::function<void()> fn, std::size_t stackBytes = kDefaultStack);
  // Starts a detached thread; answers false when none could start.
  static bool StartDetached(std::function<void()> fn, std::size_t stackBytes = kDefaultStack);

  bool joinable() const noexcept { return started_; }
  void join() noexcept;

 private:
  unsigned long id_ = 0;
  bool started_ = false;
};

// The processors this process may run on, in ascending order.
std::vector<int> ProcessCpus();

// Pins the calling thread to ProcessCpus()[index % count]. Does nothing when
// the environment variable LARK_NO_AFFINITY is set. Answers true when pinned.
bool PinThreadToCpu(std::size_t index);

// Pins the calling thread to processor number `cpu`. Does nothing when
// LARK_NO_AFFINITY is set. Answers true when pinned.
bool PinThreadToProcessor(int cpu);

}  // namespace lark::platform
