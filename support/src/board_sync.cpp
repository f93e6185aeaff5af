/*
 * Answers false only when KZ_NOSYNC is exactly "1", reading it anew each call.
 */
#include "support/board_sync.h"

#include <cstdlib>
#include <cstring>

namespace lark {

bool BoardSyncWanted() noexcept {
  const char* v = std::getenv("KZ_NOSYNC");
  return !(v && std::strcmp(v, "1") == 0);
}

}  // namespace lark
