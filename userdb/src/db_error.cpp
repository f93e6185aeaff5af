// The error of the user database routines.
#include "userdb/db_error.h"

#include "dbe/status.h"

namespace lark::userdb {

// The message shown by what() is the composed text; table and native are kept apart for callers
// that want them.
DbError::DbError(dbe::Status status, std::string table, std::string native, const std::string& text)
    : std::runtime_error(text), status_(status), table_(std::move(table)), native_(std::move(native)) {}

DbError EngineError(dbe::Status status, std::string_view table) {
  dbe::ErrorInfo info;
  std::string native;
  std::string name(table);
  // The engine's details are used only when its last error carries the same status, so an older,
  // unrelated error cannot supply the native text or table.
  if (dbe::GetLastError(&info) == dbe::kOk && info.code == status) {
    native = info.native;
    if (!info.table.empty()) name = info.table;
  }
  // For example "USERS: " followed by the status message and, when the engine gave one, its native
  // text in brackets.
  std::string text = name.empty() ? std::string() : name + ": ";
  text += dbe::StatusMessage(status);
  if (!native.empty()) text += " (" + native + ")";
  return DbError(status, std::move(name), std::move(native), text);
}

DbError Refusal(dbe::Status status, std::string_view table, std::string_view why) {
  // A refusal has no native text; the reason given is the whole message.
  return DbError(status, std::string(table), std::string(), std::string(why));
}

}  // namespace lark::userdb
