// Cursors: opening, cloning and closing, their descriptions, and the index
// they move by.
#include <algorithm>

#include "errors.h"
#include "internal.h"
#include "support/text.h"
#include "values.h"

namespace dbe {
namespace detail {
namespace {

// Adds one end of a range: its bands and, when they need an OR (which
// keeps them from bounding the index search), also the bound on the first
// key element, so that a search over the range stops at that end instead
// of walking the table beyond it. blanksOut: the other end excludes rows
// with a blank first element.
void AndRangeEnd(std::span<const KeyElem> elems, const RangeSpec& end, Dir dir, bool blanksOut, Predicate* p) {
  // The bands are built for the search direction of this end. Forward is used for the low end and
  // Backward for the high end, so each end bounds from its own side.
  const Predicate bands = Union(Bands(elems, end.key, dir, end.inclusive));
  // blanksOut is passed through to LeadBound unchanged. It tells LeadBound whether the opposite
  // end already drops rows whose first key element is blank.
  if (bands.hasOr) p->And(LeadBound(elems, end.key, dir, blanksOut));
  p->And(bands);
}

}  // namespace

// Index -1 means no index, and the cursor then moves by rowid alone. The range ends are cleared
// but the filters stay, so the fixed where clause is rebuilt at the end.
void SetIndex(Cursor* c, int index) {
  c->index = index;
  c->elems.clear();
  c->uniqueKey = false;
  if (index >= 0) {
    const IndexInfo& ix = c->table->indexes[static_cast<std::size_t>(index)];
    for (const KeyCol& k : ix.cols) c->elems.push_back({k.expr, k.plain, k.plainOk, k.desc, k.nullable});
    c->uniqueKey = ix.desc.unique;
  }
  // Every key ends with the rowid, ascending and never null. Rows that tie on the index columns
  // therefore still have one order. GetCursorProps subtracts this element again when it reports
  // keyFieldCount.
  c->elems.push_back({c->table->rowid, c->table->rowid, true, false, false});
  // The range ends are keys laid out for the old index's elements, so they cannot carry over to
  // the new index.
  c->low.reset();
  c->high.reset();
  RebuildFixedWhere(c);
}

void RebuildFixedWhere(Cursor* c) {
  Predicate p;
  const std::span<const KeyElem> elems(c->elems);
  // Each end only works out whether it excludes blank lead elements. That answer is handed to the
  // other end's AndRangeEnd, so the low end receives highDropsBlanks and the high end receives
  // lowDropsBlanks.
  const bool lowDropsBlanks = c->low && LeadExcludesBlanks(elems, c->low->key, Dir::Forward);
  const bool highDropsBlanks = c->high && LeadExcludesBlanks(elems, c->high->key, Dir::Backward);
  if (c->low) AndRangeEnd(elems, *c->low, Dir::Forward, highDropsBlanks, &p);
  if (c->high) AndRangeEnd(elems, *c->high, Dir::Backward, lowDropsBlanks, &p);
  std::vector<const Filter*> active;
  for (const auto& f : c->filters) {
    if (f->active) active.push_back(f.get());
  }
  // A stable sort keeps filters of equal priority in the order they were added. Inactive filters
  // are left out, and the range predicates always come before every filter.
  std::stable_sort(active.begin(), active.end(),
                   [](const Filter* a, const Filter* b) { return a->priority < b->priority; });
  for (const Filter* f : active) p.And(f->where);
  c->fixedWhere = std::move(p);
}

// The result is the fixed where clause plus, for a detail cursor, a match on its link field
// against the master's current value.
Predicate Visible(const Cursor* c) {
  Predicate p = c->fixedWhere;
  if (c->link) {
    const Cursor* m = c->link->master;
    Predicate l;
    Value v;
    const FieldDesc& df = c->table->fields[c->link->detailField];
    if (m->pos.kind != Position::Kind::On || !m->haveCurrent ||
        Normalize(df, m->current[c->link->masterField], true, &v) != kOk) {
      // The SQL text "0" is false for every row. It is used both when the master has no current
      // record and when the master's value cannot be normalized to the detail field's type.
      l.sql.push_back('0');  // nothing while the master is off its records
    } else {
      // IS is used rather than = so that a null master value matches detail rows whose field is
      // null.
      l.sql = c->table->quoted[c->link->detailField] + " IS ?";
      l.binds.push_back(ToBound(df, v));
    }
    p.And(l);
  }
  return p;
}

// The result is one bound per index column, in index order, taken from values by field number. The
// rowid element is not included. With no index the key is empty, and values must hold an entry for
// every field the index uses.
std::vector<Bound> KeyOfValues(const Cursor* c, const std::vector<Value>& values) {
  std::vector<Bound> key;
  if (c->index < 0) return key;
  for (const KeyCol& k : c->table->indexes[static_cast<std::size_t>(c->index)].cols) {
    key.push_back(ToBound(c->table->fields[k.field], values[k.field]));
  }
  return key;
}

void ReleaseLock(Cursor* c, std::int64_t rowid) {
  // erase returns how many entries it removed. UnlockRecord therefore runs only for a lock this
  // cursor held, and releasing the same rowid twice does nothing.
  if (c->locks.erase(rowid) && c->share) UnlockRecord(c->share, rowid, c);
}

void ReleaseLocks(Cursor* c) {
  if (c->share) {
    // A cursor without a share, such as one on a temporary table, only has its lock set cleared.
    for (std::int64_t r : c->locks) UnlockRecord(c->share, r, c);
  }
  c->locks.clear();
}

void ForgetCurrent(Cursor* c) {
  c->haveCurrent = false;
  c->current.clear();
}

// The cursor is unhooked from its master's detail list. Its own details are detached, losing their
// link, position and current record, but they stay open.
void DestroyCursor(Cursor* c) {
  ReleaseLocks(c);
  if (c->link) {
    auto& d = c->link->master->details;
    d.erase(std::remove(d.begin(), d.end(), c), d.end());
  }
  for (Cursor* detail : c->details) {
    detail->link.reset();
    detail->pos = Position{};
    ForgetCurrent(detail);
  }
  if (c->table->temp) {
    // The result of the drop is not checked, and the cursor is torn down either way.
    Exec(*c->conn, "DROP TABLE IF EXISTS " + c->table->qualified);
  }
  // The close mode must match the mode the share was opened with. cursor->exclusive records
  // exactly that.
  CloseShare(c->share, c->db->session, c->exclusive ? OpenMode::Exclusive : OpenMode::Shared);
  auto& list = c->db->cursors;
  auto it = std::find_if(list.begin(), list.end(), [c](const std::unique_ptr<Cursor>& p) { return p.get() == c; });
  if (it != list.end()) {
    // Erasing the owning pointer destroys the cursor, so c must not be touched after this line.
    // The engine count drops only when the cursor was found in the list.
    list.erase(it);
    --TheEngine().cursors;
  }
}

namespace {

// The database owns the new cursor and the engine's count rises at once. The caller fills in the
// connection, table and index.
Cursor* AddCursor(Database* db) {
  db->cursors.push_back(std::make_unique<Cursor>());
  ++TheEngine().cursors;
  Cursor* c = db->cursors.back().get();
  c->db = db;
  return c;
}

// An empty name picks the primary index. Other names match case-insensitively, and the first match
// wins. -2 means not found, so it is kept apart from -1, which SetIndex takes as no index.
int FindIndex(const TableInfo& t, std::string_view name) {
  if (name.empty()) return t.primary;
  for (std::size_t i = 0; i < t.indexes.size(); ++i) {
    if (lark::EqualNoCase(t.indexes[i].desc.name, name)) return static_cast<int>(i);
  }
  return -2;
}

}  // namespace

// Opens a cursor on a stored table of a connection (shared by OpenTable and
// the SQL result cursors).
Status OpenCursorOn(Database* db, Connection* c, const std::string& stored, bool temp, bool readOnly,
                    bool exclusive, Cursor** out) {
  TableShare* share = nullptr;
  const OpenMode mode = exclusive ? OpenMode::Exclusive : OpenMode::Shared;
  // Temporary tables take no share, so share stays null for them.
  if (!temp) {
    if (Status s = OpenShare(c->folder, stored, db->session, mode, &share); s != kOk) return s;
  }
  std::shared_ptr<TableInfo> info;
  if (Status s = LoadTable(*c, stored, temp, &info); s != kOk) {
    // A failed load gives back the share opened just above, so nothing stays held.
    CloseShare(share, db->session, mode);
    return s;
  }
  // Inside a transaction, an exclusive open also takes a second exclusive share kept in holds
  // until the transaction ends. This keeps the table exclusive even after the cursor closes. If
  // that open fails, the cursor opens without the hold.
  if (exclusive && c->inTransaction) {
    TableShare* hold = nullptr;
    if (OpenShare(c->folder, stored, db->session, OpenMode::Exclusive, &hold) == kOk) c->holds.push_back(hold);
  }
  Cursor* cur = AddCursor(db);
  cur->conn = c;
  cur->table = std::move(info);
  cur->share = share;
  cur->readOnly = readOnly;
  // A cursor on a temporary table never counts as exclusive.
  cur->exclusive = exclusive && !temp;
  SetIndex(cur, cur->table->primary);
  *out = cur;
  return kOk;
}

}  // namespace detail

using namespace detail;

Status OpenTable(Database* db, std::string_view nameOrPath, bool readOnly, bool exclusive, Cursor** out) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(db); s != kOk) return s;
    if (!out) return SetError(kInvalidHandle);
    std::string folder, name, stored;
    if (Status s = ResolveTable(db, nameOrPath, &folder, &name); s != kOk) return s;
    Connection* c = nullptr;
    // Passing false means a folder without its storage file reports an error tagged with the
    // caller's name. No file is created.
    if (Status s = ConnectionFor(db, folder, false, &c); s != kOk) return SetError(s, nameOrPath);
    // FindTable maps the requested name to the name the table is stored under, and the cursor
    // opens on that stored name.
    if (Status s = FindTable(*c, name, false, &stored); s != kOk) return s;
    return OpenCursorOn(db, c, stored, false, readOnly, exclusive, out);
  });
}

