// Databases: opening by alias, folder or as the standard database, their
// connections, table creation and deletion, and transactions.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "errors.h"
#include "internal.h"
#include "platform/paths.h"

namespace dbe {
namespace detail {

Status CanonicalFolder(std::string_view folder, std::string* out) {
  // An empty path and a path that cannot be resolved case-insensitively both give kNoSuchDatabase.
  std::string path = lark::platform::ToSlash(folder);
  if (path.empty()) return SetError(kNoSuchDatabase, {}, {}, "empty folder");
  std::optional<std::string> found = lark::platform::ResolveNoCase(path);
  if (!found) return SetError(kNoSuchDatabase, {}, {}, "no such folder: " + path);
  char real[PATH_MAX];
  // realpath gives an absolute path with links and dot parts resolved. Two spellings of one folder
  // then yield the same canonical string.
  if (!::realpath(found->c_str(), real)) return SetError(kNoSuchDatabase, {}, {}, "no such folder: " + path);
  struct stat st {};
  if (::stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
    return SetError(kNoSuchDatabase, {}, {}, "not a folder: " + path);
  }
  *out = lark::platform::WithTrailingSlash(real);
  return kOk;
}

Status ConnectionFor(Database* db, const std::string& folder, bool create, Connection** out) {
  // Each database keeps one connection per canonical folder. When one already exists, create is
  // ignored.
  if (auto it = db->connections.find(folder); it != db->connections.end()) {
    *out = it->second.get();
    return kOk;
  }
  std::unique_ptr<Connection> c;
  if (Status s = OpenConnection(folder, create, db->session->busy, &c); s != kOk) return s;
  *out = c.get();
  db->connections.emplace(folder, std::move(c));
  ++TheEngine().connections;
  return kOk;
}

Status ResolveTable(Database* db, std::string_view nameOrPath, std::string* folder, std::string* table) {
  // Any slash or backslash makes the name a path to a table in its own folder. A plain name is
  // resolved against the database's folder.
  if (nameOrPath.find('/') != std::string_view::npos || nameOrPath.find('\\') != std::string_view::npos) {
    std::string dir, name;
    if (!SplitTablePath(nameOrPath, &dir, &name)) return SetError(kInvalidName, nameOrPath, {}, "no table name");
    // A folder that cannot be resolved is reported as a missing table, not a missing database.
    if (CanonicalFolder(dir, folder) != kOk) return SetError(kNoSuchTable, nameOrPath, {}, "no such folder");
    return CleanTableName(name, table);
  }
  if (db->folder.empty()) {
    return SetError(kNoSuchTable, nameOrPath, {}, "the standard database opens tables by full path");
  }
  *folder = db->folder;
  return CleanTableName(nameOrPath, table);
}

void DestroyDatabase(Database* db) {
  while (!db->cursors.empty()) DestroyCursor(db->cursors.back().get());
  for (auto& [folder, conn] : db->connections) {
    if (conn->inTransaction) {
      // An open transaction is rolled back with its result ignored, and the holds it kept are
      // released before the connections go.
      sqlite3_exec(conn->db, "ROLLBACK", nullptr, nullptr, nullptr);
      conn->inTransaction = false;
    }
    for (TableShare* share : conn->holds) CloseShare(share, db->session, OpenMode::Exclusive);
    conn->holds.clear();
    --TheEngine().connections;
  }
  // Clearing the map destroys every Connection. After the session erases the database below, db
  // must not be used.
  db->connections.clear();
  Session* s = db->session;
  auto it = std::find_if(s->databases.begin(), s->databases.end(),
                         [db](const std::unique_ptr<Database>& p) { return p.get() == db; });
  if (it != s->databases.end()) {
    s->databases.erase(it);
    --TheEngine().databases;
  }
}

namespace {

// Keeps an exclusive open for the running transaction, or ends it.
void HoldOrClose(Connection* c, TableShare* share, const Session* s) {
  if (c->inTransaction) {
    c->holds.push_back(share);
  } else {
    CloseShare(share, s, OpenMode::Exclusive);
  }
}

// Runs statements as one unit inside a savepoint.
Status RunAtomically(Connection& c, const std::vector<std::string>& sql, std::string_view table) {
  // The savepoint makes the whole list succeed or fail together. With replace, the drop of the old
  // table and the new create are undone as one, so the old table survives a failed create.
  if (Status s = Exec(c, "SAVEPOINT dbe_ddl"); s != kOk) return s;
  for (const std::string& one : sql) {
    Stmt st;
    // Each statement runs once, so it is prepared outside the cache and finalized after use.
    Status s = PrepareOnce(c, one, &st);
    if (s == kOk) {
      int rc = sqlite3_step(st.get());
      if (rc != SQLITE_DONE) s = Fail(c, rc, table, one);
    }
    if (s != kOk) {
      // The statement is finished before the rollback, so none of this connection's statements is
      // still running when it executes.
      st.reset();
      sqlite3_exec(c.db, "ROLLBACK TO dbe_ddl; RELEASE dbe_ddl", nullptr, nullptr, nullptr);
      return s;
    }
  }
  if (Status s = Exec(c, "RELEASE dbe_ddl"); s != kOk) {
    sqlite3_exec(c.db, "ROLLBACK TO dbe_ddl; RELEASE dbe_ddl", nullptr, nullptr, nullptr);
    return s;
  }
  c.dirty = true;
  return kOk;
}

Status EndTransaction(Database* db, const char* sql) {
  if (Status s = Check(db); s != kOk) return s;
  Connection* c = db->transaction;
  if (!c) return SetError(kTransactionState, {}, {}, "no transaction runs");
  int rc = sqlite3_exec(c->db, sql, nullptr, nullptr, nullptr);
  // If the statement fails but SQLite has already left the transaction (autocommit is back on),
  // the state is cleared below before the error is returned. If the transaction is still open, it
  // stays recorded so the caller can try again or roll back.
  if (rc != SQLITE_OK && sqlite3_get_autocommit(c->db) == 0) return Fail(*c, rc, {}, sql);
  c->inTransaction = false;
  db->transaction = nullptr;
  for (TableShare* share : c->holds) CloseShare(share, db->session, OpenMode::Exclusive);
  c->holds.clear();
  // Both commit and rollback mark the connection dirty, and the write-ahead log is then synced.
  c->dirty = true;
  if (rc != SQLITE_OK) return Fail(*c, rc, {}, sql);
  return SyncLog(*c);
}

}  // namespace
}  // namespace detail

using namespace detail;

Status OpenDatabase(std::string_view name, Database** out) noexcept {
  return Guarded([&]() -> Status {
    if (!out) return SetError(kInvalidHandle);
    if (!Running()) return SetError(kNotInitialized);
    Session* s = CurrentSession();
    if (!s) return SetError(kNotInitialized);
    std::string folder;
    // A path opens that folder and a plain name is looked up as an alias. An empty name opens the
    // standard database, whose folder stays empty.
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
      if (Status st = CanonicalFolder(name, &folder); st != kOk) return st;
    } else if (!name.empty()) {
      std::optional<std::string> aliasFolder = TheEngine().aliases.Find(name);
      if (!aliasFolder) return SetError(kNoSuchDatabase, {}, {}, "no such alias: " + std::string(name));
      if (Status st = CanonicalFolder(*aliasFolder, &folder); st != kOk) return st;
    }
    auto db = std::make_unique<Database>();
    db->session = s;
    db->name.assign(name);
    db->folder = std::move(folder);
    *out = db.get();
    // The session owns the database, and *out points into that ownership.
    s->databases.push_back(std::move(db));
    ++TheEngine().databases;
    return kOk;
  });
}

