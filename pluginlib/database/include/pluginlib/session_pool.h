// The database session pool of a library: slots indexed by the engine's
// session number (1..255), each holding a session with the databases and
// tables it has opened, so that later requests on the same session reuse
// them. A page request or worker thread takes a slot, uses it on that
// thread only, and gives it back; idle sessions are kept for the next
// taker. Each library that links this keeps its own pool over the one
// engine of the process.
//
// Statuses are the engine's (dbe/status.h), plus the library's own:
// kLibFailure (10756: no memory, no current slot, not found, name exists,
// compile error), kNoFieldToPut (9985) and kFieldNotReadable (9986).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dbe/dbe.h"

namespace lark::plugin {

inline constexpr dbe::Status kLibFailure = 10756;
inline constexpr dbe::Status kNoFieldToPut = 9985;
inline constexpr dbe::Status kFieldNotReadable = 9986;

inline constexpr int kMaxSessionSlots = 255;

// One database a session opened: its name as given (empty for the
// standard database) and the engine's handle.
struct DatabaseType {
  std::string name;
  dbe::Database* handle = nullptr;
};

// One table a session opened, with the engine cursor every Cursor on it
// clones. A table named with a folder is opened in the standard database by
// its full path; `folder` then holds that folder ("/"-separated, with its
// trailing "/"), else it is empty. Descriptors are numbered from 1 (fields[0]
// is field 1); nameIndex holds field numbers sorted by name without case.
struct TableType {
  DatabaseType* database = nullptr;
  std::string name;
  std::string folder;
  bool readOnly = false;
  dbe::Status openStatus = dbe::kOk;
  dbe::Cursor* cursor = nullptr;
  dbe::CursorProps props;
  std::vector<dbe::FieldDesc> fields;
  std::vector<std::uint16_t> nameIndex;
};

// Whether a release closes sessions beyond the limit (the page-script engine
// and the database-page plug-in) or keeps every idle session and closes only
// those marked bad (the other libraries).
enum class IdlePolicy : std::uint8_t { kCloseOverLimit, kKeepIdle };

// Sets the pool up. With engineFlag non-zero the engine is started for the
// process (its first Init reads the alias file of the program folder) and a
// failure is answered; otherwise the library takes one more reference on an
// engine that another component started, and works without one until then.
dbe::Status InitDatabaseLayer(int engineFlag, int limit, IdlePolicy policy = IdlePolicy::kCloseOverLimit);
// Gives the library's engine reference back. Sessions still open are not
// closed here; the engine closes them when its last reference goes.
void ExitDatabaseLayer();

// Takes a slot: one try, and with wait non-zero up to 10 more, one second
// apart. Answers the slot number (1..255) or 0, counting an error. The
// slot's session becomes the calling thread's current session.
int AcquireSessionSlot(int wait);
// Gives a slot back: closed when marked bad or, under kCloseOverLimit, when
// more sessions are open than the limit; otherwise kept idle. The thread's
// previous session becomes current again. Slots outside 1..255 and slots
// not in use are left alone.
void ReleaseSessionSlot(int slot);
// The slot of the calling thread's current session, or 0.
int CurrentSessionSlot();
// Makes a slot in use the calling thread's current session.
void SelectSessionSlot(int slot);
// Counts an error; for a slot 1..255 its session is closed at release.
void MarkSessionSlotBad(int slot);
void MarkCurrentSessionSlotBad();

struct SessionStats {
  std::uint32_t sessions = 0;   // from the engine
  std::uint32_t databases = 0;  // from the engine
  std::uint32_t cursors = 0;    // from the engine
  std::uint32_t slotsInUse = 0;
  std::uint32_t errors = 0;
};
SessionStats GetSessionStats();

// The slot's database of that name (without case; empty: the standard
// database), opened on first use. Answers the status and *out (null on
// failure).
dbe::Status GetDatabasePtr(DatabaseType** out, std::string_view name, int slot);
// The current slot's table, opened on first use. `database` is an alias, a
// folder (a text holding "/" or "\"), or empty for the standard database.
// Tables of one name in different folders, or opened read-only and not, are
// different entries. A failure marks the slot bad; kLibFailure when there is
// no current slot, no table name, or the path is too long.
dbe::Status GetTablePtr(TableType** out, std::string_view table, bool readOnly, std::string_view database);
// Reads the properties and descriptors of the table's cursor and builds the
// name index. False on failure.
bool InitTable(TableType& table);
// Runs one SQL statement on the current slot's database; rows are dropped.
// The binder, when given, binds the statement's parameters (dbe/sql.h).
dbe::Status ExecSql(std::string_view sql, std::string_view database, const dbe::SqlBinder* binder = nullptr);

// The pool lock: held around table opens and cursor construction,
// destruction, index switches and moves forward. Reentrant.
std::recursive_mutex& PoolLock();

// The pause between retries (sessions, databases, record locks). Tests
// install a function that records the pauses instead of sleeping; null
// restores the real sleep.
using DatabaseSleepFn = void (*)(std::chrono::milliseconds);
void SetDatabaseSleep(DatabaseSleepFn fn);
void DatabaseSleep(std::chrono::milliseconds ms);

// A slot held for a scope: acquired at construction, released at the end.
class ScopedSessionSlot {
 public:
  explicit ScopedSessionSlot(int wait) : slot_(AcquireSessionSlot(wait)) {}
  ~ScopedSessionSlot() {
    if (slot_ != 0) ReleaseSessionSlot(slot_);
  }
  ScopedSessionSlot(const ScopedSessionSlot&) = delete;
  ScopedSessionSlot& operator=(const ScopedSessionSlot&) = delete;
  int slot() const noexcept { return slot_; }
  explicit operator bool() const noexcept { return slot_ != 0; }

 private:
  int slot_;
};

}  // namespace lark::plugin
