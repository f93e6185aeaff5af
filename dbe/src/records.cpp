// Record buffers and writes: blank buffers, typed get and put, insert,
// modify and delete under record locks, saving and re-reading.
#include "blank_keys.h"
#include "errors.h"
#include "internal.h"
#include "record_data.h"
#include "rows.h"
#include "values.h"

namespace dbe {
namespace detail {
namespace {

using Kind = Position::Kind;

Status CheckRecord(Cursor* c, const Record& rec) {
  if (!SameLayout(rec, *c->table)) {
    return SetError(kInvalidValue, c->table->name, {}, "the record buffer is not in the table's layout");
  }
  return kOk;
}

Status CheckField(Cursor* c, std::uint16_t n) {
  if (n < 1 || n > c->table->fields.size()) return SetError(kNoSuchField, c->table->name, {}, "field number");
  return kOk;
}

// The folder plus table name marks which table a buffer was read from. BlobBytes refuses to fetch
// by rowid from a table other than that one.
std::string SourceKey(const Cursor* c) { return c->conn->folder + c->table->name; }

}  // namespace

// Loaded bytes are copied out. A fresh buffer or a zero stored size yields nothing; otherwise one
// query reads the column of the stored row by rowid, and no row there means the record is gone.
Status BlobBytes(Cursor* c, const RecordData& d, std::size_t i, std::vector<std::uint8_t>* out) {
  const BlobSlot& b = d.blobs[i];
  if (b.loaded) {
    *out = b.bytes;
    return kOk;
  }
  out->clear();
  if (!d.fromRow || b.storedSize == 0) return kOk;
  if (d.source != SourceKey(c)) {
    return SetError(kInvalidValue, c->table->name, c->table->fields[i].name, "BLOB of a record of another table");
  }
  const std::string sql =
      "SELECT " + c->table->quoted[i] + " FROM " + c->table->qualified + " WHERE " + c->table->rowid + " = ?";
  Stmt st;
  if (Status s = Prepare(*c->conn, sql, &st); s != kOk) return s;
  sqlite3_bind_int64(st.get(), 1, d.rowid);
  int rc = sqlite3_step(st.get());
  if (rc == SQLITE_DONE) return SetError(kNoCurrentRecord, c->table->name, c->table->fields[i].name);
  if (rc != SQLITE_ROW) return Fail(*c->conn, rc, c->table->name, sql);
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st.get(), 0));
  const int len = sqlite3_column_bytes(st.get(), 0);
  // A NULL or empty column leaves the output empty.
  if (p && len > 0) out->assign(p, p + len);
  return kOk;
}

Status LoadBlobOf(Cursor* c, RecordData& d, std::size_t i) {
  BlobSlot& b = d.blobs[i];
  if (b.loaded) return kOk;
  // Fetches into the slot itself and marks it loaded only on success, so later calls skip the
  // query.
  if (Status s = BlobBytes(c, d, i, &b.bytes); s != kOk) return s;
  b.loaded = true;
  return kOk;
}

namespace {

Bound BlobBound(const BlobSlot& b) {
  // Empty bytes are written as NULL, so an empty BLOB and a blank one are stored alike.
  if (b.bytes.empty()) return Bound::Null();
  return Bound::Blob(std::string_view(reinterpret_cast<const char*>(b.bytes.data()), b.bytes.size()));
}

// Takes the record's lock for one write when the cursor does not hold it;
// *taken tells whether to give it back.
Status LockForWrite(Cursor* c, std::int64_t rowid, bool* taken) {
  *taken = false;
  // Without a share there is no locking. A lock the cursor already holds is left unmarked, so the
  // caller does not give back a lock it held before.
  if (!c->share || c->locks.count(rowid)) return kOk;
  if (Status s = LockRecord(c->share, rowid, c); s != kOk) return SetError(s, c->table->name);
  c->locks.insert(rowid);
  *taken = true;
  return kOk;
}

// The buffer now mirrors the stored row. Dirty BLOB slots become clean with their new sizes as
// stored sizes, and the cursor is on the written row with these values as current.
void AfterWrite(Cursor* c, RecordData& d, std::int64_t rowid) {
  d.fromRow = true;
  d.rowid = rowid;
  d.source = SourceKey(c);
  for (BlobSlot& b : d.blobs) {
    if (b.dirty) {
      b.dirty = false;
      b.storedSize = static_cast<std::int64_t>(b.bytes.size());
    }
  }
  c->pos.kind = Kind::On;
  c->pos.rowid = rowid;
  c->pos.key = KeyOfValues(c, d.values);
  c->current = d.values;
  c->haveCurrent = true;
  c->conn->dirty = true;
}

Status StepWrite(Cursor* c, const std::string& sql, const std::vector<Bound>& binds) {
  Stmt st;
  if (Status s = Prepare(*c->conn, sql, &st); s != kOk) return s;
  BindAll(st.get(), binds);
  int rc = sqlite3_step(st.get());
  // Any step result other than SQLITE_DONE counts as failure.
  if (rc != SQLITE_DONE) return Fail(*c->conn, rc, c->table->name, sql);
  return kOk;
}

// Only a cursor on a record passes; a crack means the record was deleted or the cursor was only
// positioned.
Status CurrentRowStatus(const Cursor* c) {
  switch (c->pos.kind) {
    case Kind::On:
      return kOk;
    case Kind::Bof:
      return SetError(kBof, c->table->name);
    case Kind::Eof:
      return SetError(kEof, c->table->name);
    case Kind::Crack:
      break;
  }
  return SetError(kNoCurrentRecord, c->table->name);
}

}  // namespace
}  // namespace detail