Status CloseDatabase(Database* db) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(db); s != kOk) return s;
    DestroyDatabase(db);
    return kOk;
  });
}

Status GetDatabaseProp(Database* db, std::uint32_t, void*, std::size_t) noexcept {
  // Only the handle is checked, and every property answers kNotSupported.
  if (Status s = Check(db); s != kOk) return s;
  return SetError(kNotSupported, {}, {}, "no database property is supported");
}

Status GetDatabaseFolder(Database* db, std::string* folder) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(db); s != kOk) return s;
    if (!folder) return SetError(kInvalidHandle);
    *folder = db->folder;
    return kOk;
  });
}

Status GetDataVersion(Database* db, std::uint64_t* version) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(db); s != kOk) return s;
    if (!version) return SetError(kInvalidHandle);
    if (db->folder.empty()) return SetError(kNotSupported, {}, {}, "the standard database has no folder");
    Connection* c = nullptr;
    if (Status s = ConnectionFor(db, db->folder, false, &c); s != kOk) return s;
    Stmt st;
    // SQLite changes this value when another connection commits to the same file, so callers can
    // compare two readings.
    if (Status s = Prepare(*c, "PRAGMA data_version", &st); s != kOk) return s;
    const int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW) return Fail(*c, rc, {}, "PRAGMA data_version");
    *version = static_cast<std::uint64_t>(sqlite3_column_int64(st.get(), 0));
    return kOk;
  });
}

