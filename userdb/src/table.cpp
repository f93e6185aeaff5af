// A table of the user database over the engine's calls.
#include "table.h"

#include "support/text.h"
#include "userdb/db_error.h"

namespace lark::userdb {

void Table::Open(dbe::Database* db, std::string_view name, bool exclusive) {
  if (dbe::Status s = TryOpen(db, name, exclusive); s != dbe::kOk) throw EngineError(s, name);
}

// Whatever was open is closed first. The name is kept even on failure, so errors name the table.
// When reading the field descriptions fails, the new cursor is closed and cursor_ stays null, so
// IsOpen answers false.
dbe::Status Table::TryOpen(dbe::Database* db, std::string_view name, bool exclusive) noexcept {
  Close();
  name_ = std::string(name);
  dbe::Cursor* c = nullptr;
  dbe::Status s = dbe::OpenTable(db, name, false, exclusive, &c);
  if (s != dbe::kOk) return s;
  s = dbe::GetFieldDescs(c, &fields_);
  if (s != dbe::kOk) {
    dbe::CloseCursor(c);
    return s;
  }
  cursor_ = c;
  return dbe::kOk;
}

// This also drops the field descriptions and the record buffer, so pointers answered by Field are
// no longer valid.
void Table::Close() noexcept {
  if (cursor_) dbe::CloseCursor(cursor_);
  cursor_ = nullptr;
  fields_.clear();
  record_ = dbe::Record();
}

std::uint16_t Table::FieldNo(std::string_view field) const noexcept {
  const dbe::FieldDesc* f = Field(field);
  return f ? f->number : 0;
}

// A linear search. The pointer points into fields_ and holds until the table is closed or
// reopened.
const dbe::FieldDesc* Table::Field(std::string_view field) const noexcept {
  for (const dbe::FieldDesc& f : fields_) {
    if (EqualNoCase(f.name, field)) return &f;
  }
  return nullptr;
}

std::uint16_t Table::NeedField(std::string_view field) const {
  if (const std::uint16_t n = FieldNo(field)) return n;
  throw Refusal(dbe::kNoSuchField, name_, name_ + " has no field " + std::string(field));
}

std::vector<dbe::IndexDesc> Table::Indexes() {
  std::vector<dbe::IndexDesc> out;
  Check(dbe::GetIndexDescs(cursor_, &out));
  return out;
}

std::string Table::TableType() {
  dbe::CursorProps props;
  Check(dbe::GetCursorProps(cursor_, &props));
  return props.tableType;
}

std::uint32_t Table::RecordCount() {
  std::uint32_t n = 0;
  Check(dbe::GetRecordCount(cursor_, &n));
  return n;
}

// Turns a move's status into the result. The end, the beginning or a missing key clear the record
// buffer and answer false, so no stale record stays readable. Any other failure throws through
// Fail.
bool Table::Read(dbe::Status status) {
  switch (status) {
    case dbe::kOk:
      return true;
    case dbe::kEof:
    case dbe::kBof:
    case dbe::kRecordNotFound:
      record_ = dbe::Record();
      return false;
    default:
      Fail(status);
  }
}

// The number of values in the key is passed as the number of key fields used.
bool Table::FindKey(const dbe::Key& key, bool lockForWrite) {
  return Read(dbe::GetRecordForKey(cursor_, static_cast<std::uint16_t>(key.size()), key,
                                   lockForWrite ? dbe::LockReq::Write : dbe::LockReq::None, &record_));
}

// Places the cursor with a greater-or-equal search on the key, then reads with Next. False when
// the search or the read finds no record.
bool Table::FindNearest(const dbe::Key& key) {
  if (!Read(dbe::SetToKey(cursor_, dbe::Search::Ge, static_cast<std::uint16_t>(key.size()), key)))
    return false;
  return Next();
}

bool Table::First() {
  Check(dbe::SetToBegin(cursor_));
  return Next();
}

bool Table::Next() { return Read(dbe::GetNext(cursor_, dbe::LockReq::None, &record_)); }

// Goes past the end, then reads the record before it, which is the last one.
bool Table::Last() {
  Check(dbe::SetToEnd(cursor_));
  return Read(dbe::GetPrior(cursor_, dbe::LockReq::None, &record_));
}

// The blank flag wins over whatever v holds, so a blank field always answers Value::Blank.
dbe::Value Table::Get(std::uint16_t n) {
  dbe::Value v;
  bool blank = true;
  Check(dbe::GetField(cursor_, record_, n, &v, &blank));
  return blank ? dbe::Value::Blank() : v;
}

// Bytes are copied one char each; every other kind goes through text().
std::string Table::Text(std::uint16_t n) {
  const dbe::Value v = Get(n);
  if (v.kind() == dbe::Value::Kind::Bytes) return std::string(v.bytes().begin(), v.bytes().end());
  return std::string(v.text());
}

void Table::New() { Check(dbe::InitRecord(cursor_, &record_)); }

void Table::Put(std::uint16_t n, const dbe::Value& value) { Check(TryPut(n, value)); }

dbe::Status Table::TryPut(std::uint16_t n, const dbe::Value& value) noexcept {
  return dbe::PutField(cursor_, record_, n, value);
}

void Table::Insert() { Check(TryInsert()); }

dbe::Status Table::TryInsert() noexcept { return dbe::InsertRecord(cursor_, record_, dbe::LockReq::None); }

void Table::Modify() { Check(TryModify()); }

// The true argument of ModifyRecord is what releases the record's lock after the write.
dbe::Status Table::TryModify() noexcept { return dbe::ModifyRecord(cursor_, record_, true); }

void Table::Delete() { Check(dbe::DeleteRecord(cursor_)); }

// Does nothing on a closed table.
void Table::Cancel() noexcept {
  if (cursor_) dbe::ReleaseRecordLock(cursor_);
}

void Table::SaveChanges() { Check(dbe::SaveChanges(cursor_)); }

void Table::AddIndex(const dbe::IndexDesc& index) { Check(dbe::AddIndex(cursor_, index)); }

void Table::Fail(dbe::Status status) const { throw EngineError(status, name_); }

}  // namespace lark::userdb
