// Bounded little-endian views over byte buffers. Every binary record of the
// data set is read and written through these: the offsets stay visible in
// the code, nothing depends on alignment, and an access that would leave the
// buffer reads 0 and writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/little_endian.h"

namespace lark::kz {

using ::lark::LoadLe16;
using ::lark::LoadLe32;
using ::lark::StoreLe16;
using ::lark::StoreLe32;

// Read access. A short string field of `field` bytes holds a length byte and
// up to field - 1 characters; the length read is clamped to that capacity,
// so a hostile length never reaches the next field.
class ConstByteView {
 public:
  ConstByteView() = default;
  ConstByteView(std::span<const uint8_t> bytes) noexcept : bytes_(bytes) {}
  ConstByteView(const uint8_t* data, std::size_t size) noexcept : bytes_(data, size) {}

  std::size_t size() const noexcept { return bytes_.size(); }
  const uint8_t* data() const noexcept { return bytes_.data(); }
  std::span<const uint8_t> bytes() const noexcept { return bytes_; }
  bool Fits(std::size_t off, std::size_t n) const noexcept {
    return off <= bytes_.size() && n <= bytes_.size() - off;
  }

  uint8_t U8(std::size_t off) const noexcept { return Fits(off, 1) ? bytes_[off] : 0; }
  uint16_t U16(std::size_t off) const noexcept {
    return Fits(off, 2) ? LoadLe16(bytes_.data() + off) : 0;
  }
  int16_t I16(std::size_t off) const noexcept { return static_cast<int16_t>(U16(off)); }
  uint32_t U32(std::size_t off) const noexcept {
    return Fits(off, 4) ? LoadLe32(bytes_.data() + off) : 0;
  }
  int32_t I32(std::size_t off) const noexcept { return static_cast<int32_t>(U32(off)); }

  // The characters of the short string field at `off` of `field` bytes.
  std::string_view PStr(std::size_t off, std::size_t field) const noexcept {
    if (field == 0 || !Fits(off, field)) return {};
    std::size_t len = bytes_[off];
    if (len > field - 1) len = field - 1;
    return {reinterpret_cast<const char*>(bytes_.data() + off + 1), len};
  }
  std::span<const uint8_t> Sub(std::size_t off, std::size_t n) const noexcept {
    return Fits(off, n) ? bytes_.subspan(off, n) : std::span<const uint8_t>{};
  }

 protected:
  std::span<const uint8_t> bytes_;
};

// Read and write access to a mutable buffer.
class ByteView : public ConstByteView {
 public:
  ByteView() = default;
  ByteView(std::span<uint8_t> bytes) noexcept : ConstByteView(bytes), mut_(bytes) {}
  ByteView(uint8_t* data, std::size_t size) noexcept : ByteView(std::span<uint8_t>(data, size)) {}

  uint8_t* mutable_data() const noexcept { return mut_.data(); }
  std::span<uint8_t> mutable_bytes() const noexcept { return mut_; }

  void SetU8(std::size_t off, uint8_t v) const noexcept {
    if (Fits(off, 1)) mut_[off] = v;
  }
  void SetU16(std::size_t off, uint16_t v) const noexcept {
    if (Fits(off, 2)) StoreLe16(mut_.data() + off, v);
  }
  void SetI16(std::size_t off, int16_t v) const noexcept { SetU16(off, static_cast<uint16_t>(v)); }
  void SetU32(std::size_t off, uint32_t v) const noexcept {
    if (Fits(off, 4)) StoreLe32(mut_.data() + off, v);
  }
  void SetI32(std::size_t off, int32_t v) const noexcept { SetU32(off, static_cast<uint32_t>(v)); }

  // Stores `text` cut to field - 1 characters; the bytes after it keep
  // whatever they held.
  void SetPStr(std::size_t off, std::size_t field, std::string_view text) const noexcept {
    if (field == 0 || !Fits(off, field)) return;
    std::size_t len = text.size() < field - 1 ? text.size() : field - 1;
    mut_[off] = static_cast<uint8_t>(len);
    for (std::size_t i = 0; i < len; ++i) mut_[off + 1 + i] = static_cast<uint8_t>(text[i]);
  }
  void Fill(std::size_t off, std::size_t n, uint8_t v) const noexcept {
    if (!Fits(off, n)) return;
    for (std::size_t i = 0; i < n; ++i) mut_[off + i] = v;
  }
  void Copy(std::size_t off, std::span<const uint8_t> src) const noexcept {
    if (!Fits(off, src.size())) return;
    for (std::size_t i = 0; i < src.size(); ++i) mut_[off + i] = src[i];
  }

 private:
  std::span<uint8_t> mut_;
};

}  // namespace lark::kz
