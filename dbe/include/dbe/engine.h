// The database engine: its life in the process, sessions, aliases,
// databases, table creation and deletion, transactions and system figures.
//
// A database is a folder. The folder holds one storage file with all its
// tables ("tables.sqlite") and a folder of lock files ("tables.locks").
// It is reached by an alias (names without case), by its folder path, or
// through the standard database, in which a table is opened by its full
// path. Opening a database never creates a file; creating a table does.
//
// Every call is noexcept and answers a status (status.h). Handles are
// owned by the engine and stay valid until closed; a session and what it
// holds are used by one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dbe/export.h"
#include "dbe/schema.h"
#include "dbe/status.h"

namespace dbe {

struct Session;
struct Database;
struct Cursor;

// ---- Life -------------------------------------------------------------

struct InitParams {
  // The alias file; empty: "aliases.conf" in the program folder.
  std::string aliasFile;
};

// Counted: the first Init starts the engine (reading the alias file given
// then), each further Init only counts. Exit undoes one Init; the last one
// closes every session, database and cursor.
DBE_API Status Init(const InitParams* params = nullptr) noexcept;
DBE_API Status Exit() noexcept;
// One more reference to an engine that some other component started:
// kNotInitialized when none did. Release is Exit.
DBE_API Status AddRef() noexcept;
DBE_API Status Release() noexcept;
DBE_API bool IsInitialized() noexcept;

// Where the engine writes its few log lines (an alias moved to another
// folder). Default: standard error. An empty function restores it.
DBE_API void SetLogSink(std::function<void(std::string_view line)> sink) noexcept;

// ---- Sessions ---------------------------------------------------------

// A new session numbered with the lowest free number from 1 to 255; it
// becomes the calling thread's current session. kNoFreeSession when all
// 255 are taken.
DBE_API Status StartSession(Session** out) noexcept;
// Closes every database and cursor of the session. A thread whose current
// session it was falls back to the default session (number 0).
DBE_API Status CloseSession(Session* session) noexcept;
// The calling thread's current session: the last one it started or set,
// else the default session.
DBE_API Status GetCurrentSession(Session** out) noexcept;
DBE_API Status SetCurrentSession(Session* session) noexcept;

struct SessionInfo {
  std::uint16_t number = 0;  // 0 for the default session, else 1..255
  std::uint32_t databases = 0;
  std::uint32_t cursors = 0;
};
DBE_API Status GetSessionInfo(Session* session, SessionInfo* out) noexcept;

// How long a call waits for another connection's write to end before it
// answers kRecordLocked (default 5000 ms; 0 never waits). Applies to the
// session's open databases and those opened later.
DBE_API Status SetBusyTimeout(Session* session, std::chrono::milliseconds timeout) noexcept;

// Engine-wide figures. sessions counts the numbered sessions; bufferSpace
// is the page cache allowed to all open connections in KB, heapSpace the
// storage layer's memory in use in KB, clients the engine references.
struct SysInfo {
  std::uint32_t sessions = 0;
  std::uint32_t databases = 0;
  std::uint32_t cursors = 0;
  std::uint32_t bufferSpace = 0;
  std::uint32_t heapSpace = 0;
  std::uint32_t drivers = 1;
  std::uint32_t clients = 0;
};
DBE_API Status GetSysInfo(SysInfo* out) noexcept;

// ---- Aliases ----------------------------------------------------------

// Adds an alias of the standard driver. name: 1 to 31 letters, digits, "_"
// or "-". params: "PATH:" and an absolute folder ("\" is read as "/"; a
// trailing "/" is added; no control bytes). A persistent alias is written
// to the alias file, which every process reads; another is kept in this
// process only. A name that exists with another folder is moved to the new
// folder, and a log line says so. kInvalidName for a refused name or
// folder text.
DBE_API Status AddAlias(std::string_view name, std::string_view params, bool persistent) noexcept;
// The folder of an alias (with its trailing "/"), kNoSuchDatabase when
// there is none. Persistent aliases added by other processes are seen.
DBE_API Status GetAliasPath(std::string_view name, std::string* folder) noexcept;

// ---- Databases --------------------------------------------------------

// Opens a database in the calling thread's current session:
//   "" - the standard database (tables by full path only);
//   a text holding "/" or "\" - that folder;
//   anything else - an alias.
// The folder must exist (kNoSuchDatabase otherwise); nothing is created.
DBE_API Status OpenDatabase(std::string_view name, Database** out) noexcept;
// Closes the database's cursors and ends a transaction it runs (rolled
// back).
DBE_API Status CloseDatabase(Database* db) noexcept;
// Database properties. None is supported (kNotSupported): every table
// opens for moving both ways.
DBE_API Status GetDatabaseProp(Database* db, std::uint32_t prop, void* buf, std::size_t len) noexcept;
// The database's folder with its trailing "/" ("" for the standard
// database).
DBE_API Status GetDatabaseFolder(Database* db, std::string* folder) noexcept;
// A number that changes whenever a change to the database's tables has
// been committed by any other session or process since the last call on
// this handle (its own changes do not move it). Costs no more than a lock
// and an unlock of the storage's shared-memory file. Answers
// kNoSuchTable when the folder holds no tables.
DBE_API Status GetDataVersion(Database* db, std::uint64_t* version) noexcept;
// The files that a change to the database's tables writes before it is
// committed (the storage file and its journals, which need not exist yet),
// as full paths: a watch over them sees every change begin. The standard
// database has none (kNotSupported).
DBE_API Status GetDataFiles(Database* db, std::vector<std::string>* files) noexcept;

// ---- Tables -----------------------------------------------------------

// A table name is matched without case; a ".db" or ".dbf" ending is
// dropped; a text holding "/" or "\" is a full path whose last part is the
// table and the rest its folder.

// Creates a table with its indexes. With replace, an existing table of the
// name is dropped first, which is refused (kTableInUse) while any other
// session, in any process, has it open; without replace an existing table
// answers kTableExists.
DBE_API Status CreateTable(Database* db, const TableDef& def, bool replace) noexcept;
// Drops a table; refused while any other session has it open.
DBE_API Status DeleteTable(Database* db, std::string_view table) noexcept;
// True in *exists when the table is there.
DBE_API Status TableExists(Database* db, std::string_view table, bool* exists) noexcept;

// ---- Transactions -----------------------------------------------------

// Runs the calls made on the database between Begin and Commit as one
// unit: on Rollback, on CloseDatabase before Commit, or when the process
// dies, none of them has happened. While it runs, the exclusive use of
// every table opened exclusively on the database is held, also after its
// cursor closes, until Commit or Rollback. Other sessions' writes to the
// database wait (and answer kRecordLocked after the busy time-out); their
// reads see the state before Begin.
DBE_API Status BeginTransaction(Database* db) noexcept;
DBE_API Status CommitTransaction(Database* db) noexcept;
DBE_API Status RollbackTransaction(Database* db) noexcept;

}  // namespace dbe
