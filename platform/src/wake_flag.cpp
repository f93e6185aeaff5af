// The wake flag, over a futex word.
#include "platform/wake_flag.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lark::platform {
namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word");

long Futex(std::atomic<uint32_t>* word, int op, uint32_t value) {
  return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op | FUTEX_PRIVATE_FLAG, value, nullptr, nullptr,
                   0);
}

}  // namespace

void WakeFlag::Set() noexcept {
  if (state_.exchange(kSet, std::memory_order_acq_rel) == kSleeping) Futex(&state_, FUTEX_WAKE, 1);
}

void WakeFlag::Wait() noexcept {
  uint32_t s = state_.load(std::memory_order_acquire);
  for (;;) {
    if (s == kSet) {
      if (state_.compare_exchange_weak(s, kClear, std::memory_order_acq_rel)) return;
      continue;
    }
    if (s == kClear && !state_.compare_exchange_weak(s, kSleeping, std::memory_order_acq_rel)) continue;
    // Sleeps only while the word still says so; a Set in between makes the
    // call return at once (and EINTR or a spurious wake just loops).
    Futex(&state_, FUTEX_WAIT, kSleeping);
    s = state_.load(std::memory_order_acquire);
  }
}

}  // namespace lark::platform