Status CloneCursor(Cursor* cursor, bool readOnly, Cursor** out) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    if (!out) return SetError(kInvalidHandle);
    TableShare* share = nullptr;
    // A clone always takes a shared share, even when the original is exclusive. Its exclusive flag
    // stays false.
    if (!cursor->table->temp) {
      if (Status s = OpenShare(cursor->conn->folder, cursor->table->name, cursor->db->session, OpenMode::Shared,
                               &share);
          s != kOk) {
        return s;
      }
    }
    Cursor* c = AddCursor(cursor->db);
    c->conn = cursor->conn;
    c->table = cursor->table;
    c->share = share;
    // A clone of a read-only cursor is always read-only.
    c->readOnly = readOnly || cursor->readOnly;
    c->index = cursor->index;
    c->elems = cursor->elems;
    c->uniqueKey = cursor->uniqueKey;
    c->pos = cursor->pos;
    c->current = cursor->current;
    c->haveCurrent = cursor->haveCurrent;
    c->low = cursor->low;
    c->high = cursor->high;
    // The clone copies the position, current record and range. It does not copy filters, locks,
    // link or details, so its fixed where clause is built from the range alone.
    RebuildFixedWhere(c);
    *out = c;
    return kOk;
  });
}

Status CloseCursor(Cursor* cursor) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    DestroyCursor(cursor);
    return kOk;
  });
}

