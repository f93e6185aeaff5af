// Storage connections: opening a folder's file with the engine's settings,
// the authorizer that confines user SQL, cached statements and the mapping
// of storage results to engine statuses.
#include "connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "errors.h"
#include "platform/unique_fd.h"
#include "support/text.h"

namespace dbe::detail {
namespace {

// Statements beyond this many on one connection are not cached.
constexpr std::size_t kCacheLimit = 256;

bool IsSchemaTable(std::string_view t) {
  return lark::EqualNoCase(t, "sqlite_master") || lark::EqualNoCase(t, "sqlite_schema") ||
         lark::EqualNoCase(t, "sqlite_temp_master") || lark::EqualNoCase(t, "sqlite_temp_schema");
}

// The reason is kept on the connection so Fail can append it to the storage layer's message.
int Deny(Connection* c, std::string_view why) {
  c->denied.assign(why);
  return SQLITE_DENY;
}

// Confines user SQL to the database's own tables. Direct writes to the
// schema tables are refused by the storage layer itself (defensive mode);
// the writes it makes for CREATE and DROP pass here.
int Authorize(void* ctx, int action, const char* a1, const char* a2, const char* dbName, const char*) {
  auto* c = static_cast<Connection*>(ctx);
  // Only statements marked as user SQL are checked. The engine's own statements pass untouched. A
  // denial makes preparing fail with SQLITE_AUTH.
  if (!c->userSql) return SQLITE_OK;
  const std::string_view arg1 = a1 ? a1 : "";
  const std::string_view arg2 = a2 ? a2 : "";
  const std::string_view schema = dbName ? dbName : "";
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return Deny(c, "ATTACH and DETACH are not allowed");
    case SQLITE_PRAGMA:
      return Deny(c, "PRAGMA is not allowed");
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      return Deny(c, "transaction control is not allowed");
    case SQLITE_ANALYZE:
      return Deny(c, "ANALYZE is not allowed");
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
      return Deny(c, "temporary objects are not allowed");
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      if (lark::EqualNoCase(schema, "temp")) return Deny(c, "temporary tables are not writable");
      if (lark::StartsNoCase(arg1, "sqlite_") && !IsSchemaTable(arg1)) {
        return Deny(c, "the storage layer's own tables are not writable");
      }
      return SQLITE_OK;
    case SQLITE_ALTER_TABLE:
      // For ALTER TABLE the first argument is the database name, not a table.
      if (lark::EqualNoCase(arg1, "temp")) return Deny(c, "temporary tables are not writable");
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      // For a function call the name arrives in the second argument.
      if (lark::EqualNoCase(arg2, "load_extension") || lark::EqualNoCase(arg2, "fts3_tokenizer")) {
        return Deny(c, "this function is not allowed");
      }
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

Status CreateStorageFile(const std::string& path) {
  // O_EXCL leaves an existing file untouched and counts it as success, which also covers another
  // process creating it first. fchmod restores group bits the umask may have removed. The empty
  // file is opened by the storage layer as a new database.
  lark::platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660));
  if (!fd) {
    if (errno == EEXIST) return kOk;
    return SetError(kIoError, {}, {}, std::strerror(errno));
  }
  (void)::fchmod(fd.get(), 0660);
  return kOk;
}

// The settings come before any statement runs. Turning off double-quoted string literals means an
// identifier passed through Quote can never turn into a string. The attach limit of 0 blocks
// ATTACH even apart from the authorizer. A negative cache_size is in KiB.
Status Setup(Connection& c) {
  sqlite3* db = c.db;
  sqlite3_extended_result_codes(db, 1);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_set_authorizer(db, Authorize, &c);
  const std::string settings[] = {
      "PRAGMA journal_mode=WAL",
      "PRAGMA synchronous=NORMAL",
      "PRAGMA cache_size=-" + std::to_string(kCacheKb),
      "PRAGMA foreign_keys=OFF",
  };
  for (const std::string& sql : settings) {
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return Fail(c, rc, {}, sql);
  }
  return kOk;
}

}  // namespace