using namespace detail;

Status InitRecord(Cursor* cursor, Record* record) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    if (!record) return SetError(kInvalidHandle);
    Blank(*record, cursor->table);
    return kOk;
  });
}

Status GetField(Cursor* cursor, const Record& record, std::uint16_t n, Value* out, bool* blank) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    if (Status s = CheckField(cursor, n); s != kOk) return s;
    if (Status s = CheckRecord(cursor, record); s != kOk) return s;
    if (cursor->table->fields[n - 1].type == FieldType::Blob) {
      std::vector<std::uint8_t> bytes;
      // The bytes may come from the stored row, but the record is const, so nothing is cached in
      // it.
      if (Status s = BlobBytes(cursor, *PeekData(record), n - 1u, &bytes); s != kOk) return s;
      if (blank) *blank = bytes.empty();
      if (out) *out = bytes.empty() ? Value() : Value::Bytes(std::move(bytes));
      return kOk;
    }
    if (out) *out = record.Field(n);
    if (blank) *blank = record.IsBlank(n);
    return kOk;
  });
}

Status PutField(Cursor* cursor, Record& record, std::uint16_t n, const Value& value) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    if (Status s = CheckField(cursor, n); s != kOk) return s;
    // A buffer without data is blanked in the table's layout first, so PutField works on a fresh
    // Record.
    if (!record.valid()) Blank(record, cursor->table);
    if (Status s = CheckRecord(cursor, record); s != kOk) return s;
    RecordData& d = DataOf(record);
    const FieldDesc& f = cursor->table->fields[n - 1];
    if (f.type == FieldType::Blob) {
      BlobSlot& b = d.blobs[n - 1];
      // A BLOB field takes the bytes of text as they are, while a blank value empties it. The slot
      // counts as loaded and dirty so that writes store it.
      if (value.kind() == Value::Kind::Text) {
        b.bytes.assign(value.text().begin(), value.text().end());
      } else if (value.kind() == Value::Kind::Bytes) {
        b.bytes = value.bytes();
      } else if (value.blank()) {
        b.bytes.clear();
      } else {
        return SetError(kInvalidValue, cursor->table->name, f.name, "a BLOB field takes text or bytes");
      }
      b.loaded = true;
      b.dirty = true;
      return kOk;
    }
    Value v;
    if (Status s = Normalize(f, value, false, &v); s != kOk) return SetError(s, cursor->table->name, f.name);
    d.values[n - 1] = std::move(v);
    return kOk;
  });
}

Status InsertRecord(Cursor* cursor, Record& record, LockReq lock) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    if (cursor->readOnly) return SetError(kReadOnly, cursor->table->name);
    if (Status s = CheckRecord(cursor, record); s != kOk) return s;
    RecordData& d = DataOf(record);
    const TableInfo& t = *cursor->table;
    std::string cols, params;
    std::vector<Bound> binds;
    // Every field goes into the insert. BLOBs are loaded first, so a buffer read from another
    // record carries its content along, and they are marked dirty so AfterWrite records the sizes.
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
      if (t.fields[i].type == FieldType::Blob) {
        if (Status s = LoadBlobOf(cursor, d, i); s != kOk) return s;
        binds.push_back(BlobBound(d.blobs[i]));
        d.blobs[i].dirty = true;
      } else {
        binds.push_back(ToBound(t.fields[i], d.values[i]));
      }
      cols += (i ? ", " : "") + t.quoted[i];
      params += i ? ", ?" : "?";
    }
    const std::string sql = "INSERT INTO " + t.qualified + " (" + cols + ") VALUES (" + params + ")";
    if (Status s = WriteWithBlankKeys(cursor, d.values, std::nullopt, [&] { return StepWrite(cursor, sql, binds); });
        s != kOk) {
      return s;
    }
    // The connection's last inserted rowid identifies the new row, read right after the write.
    const std::int64_t rowid = sqlite3_last_insert_rowid(cursor->conn->db);
    AfterWrite(cursor, d, rowid);
    // The new row is locked only when a write lock is asked for and the table has a share.
    if (lock == LockReq::Write && cursor->share) {
      if (Status s = LockRecord(cursor->share, rowid, cursor); s != kOk) return s;
      cursor->locks.insert(rowid);
    }
    return kOk;
  });
}

