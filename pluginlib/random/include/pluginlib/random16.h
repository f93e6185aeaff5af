// A 16-bit linear congruential generator: each draw advances the state to
// (state * 25173 + 13849) mod 65536 and answers n * state / 65536 (whole
// part, computed in 64 bits so no n overflows it), so 0 to n - 1 for a
// positive n. Draws on one instance are serialised by its own lock.
#pragma once

#include <cstdint>
#include <mutex>

namespace lark::plugin {

class Random16 {
 public:
  explicit Random16(uint16_t seed) noexcept : state_(seed) {}
  Random16(const Random16&) = delete;
  Random16& operator=(const Random16&) = delete;

  // The owner's seed: the low 16 bits of the monotonic millisecond clock.
  static uint16_t ClockSeed() noexcept;

  // Advances the state and answers n * state / 65536.
  int32_t Next(int32_t n) noexcept;

  // The seam for tests.
  void SetState(uint16_t state) noexcept;
  uint16_t State() const noexcept;

 private:
  mutable std::mutex lock_;
  uint16_t state_;
};

}  // namespace lark::plugin
