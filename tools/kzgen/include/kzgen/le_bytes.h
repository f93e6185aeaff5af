// kzgen's little-endian reader and writer over a byte buffer, written from
// the file layouts apart from the engine; kzcheck reads with it too.
// Accesses outside the buffer throw std::out_of_range.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace kzgen {

class Bytes {
 public:
  explicit Bytes(std::size_t size = 0) : b_(size, 0) {}
  explicit Bytes(std::vector<uint8_t> bytes) : b_(std::move(bytes)) {}
  std::vector<uint8_t>& raw() { return b_; }
  const std::vector<uint8_t>& raw() const { return b_; }
  std::size_t size() const { return b_.size(); }

  void u8(std::size_t at, uint8_t v) { b_.at(at) = v; }
  void u16(std::size_t at, uint16_t v) {
    b_.at(at) = static_cast<uint8_t>(v & 0xFF);
    b_.at(at + 1) = static_cast<uint8_t>(v >> 8);
  }
  void u32(std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b_.at(at + static_cast<std::size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
  }
  void i32(std::size_t at, int32_t v) { u32(at, static_cast<uint32_t>(v)); }
  // A length byte and the characters (the text must fit the field).
  void str(std::size_t at, std::string_view s) {
    b_.at(at) = static_cast<uint8_t>(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) b_.at(at + 1 + i) = static_cast<uint8_t>(s[i]);
  }
  uint8_t get8(std::size_t at) const { return b_.at(at); }
  uint16_t get16(std::size_t at) const {
    return static_cast<uint16_t>(b_.at(at) | (b_.at(at + 1) << 8));
  }
  int32_t get32(std::size_t at) const {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | b_.at(at + static_cast<std::size_t>(i));
    return static_cast<int32_t>(v);
  }
  std::string_view text(std::size_t at) const {
    return {reinterpret_cast<const char*>(b_.data() + at + 1), b_.at(at)};
  }

 private:
  std::vector<uint8_t> b_;
};

}  // namespace kzgen
