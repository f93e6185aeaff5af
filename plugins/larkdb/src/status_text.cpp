// Message texts of database statuses.
#include "larkdb/status_text.h"

#include "larkdb/sql_slots.h"
#include "pluginlib/session_pool.h"

namespace lark::larkdb {
namespace {

struct LibraryText {
  dbe::Status status;
  std::string_view text;
};

// Texts for the plug-in's own statuses and the SQL slot timeout, searched before the database's
// messages.
constexpr LibraryText kLibraryTexts[] = {
    {plugin::kLibFailure, "General failure of the database layer."},
    {plugin::kNoFieldToPut, "No such field to put a value into."},
    {plugin::kFieldNotReadable, "Field cannot be read."},
    {kSqlSlotTimeout, "Timed out waiting for an SQL slot"},
};

}  // namespace

// Any status missing from the table falls through to dbe::StatusMessage.
std::string_view DatabaseErrorText(dbe::Status status) noexcept {
  for (const LibraryText& t : kLibraryTexts) {
    if (t.status == status) return t.text;
  }
  return dbe::StatusMessage(status);
}

}  // namespace lark::larkdb
