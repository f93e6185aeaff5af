// Moving cursors: beginning and end, next, prior and relative moves, the
// current record, key searches, ranges, bookmarks, counts and sequence
// numbers.
#include "errors.h"
#include "internal.h"
#include "record_data.h"
#include "rows.h"
#include "support/text.h"
#include "values.h"

namespace dbe {
namespace detail {
namespace {

using Kind = Position::Kind;

// The key values followed by the rowid, so rows with equal keys are still told apart by record
// identity. A key ("b", 5) on rowid 7 gives ("b", 5, 7), one element more than pos.key.
std::vector<Bound> PositionTuple(const Cursor* c) {
  std::vector<Bound> t = c->pos.key;
  t.push_back(Bound::Int(c->pos.rowid));
  return t;
}

// Any blank value makes this false; an empty key counts as all set.
bool AllSet(const std::vector<Bound>& key) {
  for (const Bound& b : key) {
    if (b.null()) return false;
  }
  return true;
}

// The rows that lie beyond the cursor's position in a direction, as bands.
std::vector<Predicate> BeyondPosition(const Cursor* c, Dir dir) {
  switch (c->pos.kind) {
    case Kind::Bof:
    case Kind::Eof:
      return {Predicate{}};  // everything
    case Kind::On:
      // The band that differs only in the rowid is skipped only for a unique key with no blank
      // value. Blank values need not be unique, so rows sharing one may still follow.
      return Bands(c->elems, PositionTuple(c), dir, false, c->uniqueKey && AllSet(c->pos.key));
    case Kind::Crack:
      // A crack lies just before its tuple.
      return Bands(c->elems, PositionTuple(c), dir, dir == Dir::Forward);
  }
  // Reached only for a kind outside the four handled cases, and it yields no bands.
  return {};
}

// The lock is taken and entered in c->locks before the read, so the row read reflects the stored
// record once locked. If the record has vanished, the lock is given back and the cursor becomes a
// crack at the same key and rowid.
Status LockAndReread(Cursor* c, Record* rec) {
  const std::int64_t rowid = c->pos.rowid;
  if (c->share) {
    if (Status s = LockRecord(c->share, rowid, c); s != kOk) return s;
    c->locks.insert(rowid);
  }
  Row row;
  Status s = ReadRow(c, rowid, true, &row);
  if (s != kOk) {
    ReleaseLock(c, rowid);
    if (s == kRecordNotFound) {
      c->pos.kind = Kind::Crack;
      ForgetCurrent(c);
      return SetError(kNoCurrentRecord, c->table->name);
    }
    return s;
  }
  Land(c, row);
  FillRecord(c, row, rec);
  return kOk;
}

// Puts the cursor on a row just read and fills the record from it (read
// again under the record's lock when a write lock is asked for).
Status Arrive(Cursor* c, const Row& row, LockReq lock, Record* rec) {
  // Land comes first because LockAndReread takes the rowid from the cursor's position. Temporary
  // tables are never locked.
  Land(c, row);
  if (lock == LockReq::Write && !c->table->temp) return LockAndReread(c, rec);
  FillRecord(c, row, rec);
  return kOk;
}

// Moves `skip` + 1 visible records in a direction and reads the record.
Status Move(Cursor* c, Dir dir, std::int64_t skip, LockReq lock, Record* rec) {
  // Moving forward from the end, or backward from the beginning, fails before any query. The
  // opposite move from either end starts from all rows.
  if (dir == Dir::Forward && c->pos.kind == Kind::Eof) return SetError(kEof, c->table->name);
  if (dir == Dir::Backward && c->pos.kind == Kind::Bof) return SetError(kBof, c->table->name);
  Row row;
  // skip counts the visible rows passed over. GetRelative with 3 passes skip 2 and reads the third
  // row beyond the position.
  Status s = SeekBands(c, BeyondPosition(c, dir), dir, skip, &row);
  if (s == kRecordNotFound) {
    // With nothing left in that direction, the tuple is cleared and the cursor rests at the end or
    // the beginning. The next move the other way then starts from every row.
    c->pos = Position{};
    c->pos.kind = dir == Dir::Forward ? Kind::Eof : Kind::Bof;
    ForgetCurrent(c);
    return SetError(dir == Dir::Forward ? kEof : kBof, c->table->name);
  }
  if (s != kOk) return s;
  return Arrive(c, row, lock, rec);
}

// Maps every kind other than Bof and Eof, such as a crack, to kNoCurrentRecord.
Status NotOnRecord(const Cursor* c) {
  switch (c->pos.kind) {
    case Kind::Bof:
      return SetError(kBof, c->table->name);
    case Kind::Eof:
      return SetError(kEof, c->table->name);
    default:
      return SetError(kNoCurrentRecord, c->table->name);
  }
}

// The first `fields` key values of a caller's key, checked and bound.
Status BindKey(const Cursor* c, std::uint16_t fields, const Key& key, std::vector<Bound>* out) {
  if (c->index < 0) return SetError(kNotSupported, c->table->name, {}, "the cursor has no index");
  const auto& cols = c->table->indexes[static_cast<std::size_t>(c->index)].cols;
  // fields == 0 asks for the whole index key. With a 3-column index, fields 2 binds the first two
  // values, and the key must hold at least two.
  const std::size_t n = fields == 0 ? cols.size() : fields;
  if (n > cols.size() || key.size() < n) {
    return SetError(kInvalidValue, c->table->name, {}, "more key fields than the key or index has");
  }
  out->clear();
  for (std::size_t i = 0; i < n; ++i) {
    const FieldDesc& f = c->table->fields[cols[i].field];
    Value v;
    // Each value is normalized to its column's field type before it becomes a Bound, so a caller's
    // key compares like stored values.
    if (Status s = Normalize(f, key[i], true, &v); s != kOk) return SetError(s, c->table->name, f.name);
    out->push_back(ToBound(f, v));
  }
  return kOk;
}

// Converts between Bound and Value for bookmarks. A blob travels as the bytes of a string, and any
// other kind maps to blank or Null.
Value ValueOfBound(const Bound& b) {
  switch (b.type) {
    case Bound::Type::Int:
      return Value::Integer(b.i);
    case Bound::Type::Real:
      return Value::Float(b.d);
    case Bound::Type::Text:
      return Value::Text(b.s);
    case Bound::Type::Blob:
      return Value::Bytes(std::vector<std::uint8_t>(b.s.begin(), b.s.end()));
    case Bound::Type::Null:
      break;
  }
  return Value();
}

Bound BoundOfValue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Integer:
      return Bound::Int(v.integer());
    case Value::Kind::Float:
      return Bound::Real(v.number());
    case Value::Kind::Text:
      return Bound::Text(v.text());
    case Value::Kind::Bytes: {
      const auto& b = v.bytes();
      return Bound::Blob(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    }
    default:
      return Bound::Null();
  }
}

// A cursor without an index has an empty name; SetToBookmark compares these names without regard
// to case.
std::string IndexName(const Cursor* c) {
  return c->index >= 0 ? c->table->indexes[static_cast<std::size_t>(c->index)].desc.name : "";
}

}  // namespace
}  // namespace detail

