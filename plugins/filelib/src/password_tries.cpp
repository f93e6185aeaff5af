// The plug-in's table of wrong download passwords.
#include "filelib/password_tries.h"

#include <cstring>
#include <mutex>

#include "engine/login_throttle.h"
#include "platform/clock.h"

namespace lark::filelib {
namespace {

// One throttle table serves the whole plug-in, and every call that touches it holds the lock.
struct Tries {
  std::mutex lock;
  server::LoginThrottle table;
};

Tries& TheTries() {
  // A function-local static is built on first use, and its construction is thread-safe in C++11
  // and later.
  static Tries tries;
  return tries;
}

uint32_t AddressOf(const SERVERDATA* sd) {
  uint32_t address = 0;
  // The first four bytes of ClientAddr, in memory order, form the key.
  std::memcpy(&address, sd->ClientAddr, sizeof address);
  return address;
}

}  // namespace

bool PasswordMayBeChecked(const SERVERDATA* sd) {
  Tries& t = TheTries();
  std::lock_guard guard(t.lock);
  const int64_t now = platform::SteadyClock::Instance().NowMs();
  // Only a kCheck verdict lets the password be compared; any other verdict refuses the check.
  return t.table.Admit(AddressOf(sd), now) == server::LoginThrottle::Verdict::kCheck;
}

void PasswordFailed(const SERVERDATA* sd) {
  Tries& t = TheTries();
  std::lock_guard guard(t.lock);
  t.table.Failed(AddressOf(sd), platform::SteadyClock::Instance().NowMs());
}

}  // namespace lark::filelib
