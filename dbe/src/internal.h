// The engine's handles: sessions, databases, cursors and filters, and the
// process-wide engine state they live in.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "aliases.h"
#include "bound.h"
#include "catalog.h"
#include "connection.h"
#include "dbe/cursor.h"
#include "dbe/engine.h"
#include "keyset.h"
#include "table_locks.h"

namespace dbe {

inline constexpr std::uint32_t kSessionMagic = 0x44425353;   // "DBSS"
inline constexpr std::uint32_t kDatabaseMagic = 0x44424442;  // "DBDB"
inline constexpr std::uint32_t kCursorMagic = 0x44424355;    // "DBCU"

struct Session {
  std::uint32_t magic = kSessionMagic;
  std::uint16_t number = 0;
  std::uint64_t serial = 0;
  std::chrono::milliseconds busy{5000};
  std::vector<std::unique_ptr<Database>> databases;
  ~Session() { magic = 0; }
};

struct Database {
  std::uint32_t magic = kDatabaseMagic;
  Session* session = nullptr;
  std::string name;    // as opened
  std::string folder;  // its own folder, "" for the standard database
  // Connections by canonical folder; an alias database also reaches other
  // folders through full table paths.
  std::map<std::string, std::unique_ptr<detail::Connection>> connections;
  std::vector<std::unique_ptr<Cursor>> cursors;
  detail::Connection* transaction = nullptr;  // the connection of a running transaction
  ~Database() { magic = 0; }
};

struct Filter {
  Cursor* owner = nullptr;
  std::uint16_t priority = 0;
  bool active = false;
  detail::Predicate where;
};

namespace detail {

struct Position {
  enum class Kind : std::uint8_t { Bof, Eof, On, Crack } kind = Kind::Bof;
  std::vector<Bound> key;  // the current index's key values (bound form)
  std::int64_t rowid = 0;
};

struct RangeSpec {
  std::vector<Bound> key;  // the first n key fields
  bool inclusive = true;
};

struct LinkSpec {
  Cursor* master = nullptr;
  std::uint16_t masterField = 0;  // 0-based
  std::uint16_t detailField = 0;  // 0-based
};

}  // namespace detail

struct Cursor {
  std::uint32_t magic = kCursorMagic;
  Database* db = nullptr;
  detail::Connection* conn = nullptr;
  std::shared_ptr<detail::TableInfo> table;
  detail::TableShare* share = nullptr;  // null for temporary tables
  bool readOnly = false;
  bool exclusive = false;
  bool linkMode = false;

  int index = -1;  // into table->indexes; -1: record order
  std::vector<detail::KeyElem> elems;  // the index's key elements, then the record identity
  bool uniqueKey = false;              // the index is unique

  detail::Position pos;
  // The current record's values while pos is On and it was read.
  std::vector<Value> current;
  bool haveCurrent = false;

  std::optional<detail::RangeSpec> low, high;
  std::optional<detail::LinkSpec> link;
  std::vector<Cursor*> details;
  std::vector<std::unique_ptr<Filter>> filters;
  // Range and active filters as one condition, rebuilt when they change.
  detail::Predicate fixedWhere;

  std::set<std::int64_t> locks;  // records this cursor holds

  ~Cursor() { magic = 0; }
};

namespace detail {

// The process-wide engine. `mu` guards the session table and the counts.
struct Engine {
  std::mutex mu;
  int refs = 0;
  std::array<std::unique_ptr<Session>, 256> sessions;  // [0] the default
  std::uint64_t nextSerial = 1;
  AliasStore aliases;
  std::mutex logMu;
  std::function<void(std::string_view)> log;
  std::atomic<std::uint32_t> databases{0};
  std::atomic<std::uint32_t> cursors{0};
  std::atomic<std::uint32_t> connections{0};
};

Engine& TheEngine();
bool Running();
void Log(std::string_view line);

// Handle checks: kInvalidHandle (and kNotInitialized before Init).
Status Check(const Session* s);
Status Check(const Database* d);
Status Check(const Cursor* c);

// The calling thread's current session (the default one when it has none).
Session* CurrentSession();

// The canonical form of a folder text: "\" read as "/", found without case,
// symbolic links resolved, a trailing "/". kNoSuchDatabase when it is not
// an existing folder.
Status CanonicalFolder(std::string_view folder, std::string* out);
// The database's connection to a folder, opened on first use; with create
// the storage file is made when missing.
Status ConnectionFor(Database* db, const std::string& folder, bool create, Connection** out);
// The folder and table name a table text names in a database.
Status ResolveTable(Database* db, std::string_view nameOrPath, std::string* folder, std::string* table);

// Cursor internals shared by the files of the engine.
void SetIndex(Cursor* c, int index);
void RebuildFixedWhere(Cursor* c);
// The whole visible condition: range, active filters and link.
Predicate Visible(const Cursor* c);
// The current index's key of a row of values (bound form).
std::vector<Bound> KeyOfValues(const Cursor* c, const std::vector<Value>& values);
void ReleaseLocks(Cursor* c);
void ReleaseLock(Cursor* c, std::int64_t rowid);
void ForgetCurrent(Cursor* c);
// Removes and frees a cursor of its database.
void DestroyCursor(Cursor* c);
// Closes a database's cursors and connections and frees it.
void DestroyDatabase(Database* db);

}  // namespace detail
}  // namespace dbe
