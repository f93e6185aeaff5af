// The producers' side of the page-script contract: a value that may carry
// visitor or stored text has every "<$" written as "&lt;$", so the engine's
// re-scan of values never runs it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lark::plugin {

// In place in a buffer of `size` bytes (with the terminator); the text is
// cut rather than written past the buffer. Answers the new length.
std::size_t EscapeTagOpen(char* buf, std::size_t size) noexcept;
std::string EscapeTagOpen(std::string_view text);

}  // namespace lark::plugin