Connection::~Connection() {
  // Cached statements are finalized before the close. sqlite3_close_v2 defers the close while
  // uncached statements remain.
  for (auto& [sql, entry] : cache) sqlite3_finalize(entry.stmt);
  if (db) sqlite3_close_v2(db);
}

bool StorageExists(const std::string& folder) {
  struct stat st {};
  // The folder is joined to the file name directly, so it needs its trailing "/", as
  // SplitTablePath gives.
  return ::stat((folder + std::string(kStorageFile)).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status OpenConnection(const std::string& folder, bool create, std::chrono::milliseconds busy,
                      std::unique_ptr<Connection>* out) {
  auto c = std::make_unique<Connection>();
  c->folder = folder;
  c->path = folder + std::string(kStorageFile);
  if (!StorageExists(folder)) {
    if (!create) return SetError(kNoSuchTable, {}, {}, "the folder holds no tables");
    if (Status s = CreateStorageFile(c->path); s != kOk) return s;
  }
  // The file must exist already, since there is no create flag. NOMUTEX puts the handle in
  // multi-thread mode, so one connection must not be used from two threads at once. On failure,
  // the Connection's destructor closes any handle.
  int rc = sqlite3_open_v2(c->path.c_str(), &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Status s = c->db ? Fail(*c, rc) : SetError(MapResult(rc));
    return s == kNoSuchTable ? SetError(kIoError) : s;
  }
  SetBusy(*c, busy);
  if (Status s = Setup(*c); s != kOk) return s;
  *out = std::move(c);
  return kOk;
}

void SetBusy(Connection& c, std::chrono::milliseconds busy) {
  // A timeout of 0 turns off waiting on locks.
  sqlite3_busy_timeout(c.db, static_cast<int>(busy.count()));
}

// Embedded quotes are doubled, so a"b becomes "a""b".
std::string Quote(std::string_view ident) {
  std::string q;
  q.reserve(ident.size() + 2);
  q += '"';
  for (char ch : ident) {
    if (ch == '"') q += '"';
    q += ch;
  }
  q += '"';
  return q;
}

Status MapResult(int rc) {
  // Setup enables extended codes, so the low byte gives the primary code. For example,
  // SQLITE_BUSY_SNAPSHOT becomes kRecordLocked. Among constraints, only the UNIQUE and PRIMARY KEY
  // variants give kKeyViolation, while NOT NULL gives kInvalidValue. An authorizer denial gives
  // kSqlError.
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return kOk;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kRecordLocked;
    case SQLITE_CONSTRAINT:
      if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) return kKeyViolation;
      return kInvalidValue;
    case SQLITE_NOMEM:
      return kOutOfMemory;
    case SQLITE_TOOBIG:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
      return kInvalidValue;
    case SQLITE_AUTH:
    case SQLITE_ERROR:
      return kSqlError;
    default:
      return kIoError;
  }
}

Status Fail(Connection& c, int rc, std::string_view table, std::string_view sql) {
  // The message comes from the connection when there is a handle, and from the result code
  // otherwise.
  std::string native = c.db ? sqlite3_errmsg(c.db) : sqlite3_errstr(rc);
  if ((rc & 0xFF) == SQLITE_AUTH && !c.denied.empty()) native += " (" + c.denied + ")";
  return SetError(MapResult(rc), table, {}, native, sql);
}

void Stmt::reset() noexcept {
  if (!s_) return;
  // A cached statement is reset, unbound and marked free for the next Prepare of the same text,
  // while an uncached one is finalized. A second call does nothing.
  if (entry_) {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
    entry_->busy = false;
  } else {
    sqlite3_finalize(s_);
  }
  s_ = nullptr;
  entry_ = nullptr;
}

