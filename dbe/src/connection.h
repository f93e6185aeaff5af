// One storage connection: a session's handle on one database folder's
// storage file, with its settings, its statement cache, its authorizer for
// user SQL and its transaction state.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bound.h"
#include "dbe/status.h"

namespace dbe::detail {

struct TableShare;

// The most page cache one connection keeps, in KB (pages are taken as
// they are used).
inline constexpr int kCacheKb = 4096;

// The storage file's name inside a database folder.
inline constexpr std::string_view kStorageFile = "tables.sqlite";

struct Connection {
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* db = nullptr;
  std::string folder;  // canonical, with its trailing "/"
  std::string path;    // folder + kStorageFile

  // The authorizer confines statements only while userSql is set.
  bool userSql = false;
  std::string denied;  // why the authorizer refused, for the error text

  // An explicit transaction (BeginTransaction) and the exclusive table
  // holds it keeps until it ends.
  bool inTransaction = false;
  std::vector<TableShare*> holds;

  // Writes since the last SaveChanges.
  bool dirty = false;

  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool busy = false;  // held by a Stmt guard
  };
  std::unordered_map<std::string, Cached> cache;
};

// Opens the storage file of a folder (canonical, trailing "/"). Without
// create a missing file answers kNoSuchTable and nothing is created; with
// create it is made (mode 0660, write-ahead log).
Status OpenConnection(const std::string& folder, bool create, std::chrono::milliseconds busy,
                      std::unique_ptr<Connection>* out);
bool StorageExists(const std::string& folder);
void SetBusy(Connection& c, std::chrono::milliseconds busy);

// "name" with every double quote doubled.
std::string Quote(std::string_view ident);

// The engine status for a storage result code (not SQLITE_OK).
Status MapResult(int rc);
// Records the connection's last message as the thread's last error.
Status Fail(Connection& c, int rc, std::string_view table = {}, std::string_view sql = {});

// A cached statement, reset and cleared of bindings when the guard goes.
class Stmt {
 public:
  Stmt() = default;
  ~Stmt() { reset(); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt(Stmt&& o) noexcept : s_(o.s_), entry_(o.entry_) {
    o.s_ = nullptr;
    o.entry_ = nullptr;
  }

  sqlite3_stmt* get() const noexcept { return s_; }
  explicit operator bool() const noexcept { return s_ != nullptr; }
  void reset() noexcept;

 private:
  friend Status Prepare(Connection&, const std::string&, Stmt*);
  friend Status PrepareOnce(Connection&, const std::string&, Stmt*);
  sqlite3_stmt* s_ = nullptr;
  Connection::Cached* entry_ = nullptr;  // null: finalized instead of reset
};

// From the connection's cache (prepared on first use; a statement in use
// by another guard, or one beyond the cache's size, is prepared anew).
Status Prepare(Connection& c, const std::string& sql, Stmt* out);
// Prepared for one use and finalized afterwards.
Status PrepareOnce(Connection& c, const std::string& sql, Stmt* out);
void Bind(sqlite3_stmt* s, int index, const Bound& b);
// Binds values from parameter 1 on.
void BindAll(sqlite3_stmt* s, const std::vector<Bound>& binds, int first = 1);
// Runs a statement without results (DDL, DML) through the cache.
Status Exec(Connection& c, const std::string& sql, const std::vector<Bound>& binds = {});

// Forces the write-ahead log to disk when something was written.
Status SyncLog(Connection& c);

}  // namespace dbe::detail
