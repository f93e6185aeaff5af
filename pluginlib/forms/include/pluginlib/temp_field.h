// The bytes of a form value while its body arrives: a chain of chunks of
// 256 data bytes, each allocated through the module's counting allocator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lark::plugin {

inline constexpr int32_t kFormChunkBytes = 256;

class TempFieldType {
 public:
  TempFieldType() noexcept = default;
  ~TempFieldType() { Clear(); }
  TempFieldType(const TempFieldType&) = delete;
  TempFieldType& operator=(const TempFieldType&) = delete;

  // Appends len bytes, filling the last chunk and chaining new ones as
  // needed. When no chunk can be had the remaining bytes are lost; answers
  // the number of bytes kept.
  std::size_t AddData(const char* data, std::size_t len) noexcept;
  // One byte; false when it was lost.
  bool AddByte(char c) noexcept {
    if (last_ && last_->used < kFormChunkBytes) {
      last_->data[last_->used++] = c;
      ++total_;
      return true;
    }
    return AddData(&c, 1) == 1;
  }
  // Copies every byte, in order, to dest (which holds Total() bytes).
  void CopyTo(char* dest) const noexcept;
  // Frees the chunks; the total goes back to 0.
  void Clear() noexcept;
  int32_t Total() const noexcept { return total_; }

 private:
  struct Chunk {
    int32_t used;
    char data[kFormChunkBytes];
    Chunk* next;
  };

  int32_t total_ = 0;
  Chunk* first_ = nullptr;
  Chunk* last_ = nullptr;
};

}  // namespace lark::plugin