Status GetDataFiles(Database* db, std::vector<std::string>* files) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(db); s != kOk) return s;
    if (!files) return SetError(kInvalidHandle);
    if (db->folder.empty()) return SetError(kNotSupported, {}, {}, "the standard database has no folder");
    const std::string storage = db->folder + std::string(kStorageFile);
    *files = {storage, storage + "-wal", storage + "-journal"};
    return kOk;
  });
}

Status CreateTable(Database* db, const TableDef& def, bool replace) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(db); s != kOk) return s;
    std::string folder, name;
    if (Status s = ResolveTable(db, def.name, &folder, &name); s != kOk) return s;
    std::vector<std::string> sql;
    std::string existing;
    Connection* c = nullptr;
    // Check the definition before anything is created.
    if (Status s = CreateTableSql(def, name, &sql); s != kOk) return s;
    if (Status s = ConnectionFor(db, folder, true, &c); s != kOk) return s;
    Status found = FindTable(*c, name, false, &existing);
    // Not finding the table is the normal case here. Any other lookup error stops the call.
    if (found != kOk && found != kNoSuchTable) return found;
    if (found == kOk && !replace) return SetError(kTableExists, name);
    TableShare* share = nullptr;
    if (Status s = OpenShare(folder, name, db->session, OpenMode::Exclusive, &share); s != kOk) return s;
    // The drop goes first inside the same savepoint as the create statements.
    if (found == kOk) sql.insert(sql.begin(), "DROP TABLE \"main\"." + Quote(existing));
    Status s = RunAtomically(*c, sql, name);
    HoldOrClose(c, share, db->session);
    return s;
  });
}

Status DeleteTable(Database* db, std::string_view table) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(db); s != kOk) return s;
    std::string folder, name, existing;
    if (Status s = ResolveTable(db, table, &folder, &name); s != kOk) return s;
    Connection* c = nullptr;
    if (Status s = ConnectionFor(db, folder, false, &c); s != kOk) return s;
    // The table's stored name is used for both the share and the drop.
    if (Status s = FindTable(*c, name, false, &existing); s != kOk) return s;
    TableShare* share = nullptr;
    if (Status s = OpenShare(folder, existing, db->session, OpenMode::Exclusive, &share); s != kOk) return s;
    Status s = RunAtomically(*c, {"DROP TABLE \"main\"." + Quote(existing)}, existing);
    HoldOrClose(c, share, db->session);
    return s;
  });
}

Status TableExists(Database* db, std::string_view table, bool* exists) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(db); s != kOk) return s;
    if (!exists) return SetError(kInvalidHandle);
    *exists = false;
    std::string folder, name, stored;
    // A name that resolves to no table answers false with kOk. Other resolution errors are
    // returned with *exists left false.
    if (Status s = ResolveTable(db, table, &folder, &name); s != kOk) return s == kNoSuchTable ? kOk : s;
    // Checking the file first avoids ConnectionFor with create false, which would fail for a
    // folder that has no storage file yet.
    if (!StorageExists(folder)) return kOk;
    Connection* c = nullptr;
    if (Status s = ConnectionFor(db, folder, false, &c); s != kOk) return s;
    Status s = FindTable(*c, name, false, &stored);
    if (s == kNoSuchTable) return kOk;
    *exists = s == kOk;
    return s;
  });
}

Status BeginTransaction(Database* db) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(db); s != kOk) return s;
    // Only the database's own folder connection can run a transaction, and a database has at most
    // one at a time.
    if (db->folder.empty()) return SetError(kNotSupported, {}, {}, "the standard database has no folder");
    if (db->transaction) return SetError(kTransactionState, {}, {}, "a transaction runs already");
    // A folder without tables yet gets its (empty) database file, so the
    // transaction can create its first tables.
    Connection* c = nullptr;
    if (Status s = ConnectionFor(db, db->folder, true, &c); s != kOk) return s;
    // BEGIN IMMEDIATE takes SQLite's write lock at the start, so a busy database fails here rather
    // than at the first write.
    int rc = sqlite3_exec(c->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return Fail(*c, rc, {}, "BEGIN IMMEDIATE");
    c->inTransaction = true;
    db->transaction = c;
    return kOk;
  });
}

Status CommitTransaction(Database* db) noexcept {
  return Guarded([&]() -> Status { return EndTransaction(db, "COMMIT"); });
}

Status RollbackTransaction(Database* db) noexcept {
  return Guarded([&]() -> Status { return EndTransaction(db, "ROLLBACK"); });
}

}  // namespace dbe
