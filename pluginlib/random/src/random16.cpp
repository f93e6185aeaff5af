// The 16-bit generator.
#include "pluginlib/random16.h"

#include "platform/clock.h"

namespace lark::plugin {

// The low 16 bits of the monotonic millisecond clock, so the seed repeats every 65536 ms.
uint16_t Random16::ClockSeed() noexcept {
  return static_cast<uint16_t>(platform::SteadyClock::Instance().NowMs() & 0xFFFF);
}

int32_t Random16::Next(int32_t n) noexcept {
  std::lock_guard hold(lock_);
  // The step is computed in 32 bits and masked to 16. From state 0 the next state is 13849.
  state_ = static_cast<uint16_t>((uint32_t{state_} * 25173u + 13849u) & 0xFFFFu);
  // The product is taken in 64 bits because n = 100000 times state 65535 passes INT32_MAX. For
  // positive n the result is 0 to n - 1; n = 65536 returns the state itself.
  return static_cast<int32_t>(int64_t{n} * state_ / 65536);
}

void Random16::SetState(uint16_t state) noexcept {
  std::lock_guard hold(lock_);
  state_ = state;
}

uint16_t Random16::State() const noexcept {
  std::lock_guard hold(lock_);
  return state_;
}

}  // namespace lark::plugin
