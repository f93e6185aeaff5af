// Failed password checks per client address. After kMaxFailures failed
// checks within kWindowMs, a request with credentials from that address is
// refused without a check until kWindowMs have passed since its last
// failure; a refusal is not a failure and does not lengthen the wait. One
// table in the process, in memory, holding at most kCapacity addresses: the
// one whose last failure is oldest is dropped first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace lark::server {

class LoginThrottle {
 public:
  static constexpr int kMaxFailures = 5;
  static constexpr int64_t kWindowMs = 60 * 1000;
  static constexpr std::size_t kCapacity = 1024;

  enum class Verdict {
    kCheck,        // the password may be checked
    kRefuseFirst,  // refused: the first refusal of this burst of failures
    kRefuse,       // refused again
  };

  // `address`: the client's IPv4 address; `nowMs`: monotonic time.
  Verdict Admit(uint32_t address, int64_t nowMs);
  void Failed(uint32_t address, int64_t nowMs);
  std::size_t Size() const noexcept { return entries_.size(); }

 private:
  struct Entry {
    std::array<int64_t, kMaxFailures> failures{};  // a ring of the latest
    int count = 0;                                 // failures recorded, at most kMaxFailures
    int next = 0;                                  // where the next one goes
    int64_t last = 0;                              // the latest failure
    bool told = false;                             // this burst's first refusal was given
  };
  static bool Blocked(const Entry& e, int64_t nowMs);
  void DropOldest();

  std::unordered_map<uint32_t, Entry> entries_;
};

}  // namespace lark::server
