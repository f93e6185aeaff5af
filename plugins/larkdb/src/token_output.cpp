// The bounded writer of token output and the output's "<$" escape.
#include "larkdb/token_output.h"

#include <algorithm>
#include <cstring>

#include "pluginlib/tag_escape.h"

namespace lark::larkdb {

void TokenOutput::Write(std::string_view text) noexcept {
  const std::size_t n = std::min(text.size(), kTokenOutputSize - 1 - used_);
  if (n > 0) std::memcpy(out_ + used_, text.data(), n);
  used_ += n;
  out_[used_] = '\0';
}

void TokenOutput::WriteRequestText(std::string_view text) noexcept {
  // Escaped in place behind what is written already, within the buffer.
  char* start = out_ + used_;
  const std::size_t room = kTokenOutputSize - used_;
  const std::size_t n = std::min(text.size(), room - 1);
  if (n > 0) std::memcpy(start, text.data(), n);
  start[n] = '\0';
  used_ += plugin::EscapeTagOpen(start, room);
}

void EscapeTokenOutput(char* out, bool allowMacros) noexcept {
  if (!allowMacros) plugin::EscapeTagOpen(out, kTokenOutputSize);
}

}  // namespace lark::larkdb
