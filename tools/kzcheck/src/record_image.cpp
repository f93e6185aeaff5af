// Record files read whole, with bounded field access.
#include "kzcheck/record_image.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace kzcheck {

// The header holds a 16-bit record size at offset 2, a 32-bit data start at 4 and a free head at
// 8. The count is the number of whole records after the data start: 1292 bytes, a start of 268 and
// a size of 256 give 4, and trailing bytes are ignored.
bool RecordImage::Load(const std::string& path, std::string* error) {
  path_ = path;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes_ = kzgen::Bytes(std::move(raw));
  if (bytes_.size() < 12) {
    if (error) *error = path + " is shorter than a record file's header";
    return false;
  }
  recordSize_ = bytes_.get16(2);
  dataStart_ = bytes_.get32(4);
  freeHead_ = bytes_.get32(8);
  // A size below 6, a start below 12 or a start past the end rejects the file; `path_` is kept
  // even then.
  if (recordSize_ < 6 || dataStart_ < 12 || static_cast<std::size_t>(dataStart_) > bytes_.size()) {
    if (error)
      *error = path + " states record size " + std::to_string(recordSize_) + " and data start " +
               std::to_string(dataStart_);
    return false;
  }
  int64_t n = (static_cast<int64_t>(bytes_.size()) - dataStart_) / recordSize_;
  count_ = static_cast<int32_t>(n);
  return true;
}

// A field must end within its own record, so it never runs into the next one.
bool RecordImage::Fits(int32_t n, std::size_t off, std::size_t size) const {
  return InRange(n) && off + size <= recordSize_;
}

// Records are numbered from 1, so record 1 begins at the data start.
std::size_t RecordImage::Where(int32_t n, std::size_t off) const {
  return static_cast<std::size_t>(dataStart_) + static_cast<std::size_t>(n - 1) * recordSize_ + off;
}

// Reads that do not fit give 0, the same value as an empty link, so a walk through a bad record
// simply ends.
uint8_t RecordImage::U8(int32_t n, std::size_t off) const {
  return Fits(n, off, 1) ? bytes_.get8(Where(n, off)) : 0;
}

int32_t RecordImage::I32(int32_t n, std::size_t off) const {
  return Fits(n, off, 4) ? bytes_.get32(Where(n, off)) : 0;
}

std::string RecordImage::Str(int32_t n, std::size_t off, std::size_t field) const {
  if (field == 0 || !Fits(n, off, field)) return {};
  // The length byte is clamped to the field: a field of 13 with a stated length of 20 gives 12
  // characters.
  std::size_t len = std::min<std::size_t>(bytes_.get8(Where(n, off)), field - 1);
  std::string s;
  for (std::size_t i = 0; i < len; ++i) s += static_cast<char>(bytes_.get8(Where(n, off + 1 + i)));
  return s;
}

uint8_t RecordImage::FileU8(std::size_t at) const { return at < bytes_.size() ? bytes_.get8(at) : 0; }

// Past the end of the file this gives 0 rather than failing.
int32_t RecordImage::FileI32(std::size_t at) const {
  return at + 4 <= bytes_.size() ? bytes_.get32(at) : 0;
}

}  // namespace kzcheck
