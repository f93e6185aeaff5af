// The template file reader.
#include "weaver/template_reader.h"

#include <sys/stat.h>

#include <new>

#include "platform/file_io.h"
#include "platform/root_folders.h"

namespace lark::weaver {

// Null when the file cannot be opened or ReadTemplateFile refuses it.
FileContent LoadTemplateFile(const std::string& path) {
  // Opened without blocking: a FIFO among the templates must not hang the run.
  platform::OpenedFile file;
  if (!platform::OpenForReading(path, &file)) return nullptr;
  return ReadTemplateFile(file.fd.get(), file.st);
}

// Null for a bad descriptor, a non-regular file, a size of zero or less, nothing read, or a failed
// allocation. At most st_size bytes are read, so anything appended after the stat is not seen.
FileContent ReadTemplateFile(int fd, const struct stat& st) {
  if (fd < 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return nullptr;
  try {
    auto text = std::make_shared<std::string>();
    text->resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < text->size()) {
      const long n = platform::ReadSome(fd, text->data() + got, text->size() - got);
      if (n <= 0) break;  // the file shrank meanwhile: keep what was there
      got += static_cast<std::size_t>(n);
    }
    if (got == 0) return nullptr;
    text->resize(got);
    return text;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool TemplateReader::Open(const std::string& name) {
  Close();
  FileContent content = LoadTemplateFile(name);
  if (!content) return false;
  return Open(name, std::move(content));
}

// Close comes first, so a refused or empty content leaves the reader closed rather than on its old
// file.
bool TemplateReader::Open(std::string name, FileContent content) {
  Close();
  if (!content || content->empty()) return false;
  content_ = std::move(content);
  name_ = std::move(name);
  pos_ = 0;
  return true;
}

void TemplateReader::Close() noexcept {
  content_.reset();
  name_.clear();
  pos_ = 0;
}

// Copies up to max characters plus a NUL, so buf needs max + 1 bytes. A longer line comes back in
// pieces: with max 3, "abcd\n" gives "abc", then "d\n". A lone CR also ends a line.
bool TemplateReader::ReadLine(char* buf, std::size_t max) noexcept {
  if (!content_ || pos_ >= Size()) return false;
  const char* text = content_->data();
  std::size_t size = content_->size();
  std::size_t at = static_cast<std::size_t>(pos_);
  std::size_t n = 0;
  while (at < size && n < max && text[at] != '\r' && text[at] != '\n') buf[n++] = text[at++];
  // The line end is taken only when the LF still fits. Otherwise it stays for the next call, which
  // then returns "\n" alone.
  if (at < size && n < max) {
    // A line end: one LF for the interpreter; CR LF and LF CR count as one.
    char end = text[at++];
    buf[n++] = '\n';
    char other = end == '\r' ? '\n' : '\r';
    // Only the opposite character is swallowed, so "\n\n" still reads as two lines.
    if (at < size && text[at] == other) ++at;
  }
  buf[n] = '\0';
  pos_ = static_cast<int64_t>(at);
  return true;
}

// Seeking to exactly Size() is allowed; the next ReadLine then returns false.
bool TemplateReader::Seek(int64_t offset) noexcept {
  if (!content_ || offset < 0 || offset > Size()) return false;
  pos_ = offset;
  return true;
}

}  // namespace lark::weaver
