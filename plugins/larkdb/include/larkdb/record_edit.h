// The commands "add" and "edit": a posted form written into the main table
// of an "A" or "E" view, then the command's template run on the written
// record (or the error template showing what failed).
//
// The form's fields go into the columns of the same names, in form order,
// except reserved names (at least 8 characters beginning with "LARKDB_",
// without case) and names without a column. A BLOB column takes the value
// whole (an empty value empties it); any other column takes a non-empty
// value converted by type and keeps its value for an empty one. A value
// the column cannot take refuses the whole write. The columns
// LARKDB_OWNER_NAME, LARKDB_OWNER_IP, LARKDB_DATE_CREATED,
// LARKDB_TIME_CREATED, LARKDB_DATE_UPDATED and LARKDB_TIME_UPDATED, where
// the table has them, record the owner and the local date and time.
//
// Nothing is written without a form, for an overflowed form, after a failed
// view step or without a usable main cursor. "edit" finds its record by
// the posted LARKDB_KEY: the key values as written (no "~" decoding),
// separated by ",", blanks after a "," skipped; it locks the record before
// the write and releases the lock on every way out. A write the
// database's files refuse (a full disk, a failed or read-only file) stores
// nothing, is logged in one line and answers 503 instead of a page.
//
// Owners: with a login the owner is the login; without one a posted
// LARKDB_OWNER_NAME is stored as given unless it names a registered user
// (a key of USERS in "Larkspire", upper-cased), which stores an empty
// owner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lark/serverdata.h"
#include "larkdb/request.h"
#include "pluginlib/cursor.h"
#include "pluginlib/form_type.h"
#include "pluginlib/local_clock.h"

namespace lark::larkdb {

enum EditMode : int { kEditRecord = 0, kAddRecord = 1 };

inline constexpr std::string_view kKeyField = "LARKDB_KEY";
inline constexpr std::string_view kOwnerNameColumn = "LARKDB_OWNER_NAME";
inline constexpr std::string_view kOwnerIpColumn = "LARKDB_OWNER_IP";
inline constexpr std::string_view kDateCreatedColumn = "LARKDB_DATE_CREATED";
inline constexpr std::string_view kTimeCreatedColumn = "LARKDB_TIME_CREATED";
inline constexpr std::string_view kDateUpdatedColumn = "LARKDB_DATE_UPDATED";
inline constexpr std::string_view kTimeUpdatedColumn = "LARKDB_TIME_UPDATED";

// postSlot and form as for QueryPage (commands.h); addMode kAddRecord or
// kEditRecord; templateName the request's component 1. Results as
// MAKEPAGE's: the template's, 401 when the view's access check refused,
// 404 for any other view failure (without the error template).
std::int32_t ldbEdit(SERVERDATA* sd, int postSlot, std::shared_ptr<plugin::FormType> form, int addMode,
                     RequestType& request, std::string_view templateName, const char* outPath, bool showErrors);

// Whether the client owns the cursor's current record: 1 when the record's
// LARKDB_OWNER_NAME is empty and its LARKDB_OWNER_IP equals the client's
// address text, or when the connection's LoginName is not empty and equals
// the record's LARKDB_OWNER_NAME (exact compares); else 0.
int OwnsRecord(plugin::Cursor& cursor, const SERVERDATA* sd);

// The owner name an add, or the claim of an anonymous record, stores: the
// login when there is one; else `posted`, or "" when `posted` names a
// registered user (or the user table cannot be read).
std::string OwnerNameToStore(const SERVERDATA* sd, std::string_view posted);

// Put the date or the time of day of `now` (milliseconds = second x 1000)
// into field n of the record buffer; the cursor's status.
dbe::Status PutTodayDate(plugin::Cursor& cursor, std::uint16_t n, const plugin::LocalDateTime& now);
dbe::Status PutTimeOfDay(plugin::Cursor& cursor, std::uint16_t n, const plugin::LocalDateTime& now);

}  // namespace lark::larkdb
