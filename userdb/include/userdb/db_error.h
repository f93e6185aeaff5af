// The error of the user database routines: an engine failure (dbe's status
// with its message, the table and the storage layer's own text) or a value
// the routines refuse to write. Thrown inside userdb and the programs that
// link it; each program catches it in the command that ran the routine.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "dbe/status.h"

namespace lark::userdb {

class DbError : public std::runtime_error {
 public:
  // `text` is the whole message; the parts stay readable on their own.
  DbError(dbe::Status status, std::string table, std::string native, const std::string& text);

  dbe::Status status() const noexcept { return status_; }
  const std::string& table() const noexcept { return table_; }
  const std::string& native() const noexcept { return native_; }

 private:
  dbe::Status status_;
  std::string table_;
  std::string native_;
};

// The error of a failed engine call on `table`: dbe's message for the
// status, the table and native text of GetLastError when it tells of this
// status, e.g. "USERS: Table in use. (...)".
DbError EngineError(dbe::Status status, std::string_view table);

// A refusal of the routines themselves, carrying `status` (kInvalidValue
// for a value that would not survive being stored).
DbError Refusal(dbe::Status status, std::string_view table, std::string_view why);

}  // namespace lark::userdb
