// A filter-expression buffer as the compiler hands it over: bytes from the
// counting allocator, owned by the holder and freed with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace lark::plugin {

class FilterBuffer {
 public:
  FilterBuffer() = default;
  FilterBuffer(std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}
  FilterBuffer(FilterBuffer&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  FilterBuffer& operator=(FilterBuffer&& o) noexcept {
    if (this != &o) {
      Free();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }
  FilterBuffer(const FilterBuffer&) = delete;
  FilterBuffer& operator=(const FilterBuffer&) = delete;
  ~FilterBuffer() { Free(); }

  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }
  explicit operator bool() const noexcept { return data_ != nullptr; }

 private:
  void Free() noexcept;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace lark::plugin
