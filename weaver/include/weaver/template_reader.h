// A template file read as lines. The whole file is read into memory when it
// is opened (never mapped), so a file changed or cut short under a running
// page cannot hurt the process; a file being written meanwhile may be read
// half written. Lines end at CR, LF, CR LF or LF CR and come with a single
// LF; a longer line comes in pieces of at most `max` characters and only
// the last piece carries the LF. A zero-length file cannot be opened.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lark::weaver {

using FileContent = std::shared_ptr<const std::string>;

// The whole content of an existing, non-empty regular file; null otherwise.
FileContent LoadTemplateFile(const std::string& path);
// The same of a file opened for reading, whose fstat is `st`.
FileContent ReadTemplateFile(int fd, const struct stat& st);

class TemplateReader {
 public:
  // Closes first when open. `name` is kept as the reader's name (the
  // resolved path). Answers whether the reader is open.
  bool Open(const std::string& name);
  bool Open(std::string name, FileContent content);
  void Close() noexcept;

  // Copies the next line into buf (which holds max + 2 bytes: the
  // characters, an LF and the terminator). Answers false at the end.
  bool ReadLine(char* buf, std::size_t max) noexcept;
  // Sets the position when 0 <= offset <= Size(); answers whether it did.
  bool Seek(int64_t offset) noexcept;
  int64_t Tell() const noexcept { return pos_; }
  int64_t Size() const noexcept { return content_ ? static_cast<int64_t>(content_->size()) : 0; }
  const std::string& Name() const noexcept { return name_; }
  bool IsOpen() const noexcept { return static_cast<bool>(content_); }
  const FileContent& Content() const noexcept { return content_; }

 private:
  FileContent content_;
  std::string name_;
  int64_t pos_ = 0;
};

}  // namespace lark::weaver
