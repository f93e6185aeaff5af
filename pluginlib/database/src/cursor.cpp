// Cursor: construction and destruction, fields, records and record locks.
#include "pluginlib/cursor.h"

#include <algorithm>

#include "pluginlib/field_convert.h"
#include "pluginlib/session_no_wait.h"
#include "support/text.h"

namespace lark::plugin {
namespace {

// One shared default Value, so GetField can answer a reference even for a bad field number or a
// blank field.
const dbe::Value& EmptyValue() {
  static const dbe::Value kEmpty;
  return kEmpty;
}

// Only ASCII a-z is folded to upper case, and the rest compares as unsigned bytes. A text that is
// a prefix of the other sorts first, e.g. "ab" before "ABC". FieldNumber's binary search works
// only if nameIndex was sorted by this same order.
int CompareNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto up = [](char c) { return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
    const int d = up(a[i]) - up(b[i]);
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

// ---- construction ----------------------------------------------------------

Cursor::Cursor(std::string_view table, bool readOnly, std::string_view database, std::string_view index) noexcept {
  std::lock_guard lock(PoolLock());
  TableType* t = nullptr;
  dbe::Status s = GetTablePtr(&t, table, readOnly, database);
  if (s == dbe::kOk) {
    table_ = t;
    // The Cursor gets its own engine cursor, cloned from the table's shared one. On failure
    // handle_ is nulled, so the destructor closes nothing.
    s = dbe::CloneCursor(t->cursor, false, &handle_);
    if (s != dbe::kOk) handle_ = nullptr;
  }
  if (s == dbe::kOk && !index.empty()) {
    // SwitchToIndex refuses while openStatus_ is not kOk, so it is set before the switch.
    // Construct later overwrites it with the real result.
    openStatus_ = dbe::kOk;
    s = SwitchToIndex(index, false);
  }
  // Every path ends here. A failed status becomes openStatus_ and marks the current slot bad.
  Construct(s);
}

Cursor::Cursor(DatabaseType* database, dbe::Cursor* engineCursor, bool saveChanges) noexcept
    : saveChanges_(saveChanges) {
  std::lock_guard lock(PoolLock());
  // handle_ takes the given engine cursor even when the table setup below fails. The destructor
  // then still closes it, as it does any non-null handle_.
  handle_ = engineCursor;
  // The cursor gets a private TableType, outside the session's shared tables, named from the
  // engine's tableName property.
  ownTable_ = MakeCounted<TableType>("Cursor::Cursor(2)");
  dbe::Status s = kLibFailure;
  if (ownTable_ && engineCursor) {
    ownTable_->database = database;
    ownTable_->cursor = engineCursor;
    if (InitTable(*ownTable_)) {
      ownTable_->name = ownTable_->props.tableName;
      table_ = ownTable_.get();
      s = dbe::kOk;
    }
  }
  Construct(s);
}

Cursor::Cursor(SqlText sql, std::string_view database, const dbe::SqlBinder* binder) noexcept
    : saveChanges_(false) {
  std::lock_guard lock(PoolLock());
  DatabaseType* db = nullptr;
  dbe::Status s = GetDatabasePtr(&db, database, CurrentSessionSlot());
  dbe::Cursor* result = nullptr;
  if (s == dbe::kOk) s = dbe::ExecSql(db->handle, sql.text, &result, binder);
  // A statement that succeeds without giving a result cursor is answered kLibFailure, since a
  // Cursor needs one to read from.
  if (s == dbe::kOk && !result) s = kLibFailure;
  if (s == dbe::kOk) {
    handle_ = result;
    ownTable_ = MakeCounted<TableType>("Cursor::Cursor(3)");
    s = kLibFailure;
    if (ownTable_) {
      ownTable_->database = db;
      ownTable_->cursor = result;
      if (InitTable(*ownTable_)) {
        ownTable_->name = ownTable_->props.tableName;
        table_ = ownTable_.get();
        s = dbe::kOk;
      }
    }
  }
  Construct(s);
}

void Cursor::Construct(dbe::Status s) noexcept {
  if (s == dbe::kOk) {
    // One value buffer per descriptor, for GetField to fill and return by reference.
    fieldValues_.resize(table_->fields.size());
    openStatus_ = dbe::kOk;
    // The first move's status decides openStatus_. A cursor that opened but could not be
    // positioned counts as not open.
    s = SetToBegin();
  }
  openStatus_ = s;
  last_ = s;
  // The session of a slot marked bad is closed when the slot is released.
  if (s != dbe::kOk) MarkCurrentSessionSlotBad();
}

Cursor::~Cursor() {
  std::lock_guard lock(PoolLock());
  if (handle_) {
    // Only an opened cursor releases its lock first. That release also saves pending changes when
    // saveChanges_ is set. It then saves the whole cursor unless the table is temporary, and
    // leaves link mode before the handle closes.
    if (openStatus_ == dbe::kOk) {
      UnlockRecord();
      if (saveChanges_ && !table_->props.temporary) dbe::SaveChanges(handle_);
      EndLinkMode();
    }
    dbe::CloseCursor(handle_);
  }
  // Details forget this master, and the master drops this detail. No other Cursor is left holding
  // a pointer to the destroyed one.
  for (Cursor* d : details_) d->master_ = nullptr;
  if (master_) std::erase(master_->details_, this);
}

// ---- fields ----------------------------------------------------------------

const dbe::FieldDesc* Cursor::Desc(std::uint16_t n) const noexcept {
  // Field numbers start at 1: n = 1 is fields[0]. Zero or a number past the count gives null,
  // which callers use as their check.
  if (!table_ || n == 0 || n > table_->fields.size()) return nullptr;
  return &table_->fields[n - 1u];
}

std::uint16_t Cursor::FieldCount() const noexcept {
  return table_ ? static_cast<std::uint16_t>(table_->fields.size()) : 0;
}

std::uint16_t Cursor::FieldNumber(std::string_view name) const noexcept {
  // Zero is never a valid field number. The ByName methods therefore fail through Desc for an
  // unopened cursor or an unknown name.
  if (openStatus_ != dbe::kOk || !table_) return 0;
  const auto& index = table_->nameIndex;
  std::size_t lo = 0, hi = index.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    // nameIndex holds field numbers, not positions, hence the - 1.
    const int c = CompareNoCase(table_->fields[index[mid] - 1u].name, name);
    if (c == 0) return index[mid];
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  return 0;
}

std::optional<FilterFieldInfo> Cursor::Find(std::string_view name) const {
  const std::uint16_t n = FieldNumber(name);
  if (n == 0) return std::nullopt;
  return FilterFieldInfo{n, static_cast<std::uint16_t>(table_->fields[n - 1u].type)};
}

const dbe::Value& Cursor::GetField(std::uint16_t n) noexcept {
  // The size check also covers a cursor whose Construct never sized fieldValues_. Only this case
  // sets last_.
  if (!Desc(n) || n > fieldValues_.size()) {
    last_ = kFieldNotReadable;
    return EmptyValue();
  }
  dbe::Value& v = fieldValues_[n - 1u];
  bool blank = true;
  // A blank field or a failed read answers the shared empty value. The returned buffer stays valid
  // until this field is read again.
  if (dbe::GetField(handle_, record_, n, &v, &blank) != dbe::kOk || blank) return EmptyValue();
  return v;
}

const dbe::Value& Cursor::GetFieldByName(std::string_view name) noexcept { return GetField(FieldNumber(name)); }

bool Cursor::IsBlank(std::uint16_t n) noexcept {
  if (!Desc(n)) return true;
  // A local value keeps fieldValues_ untouched. A failed read counts as blank.
  dbe::Value v;
  bool blank = true;
  return dbe::GetField(handle_, record_, n, &v, &blank) != dbe::kOk || blank;
}

bool Cursor::IsBlankByName(std::string_view name) noexcept { return IsBlank(FieldNumber(name)); }

std::uint16_t Cursor::FieldType(std::uint16_t n) const noexcept {
  const dbe::FieldDesc* d = Desc(n);
  return d ? static_cast<std::uint16_t>(d->type) : 0;
}

std::uint16_t Cursor::FieldSize(std::uint16_t n) const noexcept {
  const dbe::FieldDesc* d = Desc(n);
  return d ? d->length : 0;
}

std::uint16_t Cursor::FieldTypeByName(std::string_view name) const noexcept { return FieldType(FieldNumber(name)); }

std::uint16_t Cursor::FieldSizeByName(std::string_view name) const noexcept { return FieldSize(FieldNumber(name)); }

std::string Cursor::GetFieldText(std::uint16_t n) noexcept {
  const dbe::FieldDesc* d = Desc(n);
  if (!d) return {};
  return convert::ValueToText(*d, GetField(n));
}

std::string Cursor::GetFieldTextByName(std::string_view name) noexcept { return GetFieldText(FieldNumber(name)); }

// Without text, a default Value is put. With convert false, the text goes in as a text value
// whatever the field type.
dbe::Status Cursor::PutField(std::uint16_t n, std::optional<std::string_view> text, bool post, bool unlock,
                             bool convert) noexcept {
  const dbe::FieldDesc* d = Desc(n);
  if (!d || !handle_) return Done(kNoFieldToPut);
  dbe::Value v;
  dbe::Status s = dbe::kOk;
  if (text) {
    if (convert) s = convert::TextToValue(*d, *text, &v);
    else v = dbe::Value::Text(*text);
  }
  if (s == dbe::kOk) s = dbe::PutField(handle_, record_, n, v);
  // post writes the record through ModifyRecord with its lock freed.
  if (s == dbe::kOk && post) s = ModifyRecord(false, true);
  last_ = s;
  // The unlock runs even after a failure. It may also save changes (see UnlockRecord).
  if (unlock) UnlockRecord();
  return Done(s);
}

dbe::Status Cursor::PutFieldByName(std::string_view name, std::optional<std::string_view> text, bool post,
                                   bool unlock, bool convert) noexcept {
  return PutField(FieldNumber(name), text, post, unlock, convert);
}

// ---- records ----------------------------------------------------------------

dbe::Status Cursor::InitRecord() noexcept { return Done(dbe::InitRecord(handle_, &record_)); }

dbe::Status Cursor::InsertRecord(bool release) noexcept {
  dbe::Status s = dbe::InsertRecord(handle_, record_, dbe::LockReq::None);
  // changed_ is set only on a successful insert. release frees the engine's record lock whatever
  // the result.
  if (s == dbe::kOk) changed_ = true;
  if (release) dbe::ReleaseRecordLock(handle_);
  return Done(s);
}

dbe::Status Cursor::ModifyRecord(bool unlock, bool freeLock) noexcept {
  // changed_ is set before the attempt, so even a failed modify makes the next UnlockRecord save
  // when saveChanges_ is set.
  changed_ = true;
  dbe::Status s = dbe::ModifyRecord(handle_, record_, freeLock);
  last_ = s;
  if (unlock) UnlockRecord();
  return Done(s);
}

dbe::Status Cursor::DeleteRecord() noexcept {
  changed_ = true;
  return Done(dbe::DeleteRecord(handle_));
}

dbe::Status Cursor::LockRecord() noexcept {
  // A lock already held, or a temporary table, answers kOk without asking the engine.
  if (locked_ || (table_ && table_->props.temporary)) return Done(dbe::kOk);
  dbe::Status s = dbe::GetRecord(handle_, dbe::LockReq::Write, &record_);
  // Under SessionNoWait, tries is 1 and the loop never runs, so kRecordLocked is answered at once.
  // Otherwise there are up to kLockTries reads with kLockPause between them.
  const int tries = SessionNoWait::Active() ? 1 : kLockTries;
  for (int tried = 1; s == dbe::kRecordLocked && tried < tries; ++tried) {
    DatabaseSleep(kLockPause);
    s = dbe::GetRecord(handle_, dbe::LockReq::Write, &record_);
  }
  if (s == dbe::kOk) locked_ = true;
  return Done(s);
}

dbe::Status Cursor::UnlockRecord() noexcept {
  dbe::Status s = dbe::kOk;
  if (locked_) {
    // Pending changes are saved before the lock goes. A save error takes priority over the release
    // error. Both flags are cleared even on failure.
    if (saveChanges_ && changed_) s = SaveChanges();
    dbe::Status r = dbe::ReleaseRecordLock(handle_);
    if (s == dbe::kOk) s = r;
    locked_ = false;
    changed_ = false;
  }
  return Done(s);
}

dbe::Status Cursor::SaveChanges() noexcept {
  if (table_ && table_->props.temporary) return Done(dbe::kOk);
  return Done(dbe::SaveChanges(handle_));
}

dbe::Status Cursor::ForceReread() noexcept {
  // Temporary tables, and tables without the seqNums property, skip the reread.
  if (table_ && (table_->props.temporary || !table_->props.seqNums)) return Done(dbe::kOk);
  return Done(dbe::ForceReread(handle_));
}

dbe::Status Cursor::GetRecordCount(std::uint32_t* count) noexcept {
  *count = 0;
  return Done(dbe::GetRecordCount(handle_, count));
}

std::uint32_t Cursor::RecordCount() noexcept {
  std::uint32_t n = 0;
  // A failure reads as 0, the same as an empty table.
  return GetRecordCount(&n) == dbe::kOk ? n : 0;
}

}  // namespace lark::plugin
