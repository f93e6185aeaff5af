// The record buffer.
#include "record_data.h"

namespace dbe {
namespace {
// Field returns a reference, so out-of-range numbers and empty buffers need a lasting blank to
// point to.
const Value kBlank;
}

Record::Record() noexcept = default;
Record::~Record() = default;
Record::Record(Record&& other) noexcept = default;
Record& Record::operator=(Record&& other) noexcept = default;

// Copies the engine data in depth; a copy of a buffer without data stays without data.
Record::Record(const Record& other)
    : data_(other.data_ ? std::make_unique<detail::RecordData>(*other.data_) : nullptr) {}

Record& Record::operator=(const Record& other) {
  if (this != &other) data_ = other.data_ ? std::make_unique<detail::RecordData>(*other.data_) : nullptr;
  return *this;
}

std::uint16_t Record::FieldCount() const noexcept {
  return data_ ? static_cast<std::uint16_t>(data_->values.size()) : 0;
}

// Field numbers are 1-based: 0 or a number past the last field yields the shared blank.
const Value& Record::Field(std::uint16_t n) const noexcept {
  if (!data_ || n < 1 || n > data_->values.size()) return kBlank;
  return data_->values[n - 1];
}

bool Record::IsBlank(std::uint16_t n) const noexcept {
  if (!data_ || n < 1 || n > data_->values.size()) return true;
  // BLOB values stay blank in the values vector, so their blankness comes from the slot's size.
  // That size uses storedSize while the content is unloaded, so no read is needed.
  if (data_->table && data_->table->fields[n - 1].type == FieldType::Blob) return data_->blobs[n - 1].size() == 0;
  return data_->values[n - 1].blank();
}

namespace detail {

struct RecordAccess {
  static RecordData& Data(Record& r) {
    // The data is created on first write access, while Peek never creates it and answers null for
    // a fresh buffer.
    if (!r.data_) r.data_ = std::make_unique<RecordData>();
    return *r.data_;
  }
  static const RecordData* Peek(const Record& r) { return r.data_.get(); }
};

RecordData& DataOf(Record& r) { return RecordAccess::Data(r); }
const RecordData* PeekData(const Record& r) { return RecordAccess::Peek(r); }

void Blank(Record& r, const std::shared_ptr<const TableInfo>& table) {
  RecordData& d = DataOf(r);
  d.table = table;
  // Every field becomes blank and every BLOB slot empty and unloaded, and the buffer no longer
  // counts as read from a record.
  d.values.assign(table->fields.size(), Value());
  d.blobs.assign(table->fields.size(), BlobSlot());
  d.fromRow = false;
  d.rowid = 0;
}

bool SameLayout(const Record& r, const TableInfo& table) {
  const RecordData* d = PeekData(r);
  if (!d || !d->table || d->values.size() != table.fields.size()) return false;
  // A buffer built on the very same table object matches at once. Otherwise field types are
  // compared position by position, and names are not compared.
  if (d->table.get() == &table) return true;
  for (std::size_t i = 0; i < table.fields.size(); ++i) {
    if (d->table->fields[i].type != table.fields[i].type) return false;
  }
  return true;
}

}  // namespace detail
}  // namespace dbe
