// One-row searches, counts and row reads of cursors.
#include "rows.h"

#include "errors.h"
#include "record_data.h"
#include "values.h"

namespace dbe::detail {
namespace {

// Empty when the cursor has no index (index below zero); otherwise names the cursor's index by its
// quoted SQL name, so the query is held to that index.
std::string IndexedBy(const Cursor* c) {
  if (c->index < 0) return {};
  return " INDEXED BY " + Quote(c->table->indexes[static_cast<std::size_t>(c->index)].sqlName);
}

// Column 0 of the select list is the rowid and field i sits at column i + 1. For a Blob field the
// column is read as an integer size rather than as content, so the value stays blank and only
// blobSizes is filled.
void ReadColumns(Cursor* c, sqlite3_stmt* s, Row* row) {
  const auto& fields = c->table->fields;
  row->rowid = sqlite3_column_int64(s, 0);
  row->values.resize(fields.size());
  // assign rather than resize, so a reused Row does not keep blob sizes from an earlier read in
  // fields that are not blobs.
  row->blobSizes.assign(fields.size(), 0);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const int col = static_cast<int>(i) + 1;
    if (fields[i].type == FieldType::Blob) {
      row->values[i] = Value();
      row->blobSizes[i] = sqlite3_column_int64(s, col);
    } else {
      row->values[i] = FromColumn(fields[i], s, col);
    }
  }
}

}  // namespace

// Builds one "SELECT ... ORDER BY ... LIMIT 1" statement and reads at most one row. SQLITE_DONE
// means no row past the skip, which gives kRecordNotFound; any other result that is not a row goes
// through Fail with the table name and the SQL text.
Status FetchOne(Cursor* c, const Predicate& where, Dir dir, std::int64_t skip, Row* row) {
  std::string sql = "SELECT " + c->table->selectList + " FROM " + c->table->qualified + IndexedBy(c);
  if (!where.empty()) sql += " WHERE " + where.sql;
  sql += " ORDER BY " + OrderBy(c->elems, dir) + " LIMIT 1";
  // A skip of zero or below leaves OFFSET out altogether.
  if (skip > 0) sql += " OFFSET ?";
  Stmt st;
  if (Status s = Prepare(*c->conn, sql, &st); s != kOk) return s;
  BindAll(st.get(), where.binds);
  // The where binds take parameters 1..n, so OFFSET is parameter n + 1; with two binds the skip
  // goes to parameter 3.
  if (skip > 0) sqlite3_bind_int64(st.get(), static_cast<int>(where.binds.size()) + 1, skip);
  int rc = sqlite3_step(st.get());
  if (rc == SQLITE_DONE) return kRecordNotFound;
  if (rc != SQLITE_ROW) return Fail(*c->conn, rc, c->table->name, sql);
  ReadColumns(c, st.get(), row);
  return kOk;
}

// count(*) always yields exactly one row, so anything other than SQLITE_ROW is a failure. No
// INDEXED BY or ORDER BY is added.
Status CountWhere(Cursor* c, const Predicate& where, std::int64_t* n) {
  // Order does not matter here: the planner picks the way.
  std::string sql = "SELECT count(*) FROM " + c->table->qualified;
  if (!where.empty()) sql += " WHERE " + where.sql;
  Stmt st;
  if (Status s = Prepare(*c->conn, sql, &st); s != kOk) return s;
  BindAll(st.get(), where.binds);
  int rc = sqlite3_step(st.get());
  if (rc != SQLITE_ROW) return Fail(*c->conn, rc, c->table->name, sql);
  *n = sqlite3_column_int64(st.get(), 0);
  return kOk;
}

// With visible false the predicate starts empty, and only the rowid condition is joined to it.
Status ReadRow(Cursor* c, std::int64_t rowid, bool visible, Row* row) {
  Predicate where;
  if (visible) where = Visible(c);
  Predicate id;
  id.sql = c->table->rowid + " = ?";
  id.binds.push_back(Bound::Int(rowid));
  where.And(id);
  // There is no ORDER BY or LIMIT here; the first row stepped is taken.
  std::string sql = "SELECT " + c->table->selectList + " FROM " + c->table->qualified + " WHERE " + where.sql;
  Stmt st;
  if (Status s = Prepare(*c->conn, sql, &st); s != kOk) return s;
  BindAll(st.get(), where.binds);
  int rc = sqlite3_step(st.get());
  if (rc == SQLITE_DONE) return kRecordNotFound;
  if (rc != SQLITE_ROW) return Fail(*c->conn, rc, c->table->name, sql);
  ReadColumns(c, st.get(), row);
  return kOk;
}

// Tries the bands in order and returns the first result of FetchOne that is not kRecordNotFound,
// whether a row or an error. A band with too few rows lowers the skip by its count. For example,
// with skip 5 and a first band of 3 rows, the skip becomes 2 for the next band.
Status SeekBands(Cursor* c, const std::vector<Predicate>& bands, Dir dir, std::int64_t skip, Row* row) {
  const Predicate visible = Visible(c);
  for (const Predicate& band : bands) {
    // The band first: of two bounds on the same key column the planner
    // takes the first, and the band's (from the position) is the nearer
    // one inside a range.
    Predicate where = band;
    where.And(visible);
    Status s = FetchOne(c, where, dir, skip, row);
    if (s != kRecordNotFound) return s;
    if (skip > 0) {
      std::int64_t n = 0;
      if (Status cs = CountWhere(c, where, &n); cs != kOk) return cs;
      skip = n >= skip ? 0 : skip - n;
    }
  }
  return kRecordNotFound;
}

// Sets the position from the row's rowid and the key built from its values, and keeps a copy of
// the values as the current record.
void Land(Cursor* c, const Row& row) {
  c->pos.kind = Position::Kind::On;
  c->pos.rowid = row.rowid;
  c->pos.key = KeyOfValues(c, row.values);
  c->current = row.values;
  c->haveCurrent = true;
}

// A null record is ignored. Blob slots are reset to one fresh slot per value, and each slot takes
// the stored size the row read. The source is the connection folder followed directly by the table
// name.
void FillRecord(Cursor* c, const Row& row, Record* rec) {
  if (!rec) return;
  RecordData& d = DataOf(*rec);
  if (d.table != c->table) {
    d.table = c->table;
  }
  d.values = row.values;
  d.blobs.assign(row.values.size(), BlobSlot());
  for (std::size_t i = 0; i < row.blobSizes.size(); ++i) d.blobs[i].storedSize = row.blobSizes[i];
  d.fromRow = true;
  d.rowid = row.rowid;
  d.source = c->conn->folder + c->table->name;
}

}  // namespace dbe::detail
