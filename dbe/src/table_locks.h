// Table opens and record locks that hold across threads, sessions and
// processes: a registry in the process, and open-file-description locks on
// one lock file per table, "<folder>/tables.locks/<TABLE>.lck" (byte 0:
// the table is open, shared or exclusive; byte 1 + n: record n is locked).
// The process keeps one descriptor per lock file while it uses the table;
// the locks vanish with the process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbe/status.h"

namespace dbe {
struct Session;
}

namespace dbe::detail {

struct TableShare;

enum class OpenMode : std::uint8_t { Shared, Exclusive };

// Registers one open of a table by a session. Shared is refused while
// another session (in any process) holds the table exclusively; Exclusive
// while another session has it open at all (the session's own opens do not
// stand in the way). kTableInUse on refusal. Changes of a table's
// structure take an Exclusive open for their duration.
Status OpenShare(const std::string& folder, std::string_view table, const Session* session, OpenMode mode,
                 TableShare** out);
// Undoes one OpenShare.
void CloseShare(TableShare* share, const Session* session, OpenMode mode);

// Record locks by owner (a cursor). Locking a record the owner holds is a
// success; one another owner holds answers kRecordLocked.
Status LockRecord(TableShare* share, std::int64_t rowid, const void* owner);
void UnlockRecord(TableShare* share, std::int64_t rowid, const void* owner);
bool HoldsRecord(TableShare* share, std::int64_t rowid, const void* owner);

// For tests: the number of tables the process has registered.
std::size_t ShareCount();

}  // namespace dbe::detail