Status Prepare(Connection& c, const std::string& sql, Stmt* out) {
  out->reset();
  // The cache is keyed by the exact SQL text. When the cached statement is in use, as with two
  // cursors running one query, or the cache is full, an uncached copy is prepared instead.
  auto it = c.cache.find(sql);
  if (it != c.cache.end() && !it->second.busy) {
    it->second.busy = true;
    out->s_ = it->second.stmt;
    out->entry_ = &it->second;
    return kOk;
  }
  if (it != c.cache.end() || c.cache.size() >= kCacheLimit) return PrepareOnce(c, sql, out);
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v3(c.db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &s,
                              nullptr);
  // Empty or comment-only SQL prepares to no statement with SQLITE_OK, and is reported as an
  // error.
  if (rc != SQLITE_OK || !s) {
    if (s) sqlite3_finalize(s);
    return Fail(c, rc == SQLITE_OK ? SQLITE_ERROR : rc, {}, sql);
  }
  auto& entry = c.cache[sql];
  entry.stmt = s;
  entry.busy = true;
  out->s_ = s;
  out->entry_ = &entry;
  return kOk;
}

Status PrepareOnce(Connection& c, const std::string& sql, Stmt* out) {
  out->reset();
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(c.db, sql.data(), static_cast<int>(sql.size()), &s, nullptr);
  if (rc != SQLITE_OK || !s) {
    if (s) sqlite3_finalize(s);
    return Fail(c, rc == SQLITE_OK ? SQLITE_ERROR : rc, {}, sql);
  }
  out->s_ = s;
  out->entry_ = nullptr;
  return kOk;
}

void Bind(sqlite3_stmt* s, int index, const Bound& b) {
  switch (b.type) {
    case Bound::Type::Null:
      sqlite3_bind_null(s, index);
      break;
    case Bound::Type::Int:
      sqlite3_bind_int64(s, index, b.i);
      break;
    case Bound::Type::Real:
      sqlite3_bind_double(s, index, b.d);
      break;
    case Bound::Type::Text:
      // SQLITE_TRANSIENT makes the storage layer copy the bytes, so the Bound may go away right
      // after binding, as the temporaries passed to BindAll do. Lengths are in bytes, so no
      // terminator is needed.
      sqlite3_bind_text64(s, index, b.s.data(), b.s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    case Bound::Type::Blob:
      sqlite3_bind_blob64(s, index, b.s.data(), b.s.size(), SQLITE_TRANSIENT);
      break;
  }
}

void BindAll(sqlite3_stmt* s, const std::vector<Bound>& binds, int first) {
  // first is the 1-based parameter number of binds[0]. Later values take the following numbers,
  // matching the order of "?" placeholders.
  for (std::size_t i = 0; i < binds.size(); ++i) Bind(s, first + static_cast<int>(i), binds[i]);
}

Status Exec(Connection& c, const std::string& sql, const std::vector<Bound>& binds) {
  Stmt st;
  if (Status s = Prepare(c, sql, &st); s != kOk) return s;
  BindAll(st.get(), binds);
  int rc;
  // Rows are stepped past and discarded, so statements that return rows also run to completion.
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return Fail(c, rc, {}, sql);
  return kOk;
}


// Only a connection marked dirty is synced. The log file is synced directly because
// synchronous=NORMAL does not sync it at commit. With no open log nothing is synced, and the flag
// is still cleared. A failed sync keeps dirty set, so the next call tries again.
Status SyncLog(Connection& c) {
  if (!c.dirty) return kOk;
  sqlite3_file* f = nullptr;
  int rc = sqlite3_file_control(c.db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &f);
  if (rc == SQLITE_OK && f && f->pMethods) {
    rc = f->pMethods->xSync(f, SQLITE_SYNC_NORMAL);
    if (rc != SQLITE_OK) return Fail(c, rc);
  }
  c.dirty = false;
  return kOk;
}

}  // namespace dbe::detail
