// A record file read whole into memory for checking: its 12-byte header,
// user header and records, with bounded accessors (a field outside the
// file reads 0, a record number outside 1..count is never read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kzgen/le_bytes.h"

namespace kzcheck {

inline constexpr uint8_t kFree = 255;

class RecordImage {
 public:
  // Reads the file; false with `error` set when it cannot be read or its
  // header is not a record file's (record size below 6, data start below
  // 12 or beyond the file).
  bool Load(const std::string& path, std::string* error);

  const std::string& Path() const { return path_; }
  uint16_t RecordSize() const { return recordSize_; }
  int32_t DataStart() const { return dataStart_; }
  int32_t FreeHead() const { return freeHead_; }
  int32_t Count() const { return count_; }
  bool InRange(int32_t n) const { return n >= 1 && n <= count_; }
  bool IsFree(int32_t n) const { return U8(n, 0) == kFree; }

  // Fields of record n (0 when n or the field is outside the file).
  uint8_t U8(int32_t n, std::size_t off) const;
  int32_t I32(int32_t n, std::size_t off) const;
  // A short string of `field` bytes (length clamped to field - 1).
  std::string Str(int32_t n, std::size_t off, std::size_t field) const;
  // Fields at an absolute file offset (0 outside the file).
  uint8_t FileU8(std::size_t at) const;
  int32_t FileI32(std::size_t at) const;

 private:
  bool Fits(int32_t n, std::size_t off, std::size_t size) const;
  std::size_t Where(int32_t n, std::size_t off) const;

  std::string path_;
  kzgen::Bytes bytes_;
  uint16_t recordSize_ = 0;
  int32_t dataStart_ = 0;
  int32_t freeHead_ = 0;
  int32_t count_ = 0;
};

}  // namespace kzcheck