Status ModifyRecord(Cursor* cursor, Record& record, bool freeLock) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    if (cursor->readOnly) return SetError(kReadOnly, cursor->table->name);
    if (Status s = CheckRecord(cursor, record); s != kOk) return s;
    if (Status s = CurrentRowStatus(cursor); s != kOk) return s;
    RecordData& d = DataOf(record);
    const TableInfo& t = *cursor->table;
    std::string set;
    std::vector<Bound> binds;
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
      if (t.fields[i].type == FieldType::Blob) {
        // Non-BLOB fields are always written; BLOBs only when changed since the read.
        if (!d.blobs[i].dirty) continue;  // unchanged BLOBs stay as stored
        binds.push_back(BlobBound(d.blobs[i]));
      } else {
        binds.push_back(ToBound(t.fields[i], d.values[i]));
      }
      set += (set.empty() ? "" : ", ") + t.quoted[i] + " = ?";
    }
    // When every field is an unchanged BLOB, a no-op assignment still gives a valid UPDATE. It
    // matches the row, so a vanished record is still detected.
    if (set.empty()) set = t.rowid + " = " + t.rowid;  // only unchanged BLOBs
    const std::int64_t rowid = cursor->pos.rowid;
    binds.push_back(Bound::Int(rowid));
    const std::string sql = "UPDATE " + t.qualified + " SET " + set + " WHERE " + t.rowid + " = ?";
    bool taken = false;
    if (Status s = LockForWrite(cursor, rowid, &taken); s != kOk) return s;
    Status s = WriteWithBlankKeys(cursor, d.values, rowid, [&] {
      Status w = StepWrite(cursor, sql, binds);
      // No changed row means the record was deleted since the cursor landed on it.
      if (w == kOk && sqlite3_changes(cursor->conn->db) == 0) {
        w = SetError(kNoCurrentRecord, t.name, {}, "the record is gone");
      }
      return w;
    });
    // A lock taken just for this write is always given back. A lock held before is released only
    // on success with freeLock, so a failed modify keeps it.
    if (taken || (freeLock && s == kOk)) ReleaseLock(cursor, rowid);
    if (s != kOk) return s;
    AfterWrite(cursor, d, rowid);
    return kOk;
  });
}

Status DeleteRecord(Cursor* cursor) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    if (cursor->readOnly) return SetError(kReadOnly, cursor->table->name);
    if (Status s = CurrentRowStatus(cursor); s != kOk) return s;
    const std::int64_t rowid = cursor->pos.rowid;
    bool taken = false;
    if (Status s = LockForWrite(cursor, rowid, &taken); s != kOk) return s;
    const std::string sql = "DELETE FROM " + cursor->table->qualified + " WHERE " + cursor->table->rowid + " = ?";
    Status s = StepWrite(cursor, sql, {Bound::Int(rowid)});
    if (s == kOk && sqlite3_changes(cursor->conn->db) == 0) {
      s = SetError(kNoCurrentRecord, cursor->table->name, {}, "the record is gone");
    }
    // On success the lock goes, as the record no longer exists. On failure only a lock taken for
    // this delete is given back.
    if (s == kOk || taken) ReleaseLock(cursor, rowid);
    if (s != kOk) return s;
    cursor->conn->dirty = true;
    // The crack keeps the deleted row's tuple, so next and prior continue from where it stood.
    cursor->pos.kind = Position::Kind::Crack;
    ForgetCurrent(cursor);
    return kOk;
  });
}

Status ReleaseRecordLock(Cursor* cursor) noexcept {
  if (Status s = Check(cursor); s != kOk) return s;
  // Gives back every record lock the cursor holds, not only that of its current record.
  ReleaseLocks(cursor);
  return kOk;
}

Status SaveChanges(Cursor* cursor) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    return SyncLog(*cursor->conn);
  });
}

Status ForceReread(Cursor* cursor) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    // Only a cursor on a record rereads. A vanished record turns it into a crack without an error,
    // unlike GetRecord.
    if (cursor->pos.kind != Position::Kind::On) return kOk;
    Row row;
    Status s = ReadRow(cursor, cursor->pos.rowid, true, &row);
    if (s == kRecordNotFound) {
      cursor->pos.kind = Position::Kind::Crack;
      ForgetCurrent(cursor);
      return kOk;
    }
    if (s != kOk) return s;
    Land(cursor, row);
    return kOk;
  });
}

}  // namespace dbe
