// The buffered page writer: a file created or overwritten (never through a
// symbolic link), a 4096-byte buffer written out when it fills while text
// remains, and at Flush and destruction. A file that could not be created
// discards every write. A file opened by path that could not be created or
// written whole (a full disk) is noted as such for the server
// (platform/page_write_faults.h), which then answers an error, not the
// page; opening the path again clears an earlier note.
//
// An old file is written over from its start and cut to the bytes written
// at Flush, not emptied at the open: the file system then treats it as an
// ordinary rewrite instead of a replaced file that it writes to disk at the
// close (each page's file is rewritten for every request of its slot).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace lark::plugin {

class OutputFile {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  // Creates `path` (mode 0644) or opens it to be written over.
  explicit OutputFile(const char* path) noexcept;
  // Writes to a descriptor the caller opened (standard output, a pipe).
  explicit OutputFile(platform::UniqueFd fd) noexcept;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool IsValid() const noexcept { return static_cast<bool>(fd_); }
  void Write(std::string_view text) noexcept;
  void Write(char c) noexcept {
    if (used_ == kBufferSize) Drain();
    buffer_[used_++] = c;
    ++accepted_;
  }
  void WriteInt(int64_t n) noexcept;
  // Writes the buffered bytes (when the file is valid) and empties the
  // buffer; a file opened by path then ends with the last byte written.
  void Flush() noexcept;
  // Bytes handed to Write so far, written out or still buffered.
  uint64_t BytesAccepted() const noexcept { return accepted_; }
  // The error number of the first failure (the open, a write or the cut at
  // Flush), 0 while every byte went in.
  int Error() const noexcept { return error_; }

 private:
  void Drain() noexcept;
  void Fail(int error) noexcept;

  std::string path_;     // empty for a descriptor the caller opened
  int error_ = 0;
  platform::UniqueFd fd_;
  bool byPath_ = false;
  int64_t written_ = 0;  // bytes written to the descriptor
  int64_t cutAt_ = -1;   // the length the file was last cut to
  std::size_t used_ = 0;
  uint64_t accepted_ = 0;
  char buffer_[kBufferSize];
};

}  // namespace lark::plugin
