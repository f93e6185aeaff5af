// The record buffer: a caller-owned copy of one record in the layout of a
// cursor's table. The engine fills it (InitRecord, the reads) and writes it
// (InsertRecord, ModifyRecord); fields are read and put through the calls
// of cursor.h, which check types and ranges. BLOB fields are held by
// reference and loaded when opened (OpenBlob).
#pragma once

#include <cstdint>
#include <memory>

#include "dbe/export.h"
#include "dbe/value.h"

namespace dbe {

namespace detail {
struct RecordData;
struct RecordAccess;
}

class DBE_API Record {
 public:
  Record() noexcept;
  ~Record();
  Record(const Record& other);
  Record& operator=(const Record& other);
  Record(Record&& other) noexcept;
  Record& operator=(Record&& other) noexcept;

  // 0 until the record has a layout (InitRecord or a read).
  std::uint16_t FieldCount() const noexcept;
  // The value of field n (1-based); blank for a blank field, a BLOB field
  // and a number outside 1..FieldCount().
  const Value& Field(std::uint16_t n) const noexcept;
  // True for a blank field (a BLOB field of no bytes included) and for a
  // number outside 1..FieldCount().
  bool IsBlank(std::uint16_t n) const noexcept;

  // The buffer in use: true once it has a layout.
  bool valid() const noexcept { return data_ != nullptr; }

 private:
  friend struct detail::RecordAccess;
  std::unique_ptr<detail::RecordData> data_;
};

}  // namespace dbe
