// The table from token code to handler. Each group of tokens declares its
// handlers in a header of its own (tokens_info.h, ...) and gets its rows
// in token_handlers.cpp.
#pragma once

#include <cstdint>

#include "larkdb/exec_token.h"

namespace lark::larkdb {

// The handler of a code; null for a code without one (it prints nothing).
TokenHandler TokenHandlerFor(std::int32_t code) noexcept;

// Codes whose argument may name a cursor as "cursor.rest".
bool TakesDottedCursor(std::int32_t code) noexcept;

}  // namespace lark::larkdb
