// The engine's side of a record buffer: the values in the layout of a
// table, the record it was read from, and the state of its BLOB fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalog.h"
#include "dbe/record.h"
#include "dbe/value.h"

namespace dbe {
struct Cursor;
}

namespace dbe::detail {

struct BlobSlot {
  std::int64_t storedSize = 0;  // size in the record read (before loading)
  bool loaded = false;          // bytes hold the field's content
  bool open = false;
  bool writable = false;
  bool dirty = false;  // changed since the read: stored by insert and modify
  std::vector<std::uint8_t> bytes;

  std::int64_t size() const noexcept {
    return loaded ? static_cast<std::int64_t>(bytes.size()) : storedSize;
  }
};

struct RecordData {
  std::shared_ptr<const TableInfo> table;
  std::vector<Value> values;  // by field index; BLOB fields stay blank
  std::vector<BlobSlot> blobs;
  bool fromRow = false;  // read from a stored record
  std::int64_t rowid = 0;
  std::string source;  // folder and table of that record
};

// The record's data, created when missing; PeekData answers null then.
RecordData& DataOf(Record& r);
const RecordData* PeekData(const Record& r);
// Resets the buffer to blanks in a table's layout.
void Blank(Record& r, const std::shared_ptr<const TableInfo>& table);
// True when the buffer is in the layout of the table (same field count and
// types).
bool SameLayout(const Record& r, const TableInfo& table);
// The bytes of BLOB field i: those in the buffer, else those of the record
// the buffer was read from (none for a fresh buffer).
Status BlobBytes(Cursor* c, const RecordData& d, std::size_t i, std::vector<std::uint8_t>* out);
// Loads them into the buffer (nothing for a loaded field).
Status LoadBlobOf(Cursor* c, RecordData& d, std::size_t i);

}  // namespace dbe::detail