Status GetCursorProps(Cursor* cursor, CursorProps* out) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    if (!out) return SetError(kInvalidHandle);
    const TableInfo& t = *cursor->table;
    out->tableName = t.name;
    out->tableType = std::string(kStandardTableType);
    out->indexName = cursor->index >= 0 ? t.indexes[static_cast<std::size_t>(cursor->index)].desc.name : "";
    out->fieldCount = static_cast<std::uint16_t>(t.fields.size());
    // This excludes the trailing rowid element, so a cursor with no index reports 0.
    out->keyFieldCount = static_cast<std::uint16_t>(cursor->elems.size() - 1);
    out->seqNums = true;
    out->temporary = t.temp;
    out->readOnly = cursor->readOnly;
    out->exclusive = cursor->exclusive;
    return kOk;
  });
}

Status GetFieldDescs(Cursor* cursor, std::vector<FieldDesc>* out) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    if (!out) return SetError(kInvalidHandle);
    *out = cursor->table->fields;
    return kOk;
  });
}

Status GetIndexDescs(Cursor* cursor, std::vector<IndexDesc>* out) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    if (!out) return SetError(kInvalidHandle);
    out->clear();
    for (const IndexInfo& ix : cursor->table->indexes) out->push_back(ix.desc);
    return kOk;
  });
}

