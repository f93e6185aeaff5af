// A function's value, written into the caller's buffer of kValueSize bytes:
// appended text is cut at kValueSize - 1 characters, never written past it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "kit/kit.h"
#include "lark/serverdata.h"

namespace lark::kit {

class Value {
 public:
  explicit Value(char* out) noexcept : out_(out) { out_[0] = '\0'; }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;

  void Put(std::string_view text) noexcept {
    const std::size_t n = std::min(text.size(), kValueSize - 1 - length_);
    std::memcpy(out_ + length_, text.data(), n);
    length_ += n;
    out_[length_] = '\0';
  }
  void PutInt(int64_t n) noexcept;
  void PutFlag(bool on) noexcept {
    if (on) Put("1");
  }

  // For writers that fill the whole buffer themselves (date and time
  // patterns): the buffer, then Adopt() takes its text as the value.
  char* Buffer() noexcept { return out_; }
  void Adopt() noexcept { length_ = ::strnlen(out_, kValueSize - 1), out_[length_] = '\0'; }
  std::string_view Text() const noexcept { return {out_, length_}; }

 private:
  char* out_;
  std::size_t length_ = 0;
};

// One call of a function: the connection (may be null), the argument text
// and the value.
struct Call {
  SERVERDATA* sd;
  std::string_view args;
  Value& value;
};

}  // namespace lark::kit
