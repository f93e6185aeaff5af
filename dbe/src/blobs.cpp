// BLOB fields of record buffers: open, size, ranged reads and writes,
// truncation and release.
#include <cstring>

#include "errors.h"
#include "internal.h"
#include "record_data.h"
#include "values.h"

namespace dbe {
namespace detail {
namespace {

// Caps offset plus length in PutBlob.
constexpr std::uint64_t kMaxBlob = 0x7FFFFFFF;

// The open BLOB slot of field n, or a status.
Status OpenSlot(Cursor* c, Record& rec, std::uint16_t n, BlobSlot** out) {
  // Checks run in order: the cursor, the field number in 1..count, a BLOB type, then a buffer laid
  // out for this table. The slot is at index n-1.
  if (Status s = Check(c); s != kOk) return s;
  if (n < 1 || n > c->table->fields.size()) return SetError(kNoSuchField, c->table->name, {}, "field number");
  if (c->table->fields[n - 1].type != FieldType::Blob) {
    return SetError(kInvalidValue, c->table->name, c->table->fields[n - 1].name, "not a BLOB field");
  }
  if (!SameLayout(rec, *c->table)) return SetError(kInvalidValue, c->table->name, {}, "foreign record buffer");
  *out = &DataOf(rec).blobs[n - 1];
  return kOk;
}

// Reads need OpenBlob first; OpenForWrite below also needs the slot opened read-write.
Status OpenForUse(Cursor* c, Record& rec, std::uint16_t n, BlobSlot** out) {
  if (Status s = OpenSlot(c, rec, n, out); s != kOk) return s;
  if (!(*out)->open) return SetError(kBlobNotOpen, c->table->name, c->table->fields[n - 1].name);
  return kOk;
}

Status OpenForWrite(Cursor* c, Record& rec, std::uint16_t n, BlobSlot** out) {
  if (Status s = OpenForUse(c, rec, n, out); s != kOk) return s;
  if (!(*out)->writable) return SetError(kReadOnly, c->table->name, c->table->fields[n - 1].name, "BLOB open to read");
  return kOk;
}

}  // namespace
}  // namespace detail

using namespace detail;

Status OpenBlob(Cursor* cursor, Record& record, std::uint16_t n, bool readWrite) noexcept {
  return Guarded([&]() -> Status {
    BlobSlot* b = nullptr;
    if (Status s = OpenSlot(cursor, record, n, &b); s != kOk) return s;
    // A read-only cursor may still open a BLOB to read.
    if (readWrite && cursor->readOnly) return SetError(kReadOnly, cursor->table->name);
    // The load comes before the flags, so a failed load leaves the slot's open and writable flags
    // as they were.
    if (Status s = LoadBlobOf(cursor, DataOf(record), n - 1u); s != kOk) return s;
    b->open = true;
    b->writable = readWrite;
    return kOk;
  });
}

Status GetBlobSize(Cursor* cursor, Record& record, std::uint16_t n, std::uint32_t* size) noexcept {
  return Guarded([&]() -> Status {
    BlobSlot* b = nullptr;
    if (Status s = OpenForUse(cursor, record, n, &b); s != kOk) return s;
    if (!size) return SetError(kInvalidHandle);
    *size = static_cast<std::uint32_t>(b->bytes.size());
    return kOk;
  });
}

Status GetBlob(Cursor* cursor, Record& record, std::uint16_t n, std::uint32_t offset, std::uint32_t len,
               std::uint8_t* out, std::uint32_t* got) noexcept {
  return Guarded([&]() -> Status {
    BlobSlot* b = nullptr;
    if (Status s = OpenForUse(cursor, record, n, &b); s != kOk) return s;
    // `out` may be null only when nothing is asked; `got` is always needed.
    if ((!out && len > 0) || !got) return SetError(kInvalidHandle);
    std::uint32_t count = 0;
    // An offset at or past the end gives count 0. For example, with 10 bytes, offset 8 and len 5,
    // 2 bytes are copied and kEndOfBlob is returned.
    if (offset < b->bytes.size()) {
      count = static_cast<std::uint32_t>(std::min<std::size_t>(len, b->bytes.size() - offset));
      std::memcpy(out, b->bytes.data() + offset, count);
    }
    *got = count;
    return count < len ? kEndOfBlob : kOk;
  });
}

Status PutBlob(Cursor* cursor, Record& record, std::uint16_t n, std::uint32_t offset, const std::uint8_t* data,
               std::uint32_t len) noexcept {
  return Guarded([&]() -> Status {
    BlobSlot* b = nullptr;
    if (Status s = OpenForWrite(cursor, record, n, &b); s != kOk) return s;
    if (!data && len > 0) return SetError(kInvalidHandle);
    // The sum is taken in 64 bits, so a large offset plus len cannot wrap around 32 bits and slip
    // under the cap.
    if (std::uint64_t{offset} + len > kMaxBlob) return SetError(kInvalidValue, cursor->table->name, {}, "BLOB too big");
    // A write past the end grows the bytes with zeros. For example, with 4 bytes, offset 6 and len
    // 2, the size becomes 8 and bytes 4 and 5 are 0.
    if (b->bytes.size() < offset + len) b->bytes.resize(offset + len, 0);
    if (len > 0) std::memcpy(b->bytes.data() + offset, data, len);
    b->dirty = true;
    return kOk;
  });
}

Status TruncateBlob(Cursor* cursor, Record& record, std::uint16_t n, std::uint32_t len) noexcept {
  return Guarded([&]() -> Status {
    BlobSlot* b = nullptr;
    if (Status s = OpenForWrite(cursor, record, n, &b); s != kOk) return s;
    // Truncation only shrinks. A len at or above the size changes nothing and leaves dirty as it
    // was.
    if (len < b->bytes.size()) {
      b->bytes.resize(len);
      b->dirty = true;
    }
    return kOk;
  });
}

Status FreeBlob(Cursor* cursor, Record& record, std::uint16_t n) noexcept {
  return Guarded([&]() -> Status {
    BlobSlot* b = nullptr;
    // Freeing needs no open slot. It clears both flags but keeps the bytes and the dirty mark.
    if (Status s = OpenSlot(cursor, record, n, &b); s != kOk) return s;
    b->open = false;
    b->writable = false;
    return kOk;
  });
}

}  // namespace dbe
