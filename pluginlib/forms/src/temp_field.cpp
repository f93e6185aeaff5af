// The chunk chain of a value being received.
#include "pluginlib/temp_field.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "support/counting_alloc.h"

namespace lark::plugin {

// Fills the last chunk up to kFormChunkBytes, then links a new one: with two bytes free and len 5,
// two go to the old chunk and three to a new one. A failed allocation stops the copy, so the
// answer, also added to total_, may be less than len.
std::size_t TempFieldType::AddData(const char* data, std::size_t len) noexcept {
  std::size_t kept = 0;
  while (kept < len) {
    if (!last_ || last_->used == kFormChunkBytes) {
      void* block = mem::GetMem(sizeof(Chunk), "TempFieldType::AddData");
      if (!block) break;
      Chunk* chunk = ::new (block) Chunk{0, {}, nullptr};
      (last_ ? last_->next : first_) = chunk;
      last_ = chunk;
    }
    const std::size_t n = std::min(len - kept, static_cast<std::size_t>(kFormChunkBytes - last_->used));
    std::memcpy(last_->data + last_->used, data + kept, n);
    last_->used += static_cast<int32_t>(n);
    kept += n;
  }
  total_ += static_cast<int32_t>(kept);
  return kept;
}

// dest must hold total_ bytes; no terminator is written.
void TempFieldType::CopyTo(char* dest) const noexcept {
  for (const Chunk* c = first_; c; c = c->next) {
    std::memcpy(dest, c->data, static_cast<std::size_t>(c->used));
    dest += c->used;
  }
}

void TempFieldType::Clear() noexcept {
  while (first_) {
    Chunk* next = first_->next;
    mem::FreeMem(first_);
    first_ = next;
  }
  // With the chain gone, the next AddData starts a new head.
  last_ = nullptr;
  total_ = 0;
}

}  // namespace lark::plugin
