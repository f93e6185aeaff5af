// SQL on a database: one statement under the authorizer; rows of a query
// copied into a temporary table that an ordinary cursor reads.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>

#include "dbe/sql.h"
#include "errors.h"
#include "internal.h"
#include "support/text.h"

namespace dbe {
namespace detail {

// MakeResult opens its temporary result table through this, with temp true and readOnly and
// exclusive false.
Status OpenCursorOn(Database* db, Connection* c, const std::string& stored, bool temp, bool readOnly,
                    bool exclusive, Cursor** out);

namespace {

// Each result table in the process gets its own number ($RESULT1, $RESULT2, ...). The counter is
// atomic, so calls on different threads never draw the same name.
std::atomic<std::uint64_t> gResultSerial{1};

// Statement keywords refused before the text is even prepared.
constexpr std::string_view kRefused[] = {"ATTACH", "DETACH",   "PRAGMA",  "VACUUM",  "ANALYZE", "BEGIN",
                                         "COMMIT", "END",      "ROLLBACK", "SAVEPOINT", "RELEASE"};

// The same six characters that isspace accepts in the C locale.
bool Blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; }

// The first word of a statement, after blanks and comments, upper-cased.
std::string FirstWord(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (Blank(text[i])) {
      ++i;
    } else if (text.substr(i, 2) == "--") {
      std::size_t nl = text.find('\n', i);
      i = nl == std::string_view::npos ? text.size() : nl + 1;
    } else if (text.substr(i, 2) == "/*") {
      std::size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else {
      break;
    }
  }
  std::size_t j = i;
  while (j < text.size() && (std::isalpha(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
  return lark::UpperAscii(text.substr(i, j - i));
}

// Logical values bind as 1 or 0, dates as their day number, and times and timestamps as
// milliseconds. A blank value binds as NULL.
Bound BoundOf(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Text:
      return Bound::Text(v.text());
    case Value::Kind::Logical:
      return Bound::Int(v.logical() ? 1 : 0);
    case Value::Kind::Integer:
      return Bound::Int(v.integer());
    case Value::Kind::Float:
      return Bound::Real(v.number());
    case Value::Kind::Date:
      return Bound::Int(v.date().day);
    case Value::Kind::Time:
      return Bound::Int(v.time().ms);
    case Value::Kind::Timestamp:
      return Bound::Int(v.timestamp().ms);
    case Value::Kind::Bytes: {
      const auto& b = v.bytes();
      return Bound::Blob(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    }
    case Value::Kind::Blank:
      break;
  }
  return Bound::Null();
}

// Copies of a query's rows, freed with the object.
struct Rows {
  // One inner vector per result row, holding one duplicated value per column; the destructor frees
  // every value.
  std::vector<std::vector<sqlite3_value*>> rows;
  ~Rows() {
    for (auto& r : rows) {
      for (sqlite3_value* v : r) sqlite3_value_free(v);
    }
  }
};

// The field a result column becomes: its declared type when it has one,
// else what its values hold.
FieldDesc ResultField(sqlite3_stmt* s, int col, const Rows& rows) {
  // A declared type, as a column read straight from a table has, is used as it stands. Otherwise
  // the copied values decide: any blob gives a binary Blob, then any text gives String, or Memo
  // when the longest is over 255 bytes. Otherwise any float or an integer outside int32 gives
  // Float, and plain integers give Int32. For example, the values 7 and 3000000000 give Float. No
  // rows, or only NULLs, give a one-unit String.
  if (const char* decl = sqlite3_column_decltype(s, col)) return FieldFromDecl(decl, false);
  bool anyInt = false, anyReal = false, anyText = false, anyBlob = false, bigInt = false;
  std::size_t longest = 0;
  for (const auto& r : rows.rows) {
    sqlite3_value* v = r[static_cast<std::size_t>(col)];
    switch (sqlite3_value_type(v)) {
      case SQLITE_INTEGER: {
        anyInt = true;
        sqlite3_int64 i = sqlite3_value_int64(v);
        bigInt = bigInt || i < INT32_MIN || i > INT32_MAX;
        break;
      }
      case SQLITE_FLOAT:
        anyReal = true;
        break;
      case SQLITE_TEXT:
        anyText = true;
        longest = std::max(longest, static_cast<std::size_t>(sqlite3_value_bytes(v)));
        break;
      case SQLITE_BLOB:
        anyBlob = true;
        break;
      default:
        break;
    }
  }
  FieldDesc f;
  if (anyBlob) {
    f.type = FieldType::Blob;
    f.blob = BlobKind::Binary;
  } else if (anyText) {
    if (longest > 255) {
      f.type = FieldType::Blob;
      f.blob = BlobKind::Memo;
    } else {
      f.type = FieldType::String;
      f.units1 = static_cast<std::uint16_t>(std::max<std::size_t>(longest, 1));
    }
  } else if (anyReal || bigInt) {
    f.type = FieldType::Float;
  } else if (anyInt) {
    f.type = FieldType::Int32;
  } else {
    f.type = FieldType::String;
    f.units1 = 1;
  }
  return f;
}

// A column with no name becomes "COLUMN<n>", counted from 1. A name already taken, compared
// without case, gets "_2", "_3" and so on, so "id" followed by "ID" gives "ID_2".
std::string ColumnName(sqlite3_stmt* s, int col, const std::vector<std::string>& taken) {
  const char* n = sqlite3_column_name(s, col);
  std::string base = n && *n ? n : "COLUMN" + std::to_string(col + 1);
  std::string name = base;
  for (int k = 2; std::any_of(taken.begin(), taken.end(),
                              [&](const std::string& t) { return lark::EqualNoCase(t, name); });
       ++k) {
    name = base + "_" + std::to_string(k);
  }
  return name;
}

// userSql is set only while the user's statement steps, and is cleared before the result is
// returned.
int StepUser(Connection* c, sqlite3_stmt* s) {
  c->userSql = true;
  int rc = sqlite3_step(s);
  c->userSql = false;
  return rc;
}

// Defines one column per result column from ResultField; any field that DeclForField rejects is
// declared "BINARY BLOB". It then creates the temp table and inserts every copied row by binding
// the stored values. Insertion stops at the first failed step.
Status MakeResult(Database* db, Connection* c, sqlite3_stmt* user, const Rows& rows, std::string_view text,
                  Cursor** out) {
  const int cols = sqlite3_column_count(user);
  std::vector<std::string> names;
  std::string defs, params;
  for (int i = 0; i < cols; ++i) {
    FieldDesc f = ResultField(user, i, rows);
    std::string decl;
    if (DeclForField(f, &decl) != kOk) decl = "BINARY BLOB";
    names.push_back(ColumnName(user, i, names));
    defs += (i ? ", " : "") + Quote(names.back()) + " " + decl;
    params += i ? ", ?" : "?";
  }
  const std::string table = "$RESULT" + std::to_string(gResultSerial++);
  const std::string qualified = "\"temp\"." + Quote(table);
  if (Status s = Exec(*c, "CREATE TEMP TABLE " + qualified + " (" + defs + ")"); s != kOk) return s;
  Stmt ins;
  Status s = PrepareOnce(*c, "INSERT INTO " + qualified + " VALUES (" + params + ")", &ins);
  for (std::size_t r = 0; s == kOk && r < rows.rows.size(); ++r) {
    for (int i = 0; i < cols; ++i) sqlite3_bind_value(ins.get(), i + 1, rows.rows[r][static_cast<std::size_t>(i)]);
    int rc = sqlite3_step(ins.get());
    if (rc != SQLITE_DONE) s = Fail(*c, rc, table, text);
    // The reset after each step lets the same prepared insert take the next row.
    sqlite3_reset(ins.get());
  }
  // The insert statement is released before the cursor is opened on the table or the table is
  // dropped.
  ins.reset();
  if (s == kOk) s = OpenCursorOn(db, c, table, true, false, false, out);
  // Any failure, including failing to open the cursor, drops the temp table; the status of the
  // drop itself is ignored.
  if (s != kOk) Exec(*c, "DROP TABLE IF EXISTS " + qualified);
  return s;
}

}  // namespace
}  // namespace detail

using namespace detail;

// Runs exactly one statement on the database's folder connection. A statement without result
// columns is stepped to the end. A query's rows are copied only when a result cursor is asked for;
// otherwise they are stepped through and discarded.
Status ExecSql(Database* db, std::string_view text, Cursor** result, const SqlBinder* binder) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(db); s != kOk) return s;
    // The result is cleared first, so every failure below leaves it null.
    if (result) *result = nullptr;
    if (db->folder.empty()) return SetError(kNotSupported, {}, {}, "the standard database has no folder", text);
    const std::string word = FirstWord(text);
    for (std::string_view refused : kRefused) {
      if (word == refused) return SetError(kSqlError, {}, {}, word + " is not allowed", text);
    }
    Connection* c = nullptr;
    // The third argument is true only when the first word is CREATE.
    if (Status s = ConnectionFor(db, db->folder, word == "CREATE", &c); s != kOk) return SetError(s, {}, {}, {}, text);
    // Cleared so that a denial message left from an earlier call is not reported for this one.
    c->denied.clear();
    c->userSql = true;
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // The explicit length means the text need not end in a null character.
    int rc = sqlite3_prepare_v2(c->db, text.data(), static_cast<int>(text.size()), &raw, &tail);
    c->userSql = false;
    if (rc != SQLITE_OK) {
      if (raw) sqlite3_finalize(raw);
      return SetError(kSqlError, {}, {}, c->denied.empty() ? sqlite3_errmsg(c->db) : c->denied, text);
    }
    // Prepare succeeds with no statement when the text holds only blanks or comments.
    if (!raw) return SetError(kSqlError, {}, {}, "no statement", text);
    struct Finalizer {
      sqlite3_stmt* s;
      ~Finalizer() { sqlite3_finalize(s); }
    } owner{raw};
    // Only blanks and semicolons may follow the first statement: "SELECT 1;;" passes, while
    // "SELECT 1; SELECT 2" is refused.
    for (const char* p = tail; p && p < text.data() + text.size(); ++p) {
      if (!Blank(*p) && *p != ';') return SetError(kSqlError, {}, {}, "more than one statement", text);
    }
    const int params = sqlite3_bind_parameter_count(raw);
    for (int i = 1; i <= params; ++i) {
      Value v;
      const char* name = sqlite3_bind_parameter_name(raw, i);
      // The binder is asked for each parameter by 1-based number and name, with "" for unnamed
      // ones. A parameter it declines, or any parameter when there is no binder, stays unbound and
      // so reads as NULL.
      if (binder && *binder && (*binder)(i, name ? name : "", &v)) Bind(raw, i, BoundOf(v));
    }
    if (sqlite3_column_count(raw) == 0) {
      while ((rc = StepUser(c, raw)) == SQLITE_ROW) {
      }
      if (rc != SQLITE_DONE) {
        // A locking result keeps kRecordLocked; every other failure becomes kSqlError, with the
        // authorizer's denial text preferred over the SQLite message.
        return SetError(MapResult(rc) == kRecordLocked ? kRecordLocked : kSqlError, {}, {},
                        c->denied.empty() ? sqlite3_errmsg(c->db) : c->denied, text);
      }
      c->dirty = true;
      return kOk;
    }
    Rows rows;
    const int cols = sqlite3_column_count(raw);
    while ((rc = StepUser(c, raw)) == SQLITE_ROW) {
      if (!result) continue;
      rows.rows.emplace_back();
      for (int i = 0; i < cols; ++i) {
        // Column values are valid only until the next step, so each one is duplicated; a failed
        // duplicate throws bad_alloc.
        sqlite3_value* v = sqlite3_value_dup(sqlite3_column_value(raw, i));
        if (!v) throw std::bad_alloc();
        rows.rows.back().push_back(v);
      }
    }
    if (rc != SQLITE_DONE) {
      return SetError(MapResult(rc) == kRecordLocked ? kRecordLocked : kSqlError, {}, {},
                      c->denied.empty() ? sqlite3_errmsg(c->db) : c->denied, text);
    }
    // The connection is marked dirty only when the query can write.
    if (sqlite3_stmt_readonly(raw) == 0) c->dirty = true;
    if (!result) return kOk;
    return MakeResult(db, c, raw, rows, text, result);
  });
}

// Check validates the cursor first; a null out pointer is reported as kInvalidHandle through
// SetError.
Status GetCursorDatabase(Cursor* cursor, Database** out) noexcept {
  if (Status s = Check(cursor); s != kOk) return s;
  if (!out) return SetError(kInvalidHandle);
  *out = cursor->db;
  return kOk;
}

}  // namespace dbe