using namespace detail;

// Clears the position to a default Position; unlike SetToEnd, it sets no kind explicitly.
Status SetToBegin(Cursor* cursor) noexcept {
  if (Status s = Check(cursor); s != kOk) return s;
  cursor->pos = Position{};
  ForgetCurrent(cursor);
  return kOk;
}

Status SetToEnd(Cursor* cursor) noexcept {
  if (Status s = Check(cursor); s != kOk) return s;
  cursor->pos = Position{};
  cursor->pos.kind = Position::Kind::Eof;
  ForgetCurrent(cursor);
  return kOk;
}

Status GetNext(Cursor* cursor, LockReq lock, Record* record) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    return Move(cursor, Dir::Forward, 0, lock, record);
  });
}

Status GetPrior(Cursor* cursor, LockReq lock, Record* record) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    return Move(cursor, Dir::Backward, 0, lock, record);
  });
}

Status GetRelative(Cursor* cursor, std::int32_t n, LockReq lock, Record* record) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    // A zero step rereads the current record, with the same errors as GetRecord.
    if (n == 0) return GetRecord(cursor, lock, record);
    // The count is widened before negation, so n = -3 gives 3 steps backward, and the lowest int32
    // value cannot overflow. The skip is one less than the steps.
    const std::int64_t steps = n > 0 ? std::int64_t{n} : -std::int64_t{n};
    return Move(cursor, n > 0 ? Dir::Forward : Dir::Backward, steps - 1, lock, record);
  });
}

