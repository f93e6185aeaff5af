// The buffered page writer.
#include "pluginlib/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/page_write_faults.h"

namespace lark::plugin {

OutputFile::OutputFile(const char* path) noexcept {
  if (!path) return;
  try {
    // If the path cannot be copied, the file stays invalid, and with path_ empty no fault is ever
    // noted for it.
    path_ = path;
  } catch (...) {
    return;
  }
  // An earlier fault note for this path is cleared before the open.
  platform::ForgetPageWriteFault(path_);
  // There is no O_TRUNC, so an old file is written over from its start and cut at Flush.
  // O_NOFOLLOW refuses a symbolic link.
  fd_.reset(::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  // Only a file opened by path is cut at Flush, and only when the open succeeded.
  byPath_ = static_cast<bool>(fd_);
  if (!fd_) Fail(errno);
}

OutputFile::OutputFile(platform::UniqueFd fd) noexcept : fd_(std::move(fd)) {}

OutputFile::~OutputFile() { Flush(); }

void OutputFile::Write(std::string_view text) noexcept {
  // All bytes are counted as accepted even when the file is invalid; Drain then discards them.
  accepted_ += text.size();
  while (!text.empty()) {
    // The buffer is drained only when it is full and text remains, so a full buffer at the end
    // waits for Flush.
    if (used_ == kBufferSize) Drain();
    std::size_t n = std::min(text.size(), kBufferSize - used_);
    std::memcpy(buffer_ + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void OutputFile::WriteInt(int64_t n) noexcept {
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, n);
  Write(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
}

void OutputFile::Fail(int error) noexcept {
  // Only the first failure is kept, and an error of 0 becomes EIO so that Error() is never 0 after
  // a failure.
  if (error_ != 0) return;
  error_ = error != 0 ? error : EIO;
  if (!path_.empty()) platform::NotePageWriteFault(path_, error_);
}

void OutputFile::Drain() noexcept {
  const char* p = buffer_;
  std::size_t left = used_;
  while (fd_ && left > 0) {
    ssize_t n = ::write(fd_.get(), p, left);
    // Partial writes continue from where they stopped, and EINTR retries; a write of 0 bytes
    // counts as ENOSPC.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A failed write loses the rest of this buffer: the file is not whole.
      Fail(n < 0 ? errno : ENOSPC);
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
    written_ += n;
  }
  // The buffer is emptied even after a failure or with no descriptor, so those bytes are lost.
  used_ = 0;
}

void OutputFile::Flush() noexcept {
  if (used_ > 0) Drain();
  // The file is cut only when the written length changed since the last cut. For example, an old
  // 10000-byte file with 3000 bytes written is cut to 3000, and a later Flush with nothing new
  // does not cut it again.
  if (byPath_ && cutAt_ != written_) {
    int rc;
    while ((rc = ::ftruncate(fd_.get(), written_)) != 0 && errno == EINTR) {
    }
    if (rc != 0) Fail(errno);
    cutAt_ = written_;
  }
}

}  // namespace lark::plugin
