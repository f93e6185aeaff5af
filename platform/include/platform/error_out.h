// The optional error text of a call that answers false: functions that
// take a `std::string* error` fill it only when the caller passed one.
#pragma once

#include <string>
#include <utility>

namespace lark::platform {

inline void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace lark::platform