Status GetRecord(Cursor* cursor, LockReq lock, Record* record) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    if (cursor->pos.kind != Position::Kind::On) return NotOnRecord(cursor);
    // A write lock takes the path that locks before reading, except on a temporary table.
    if (lock == LockReq::Write && !cursor->table->temp) return LockAndReread(cursor, record);
    Row row;
    Status s = ReadRow(cursor, cursor->pos.rowid, true, &row);
    // The record was deleted since the cursor landed. The cursor becomes a crack at the same
    // tuple, so next and prior continue from where it stood.
    if (s == kRecordNotFound) {
      cursor->pos.kind = Position::Kind::Crack;
      ForgetCurrent(cursor);
      return SetError(kNoCurrentRecord, cursor->table->name);
    }
    if (s != kOk) return s;
    Land(cursor, row);
    FillRecord(cursor, row, record);
    return kOk;
  });
}

namespace detail {
namespace {

// The first visible row that a key search finds, read into *row: the cursor
// then lies on the crack just before it, or at the end when there is none.
Status SeekKey(Cursor* cursor, Search search, std::uint16_t fields, const Key& key, Row* row) {
  if (Status s = Check(cursor); s != kOk) return s;
  std::vector<Bound> vals;
  if (Status s = BindKey(cursor, fields, key, &vals); s != kOk) return s;
  std::vector<Predicate> bands;
  // Eq searches one band of rows equal on the bound fields. Ge includes those equal rows among the
  // forward bands, while Gt starts strictly after them.
  if (search == Search::Eq) {
    bands.push_back(Equal(cursor->elems, vals));
  } else {
    bands = Bands(cursor->elems, vals, Dir::Forward, search == Search::Ge);
  }
  Status s = SeekBands(cursor, bands, Dir::Forward, 0, row);
  // The current record is forgotten whatever the outcome, since the cursor leaves its old position
  // either way.
  ForgetCurrent(cursor);
  if (s == kRecordNotFound) {
    cursor->pos = Position{};
    cursor->pos.kind = Position::Kind::Eof;
    return SetError(kRecordNotFound, cursor->table->name);
  }
  if (s != kOk) return s;
  // A crack just before the found row, with that row's rowid and key, makes the next GetNext read
  // exactly this row.
  cursor->pos.kind = Position::Kind::Crack;
  cursor->pos.rowid = row->rowid;
  cursor->pos.key = KeyOfValues(cursor, row->values);
  return kOk;
}

}  // namespace
}  // namespace detail

Status SetToKey(Cursor* cursor, Search search, std::uint16_t fields, const Key& key) noexcept {
  return Guarded([&]() -> Status {
    Row row;
    return SeekKey(cursor, search, fields, key, &row);
  });
}

// The search's row is the one the next move would read: the cursor lands
// on it at once, with one query instead of two.
Status GetRecordForKey(Cursor* cursor, std::uint16_t fields, const Key& key, LockReq lock,
                       Record* record) noexcept {
  return Guarded([&]() -> Status {
    Row row;
    // On no match, SeekKey has already left the cursor at the end and reported kRecordNotFound;
    // nothing is read.
    if (Status s = SeekKey(cursor, Search::Eq, fields, key, &row); s != kOk) return s;
    return Arrive(cursor, row, lock, record);
  });
}

Status ExtractKey(Cursor* cursor, const Record& record, Key* out) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    if (!out) return SetError(kInvalidHandle);
    if (!SameLayout(record, *cursor->table)) return SetError(kInvalidValue, cursor->table->name, {}, "foreign record");
    out->clear();
    if (cursor->index < 0) return kOk;
    // Index columns hold 0-based field numbers, while Field takes 1-based numbers, hence the +1. A
    // cursor without an index leaves the key empty.
    for (const KeyCol& k : cursor->table->indexes[static_cast<std::size_t>(cursor->index)].cols) {
      out->push_back(record.Field(static_cast<std::uint16_t>(k.field + 1)));
    }
    return kOk;
  });
}

Status SetRange(Cursor* cursor, const RangeEnd* low, const RangeEnd* high) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    std::optional<RangeSpec> lo, hi;
    // Both ends are bound before either is stored, so a bad end leaves the old range in force. A
    // null end leaves that side open.
    for (auto [end, spec] : {std::pair{low, &lo}, std::pair{high, &hi}}) {
      if (!end) continue;
      RangeSpec r;
      if (Status s = BindKey(cursor, end->fields, end->key, &r.key); s != kOk) return s;
      r.inclusive = end->inclusive;
      *spec = std::move(r);
    }
    cursor->low = std::move(lo);
    cursor->high = std::move(hi);
    // The fixed condition is rebuilt from the new ends, and the position resets, because the old
    // position may lie outside the range.
    RebuildFixedWhere(cursor);
    cursor->pos = Position{};
    ForgetCurrent(cursor);
    return kOk;
  });
}

