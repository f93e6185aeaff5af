// The thread's last error, set by every failing call.
#pragma once

#include <new>
#include <string_view>

#include "dbe/status.h"

namespace dbe::detail {

// Records the failure and answers its status.
Status SetError(Status code, std::string_view table = {}, std::string_view field = {},
                std::string_view native = {}, std::string_view sql = {}) noexcept;

// Runs `body`, turning an escaping exception into a status (allocation
// failure: kOutOfMemory), so that no exception leaves the library.
template <class F>
Status Guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return SetError(kOutOfMemory);
  } catch (...) {
    return SetError(kIoError, {}, {}, "unexpected failure");
  }
}

}  // namespace dbe::detail
