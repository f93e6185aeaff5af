// A fixed-capacity byte queue: the receive (8,192 bytes) and send (2,048
// bytes) queues of a connection slot. Unread bytes lie between the read
// position and the end position; compaction moves them to the front once
// the read position has passed half the capacity.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace lark::server {

inline constexpr std::size_t kReceiveQueueSize = 8192;
inline constexpr std::size_t kSendQueueSize = 2048;

class ByteQueue {
 public:
  explicit ByteQueue(std::size_t capacity) : buf_(capacity) {}

  std::size_t capacity() const noexcept { return buf_.size(); }
  // Unread bytes.
  std::size_t size() const noexcept { return len_; }
  bool empty() const noexcept { return len_ == 0; }
  const char* data() const noexcept { return buf_.data() + pos_; }
  std::string_view view() const noexcept { return {data(), len_}; }
  // Room behind the end position (what a receive may fill).
  std::size_t room() const noexcept { return buf_.size() - (pos_ + len_); }
  char* end() noexcept { return buf_.data() + pos_ + len_; }
  // Counts `n` bytes written at end() as unread.
  void Commit(std::size_t n) noexcept { len_ += n; }

  // Appends after compacting; false (nothing written) when it does not fit.
  bool Append(std::string_view bytes);
  // Drops `n` unread bytes (all when n is larger).
  void Consume(std::size_t n) noexcept;
  // Empties the queue.
  void Reset() noexcept { pos_ = len_ = 0; }
  // Moves the unread bytes to the front when the read position is past half
  // the capacity.
  void Compact() noexcept;
  // Bytes up to and including the first `c`, 0 when absent.
  std::size_t Find(char c) const noexcept;

 private:
  std::vector<char> buf_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

}  // namespace lark::server