Status ResetRange(Cursor* cursor) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    cursor->low.reset();
    cursor->high.reset();
    RebuildFixedWhere(cursor);
    cursor->pos = Position{};
    ForgetCurrent(cursor);
    return kOk;
  });
}

Status GetBookmark(Cursor* cursor, Bookmark* out) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    if (!out) return SetError(kInvalidHandle);
    out->index = IndexName(cursor);
    out->key.clear();
    for (const Bound& b : cursor->pos.key) out->key.push_back(ValueOfBound(b));
    out->rowid = cursor->pos.rowid;
    // The state is the position kind stored as a byte, and SetToBookmark reads it back.
    out->state = static_cast<std::uint8_t>(cursor->pos.kind);
    return kOk;
  });
}

Status SetToBookmark(Cursor* cursor, const Bookmark& bookmark) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    // Any state above Crack's value is refused before it is cast back to a kind.
    if (bookmark.state > static_cast<std::uint8_t>(Position::Kind::Crack)) {
      return SetError(kInvalidValue, cursor->table->name, {}, "invalid bookmark");
    }
    const auto kind = static_cast<Position::Kind>(bookmark.state);
    ForgetCurrent(cursor);
    if (kind == Position::Kind::Bof || kind == Position::Kind::Eof) {
      cursor->pos = Position{};
      cursor->pos.kind = kind;
      return kOk;
    }
    Row row;
    Status s = ReadRow(cursor, bookmark.rowid, true, &row);
    if (s != kOk && s != kRecordNotFound) return s;
    // A bookmark taken on a record that still exists lands on it at once, whatever index it was
    // taken in.
    if (s == kOk && kind == Position::Kind::On) {
      Land(cursor, row);
      return kOk;
    }
    // A tuple saved in another index's order means nothing in this one. Only the rowid is used,
    // and the cursor becomes a crack just before the row, keyed by its present values.
    if (!lark::EqualNoCase(bookmark.index, IndexName(cursor))) {
      // Saved in another index order: only the record itself leads back.
      if (s != kOk) {
        cursor->pos = Position{};
        return SetError(kNoCurrentRecord, cursor->table->name, {}, "the bookmarked record is gone");
      }
      cursor->pos.kind = Position::Kind::Crack;
      cursor->pos.rowid = row.rowid;
      cursor->pos.key = KeyOfValues(cursor, row.values);
      return kOk;
    }
    // The cursor's elements include the rowid, so a bookmark of the same index carries exactly one
    // value fewer.
    if (bookmark.key.size() + 1 != cursor->elems.size()) {
      return SetError(kInvalidValue, cursor->table->name, {}, "invalid bookmark");
    }
    // The cursor is a crack at the saved tuple even when the record is gone. This also holds for a
    // record that was current when the bookmark was taken, so moves resume from where it was.
    cursor->pos.kind = Position::Kind::Crack;
    cursor->pos.rowid = bookmark.rowid;
    cursor->pos.key.clear();
    for (const Value& v : bookmark.key) cursor->pos.key.push_back(BoundOfValue(v));
    return kOk;
  });
}

Status GetRecordCount(Cursor* cursor, std::uint32_t* out) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    if (!out) return SetError(kInvalidHandle);
    std::int64_t n = 0;
    // Counts every row visible to the cursor, under its range and any master link, in one query.
    if (Status s = CountWhere(cursor, Visible(cursor), &n); s != kOk) return s;
    *out = static_cast<std::uint32_t>(n);
    return kOk;
  });
}

Status GetSeqNo(Cursor* cursor, std::uint32_t* out) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    if (!out) return SetError(kInvalidHandle);
    if (cursor->pos.kind != Position::Kind::On) return NotOnRecord(cursor);
    Row row;
    // Reads the row first to confirm the current record still exists before counting.
    if (Status s = ReadRow(cursor, cursor->pos.rowid, true, &row); s != kOk) {
      return s == kRecordNotFound ? SetError(kNoCurrentRecord, cursor->table->name) : s;
    }
    const Predicate visible = Visible(cursor);
    std::int64_t total = 0;
    // The backward bands with equality included are disjoint and cover every row up to and
    // including the current one, so their counts add up. The first row yields 1, and on the third
    // of rows r1, r2, r3 the count is 3.
    for (const Predicate& band : Bands(cursor->elems, PositionTuple(cursor), Dir::Backward, true)) {
      Predicate where = visible;
      where.And(band);
      std::int64_t n = 0;
      if (Status s = CountWhere(cursor, where, &n); s != kOk) return s;
      total += n;
    }
    *out = static_cast<std::uint32_t>(total);
    return kOk;
  });
}

}  // namespace dbe