Status GetCurrentIndex(Cursor* cursor, IndexDesc* out) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    if (!out) return SetError(kInvalidHandle);
    *out = cursor->index >= 0 ? cursor->table->indexes[static_cast<std::size_t>(cursor->index)].desc : IndexDesc{};
    return kOk;
  });
}

Status SwitchToIndex(Cursor* cursor, std::string_view index, bool keepCurrent) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    int to = FindIndex(*cursor->table, index);
    if (to == -2) return SetError(kNoSuchField, cursor->table->name, index, "no such index");
    // Without keepCurrent the cursor is left off any record, at a default position, in the new
    // index.
    if (!keepCurrent) {
      SetIndex(cursor, to);
      cursor->pos = Position{};
      ForgetCurrent(cursor);
      return kOk;
    }
    // Stay on the record: it must be there, and its key in the new index
    // comes from its values.
    Record row;
    // The record must be readable before the switch. The new key is then built from
    // cursor->current, which must hold that record's values. SetIndex also drops the range.
    if (Status s = GetRecord(cursor, LockReq::None, &row); s != kOk) return s;
    SetIndex(cursor, to);
    cursor->pos.key = KeyOfValues(cursor, cursor->current);
    return kOk;
  });
}

Status AddIndex(Cursor* cursor, const IndexDesc& index) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    if (cursor->readOnly) return SetError(kReadOnly, cursor->table->name);
    std::string sql;
    // The index SQL is built before any share is taken, so a bad description locks nothing.
    if (Status s = CreateIndexSql(*cursor->table, index, &sql); s != kOk) return s;
    Connection* c = cursor->conn;
    TableShare* share = nullptr;
    if (!cursor->table->temp) {
      if (Status s = OpenShare(c->folder, cursor->table->name, cursor->db->session, OpenMode::Exclusive, &share);
          s != kOk) {
        return s;
      }
    }
    Status s = Exec(*c, sql);
    // Only a successful statement marks the connection dirty. The share is still held or closed
    // below whatever the outcome.
    if (s == kOk) c->dirty = true;
    if (share) {
      if (c->inTransaction) {
        c->holds.push_back(share);
      } else {
        CloseShare(share, cursor->db->session, OpenMode::Exclusive);
      }
    }
    if (s != kOk) return s;
    std::shared_ptr<TableInfo> info;
    // The table is reloaded so its index list includes the new index. A failed reload leaves the
    // cursor on its old table info even though the index exists.
    if (Status r = LoadTable(*c, cursor->table->name, cursor->table->temp, &info); r != kOk) return r;
    std::string current =
        cursor->index >= 0 ? cursor->table->indexes[static_cast<std::size_t>(cursor->index)].desc.name : "";
    cursor->table = std::move(info);
    // The current index is found again by name because the reload can change the indexes'
    // positions. A name no longer found (-2) falls back to -1, no index.
    int keep = current.empty() ? -1 : FindIndex(*cursor->table, current);
    auto pos = cursor->pos;
    SetIndex(cursor, keep < 0 ? -1 : keep);
    cursor->pos = pos;
    return kOk;
  });
}

}  // namespace dbe
