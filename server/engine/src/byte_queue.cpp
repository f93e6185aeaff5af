// The byte queue of a connection slot.
#include "engine/byte_queue.h"

#include <cstring>

namespace lark::server {

// Compacts first so that room() includes the space freed by earlier Consume calls; if the bytes
// still do not fit, nothing is appended and the queue is unchanged.
bool ByteQueue::Append(std::string_view bytes) {
  Compact();
  if (room() < bytes.size()) return false;
  if (!bytes.empty()) std::memcpy(end(), bytes.data(), bytes.size());
  len_ += bytes.size();
  return true;
}

void ByteQueue::Consume(std::size_t n) noexcept {
  if (n >= len_) {
    Reset();
    return;
  }
  pos_ += n;
  len_ -= n;
}

void ByteQueue::Compact() noexcept {
  if (len_ == 0) {
    pos_ = 0;
    return;
  }
  // Bytes are moved to the front only once the read position is past half the buffer, which keeps
  // small consumes from paying for a memmove each time.
  if (pos_ <= buf_.size() / 2) return;
  std::memmove(buf_.data(), buf_.data() + pos_, len_);
  pos_ = 0;
}

std::size_t ByteQueue::Find(char c) const noexcept {
  const void* hit = len_ ? std::memchr(data(), c, len_) : nullptr;
  // The result counts the bytes up to and including c, so 0 means not found: searching "ab\n" for
  // '\n' gives 3, ready to pass to Consume.
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data()) + 1 : 0;
}

}  // namespace lark::server
