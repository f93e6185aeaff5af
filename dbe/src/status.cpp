// Status message texts and the thread's last error.
#include <algorithm>
#include <array>
#include <new>
#include <utility>

#include "dbe/status.h"
#include "errors.h"

namespace dbe {
namespace {

struct Message {
  Status code;
  std::string_view text;
};

// StatusMessage searches this table linearly, so the order of entries does not matter. Any code
// missing from the table reads "Unknown status.".
constexpr std::array kMessages = {
    Message{kOk, "Success."},
    Message{kBof, "At the beginning of the table."},
    Message{kEof, "At the end of the table."},
    Message{kNoCurrentRecord, "No current record."},
    Message{kRecordNotFound, "Record not found."},
    Message{kEndOfBlob, "End of BLOB."},
    Message{kKeyViolation, "Key violation."},
    Message{kRecordLocked, "Record locked by another user."},
    Message{kTableInUse, "Table is in use by another session."},
    Message{kNoSuchTable, "Table does not exist."},
    Message{kNoSuchDatabase, "Alias or folder not found."},
    Message{kNoSuchField, "Field or index not found."},
    Message{kInvalidValue, "Invalid value."},
    Message{kInvalidFilter, "Invalid filter expression."},
    Message{kSqlError, "SQL error."},
    Message{kNotSupported, "Operation not supported."},
    Message{kReadOnly, "Table or BLOB is read-only."},
    Message{kInvalidHandle, "Invalid handle."},
    Message{kNotInitialized, "Database engine not initialized."},
    Message{kNoFreeSession, "No free session."},
    Message{kIoError, "Table file error."},
    Message{kBlobNotOpen, "BLOB not open."},
    Message{kTableExists, "Table already exists."},
    Message{kInvalidName, "Invalid name."},
    Message{kTransactionState, "Transaction state does not allow this."},
    Message{kOutOfMemory, "Out of memory."},
};

// Each thread keeps its own last error; SetError on one thread never changes what GetLastError
// returns on another.
thread_local ErrorInfo tLastError;

}  // namespace

std::string_view StatusMessage(Status status) noexcept {
  const auto* m = std::find_if(kMessages.begin(), kMessages.end(),
                               [status](const Message& x) { return x.code == status; });
  return m == kMessages.end() ? std::string_view("Unknown status.") : m->text;
}

// The returned status belongs to this call, not to the stored error. A copy that runs out of
// memory gives kOutOfMemory.
Status GetLastError(ErrorInfo* out) noexcept {
  if (!out) return kInvalidHandle;
  try {
    *out = tLastError;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return kOk;
}

namespace detail {

// Returns the code it stores, so callers can write "return SetError(...)". When an assignment runs
// out of memory, the code is still set. Texts assigned before the failure hold the new error, and
// later ones keep the previous error's text.
Status SetError(Status code, std::string_view table, std::string_view field, std::string_view native,
                std::string_view sql) noexcept {
  try {
    tLastError.code = code;
    tLastError.table.assign(table);
    tLastError.field.assign(field);
    tLastError.native.assign(native);
    tLastError.sql.assign(sql);
  } catch (const std::bad_alloc&) {
    tLastError.code = code;
  }
  return code;
}

}  // namespace detail
}  // namespace dbe
