// Statuses of the database engine: a 16-bit value, 0 for success, each with
// a message text, and the last error of the calling thread with its
// context texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbe/export.h"

namespace dbe {

using Status = std::uint16_t;

inline constexpr Status kOk = 0;
// Positions: before the first record, after the last, between records.
inline constexpr Status kBof = 8705;
inline constexpr Status kEof = 8706;
inline constexpr Status kNoCurrentRecord = 8709;
// No record has the key asked for.
inline constexpr Status kRecordNotFound = 8710;
// A BLOB read gave fewer bytes than asked (also none).
inline constexpr Status kEndOfBlob = 8711;
// An insert or change would give two records the same unique key.
inline constexpr Status kKeyViolation = 9729;
// The record is locked by another cursor, session or process, or the
// database stayed busy for the whole busy time-out. Callers retry.
inline constexpr Status kRecordLocked = 10241;
// The table is open elsewhere (exclusive use refused) or held for exclusive
// use by another session (shared use refused).
inline constexpr Status kTableInUse = 10242;
inline constexpr Status kNoSuchTable = 10024;
inline constexpr Status kNoSuchDatabase = 10025;  // alias or folder
inline constexpr Status kNoSuchField = 10026;     // field or index
// A value out of the field's range, an invalid date or time, a blank
// required field, a text longer than its field, a bad table definition.
inline constexpr Status kInvalidValue = 10027;
// A filter buffer that is malformed or compares unlike types.
inline constexpr Status kInvalidFilter = 10028;
inline constexpr Status kSqlError = 10029;
inline constexpr Status kNotSupported = 10030;
// A write through a read-only cursor or a BLOB opened read-only.
inline constexpr Status kReadOnly = 10031;
inline constexpr Status kInvalidHandle = 10032;
inline constexpr Status kNotInitialized = 10033;
inline constexpr Status kNoFreeSession = 10034;
inline constexpr Status kIoError = 10035;
inline constexpr Status kBlobNotOpen = 10036;
inline constexpr Status kTableExists = 10037;
// A name refused before anything is touched (alias, table, field, index).
inline constexpr Status kInvalidName = 10038;
// Begin while a transaction runs, commit or rollback without one.
inline constexpr Status kTransactionState = 10039;
inline constexpr Status kOutOfMemory = 10040;

// The message text of a status; "Unknown status." for any other value.
DBE_API std::string_view StatusMessage(Status status) noexcept;

// The last failure of a call made on this thread: its status and four
// context texts (table, field, the storage layer's own message, the SQL
// text or ""). A success leaves it as it was.
struct ErrorInfo {
  Status code = kOk;
  std::string table;
  std::string field;
  std::string native;
  std::string sql;
};
DBE_API Status GetLastError(ErrorInfo* out) noexcept;

}  // namespace dbe
