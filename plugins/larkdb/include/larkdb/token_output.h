// The output of one token call: the engine's buffer of 5120 bytes, written
// through a writer that keeps its 5119 characters and its terminator and
// cuts what does not fit at the end.
#pragma once

#include <cstddef>
#include <string_view>

namespace lark::larkdb {

inline constexpr std::size_t kTokenOutputSize = 5120;

class TokenOutput {
 public:
  // Empties the buffer.
  explicit TokenOutput(char* out) noexcept : out_(out) { out_[0] = '\0'; }
  TokenOutput(const TokenOutput&) = delete;
  TokenOutput& operator=(const TokenOutput&) = delete;

  void Write(std::string_view text) noexcept;
  // Text from the request or the page's error texts: written with every
  // "<$" as "&lt;$", whatever the view allows, so it never runs as page
  // script.
  void WriteRequestText(std::string_view text) noexcept;

  std::string_view Text() const noexcept { return {out_, used_}; }

 private:
  char* out_;
  std::size_t used_ = 0;
};

// The last step of every token call: on a view whose data may not carry
// page script, every "<$" of the output becomes "&lt;$", over the whole
// buffer (a result that grows past it is cut at its end).
void EscapeTokenOutput(char* out, bool allowMacros) noexcept;

}  // namespace lark::larkdb
