// The plug-in's table of wrong download passwords.
#include "filelib/password_tries.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "engine/login_throttle.h"

namespace lark::filelib {
namespace {

struct Tries {
  std::mutex lock;
  server::LoginThrottle table;
};

Tries& TheTries() {
  static Tries tries;
  return tries;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint32_t AddressOf(const SERVERDATA* sd) {
  uint32_t address = 0;
  std::memcpy(&address, sd->ClientAddr, sizeof address);
  return address;
}

}  // namespace

bool PasswordMayBeChecked(const SERVERDATA* sd) {
  Tries& t = TheTries();
  std::lock_guard guard(t.lock);
  return t.table.Admit(AddressOf(sd), NowMs()) == server::LoginThrottle::Verdict::kCheck;
}

void PasswordFailed(const SERVERDATA* sd) {
  Tries& t = TheTries();
  std::lock_guard guard(t.lock);
  t.table.Failed(AddressOf(sd), NowMs());
}

}  // namespace lark::filelib
