// The owner and time stamps of records that "add" and "edit" write.
#include <string>

#include "larkdb/record_edit.h"
#include "pluginlib/day_number.h"
#include "pluginlib/small_text.h"
#include "support/text.h"
#include "userdb/schema.h"

namespace lark::larkdb {
namespace {

// Gives an empty view when there is no server data or no login name.
std::string_view LoginOf(const SERVERDATA* sd) {
  return sd && sd->LoginName ? std::string_view(sd->LoginName) : std::string_view();
}

// Whether the name is a key of the user table; a table that cannot be read
// counts as naming one.
bool NamesRegisteredUser(std::string_view name) {
  // A user table that does not open counts as naming a user, so OwnerNameToStore then stores no
  // posted name.
  plugin::Cursor users(userdb::kUsersTable, true, userdb::kAlias);
  if (users.OpenStatus() != dbe::kOk) return true;
  // A name longer than the key size cannot be a key, so the lookup is skipped.
  if (name.size() > userdb::kNameSize) return false;
  // The key is upper-cased as ASCII before the lookup. Any status other than not found or end of
  // file counts as a match.
  const dbe::Status s = users.FindKey(UpperAscii(name));
  return s == dbe::kOk || (s != dbe::kRecordNotFound && s != dbe::kEof);
}

}  // namespace

// Returns 1 when the login equals the stored owner name. When no owner name is stored, it returns
// 1 only if the stored owner address equals the client's address text. An anonymous record whose
// address matches therefore gives 1, and any other case gives 0.
int OwnsRecord(plugin::Cursor& cursor, const SERVERDATA* sd) {
  const std::string owner = cursor.GetFieldTextByName(kOwnerNameColumn);
  const std::string_view login = LoginOf(sd);
  if (!login.empty() && login == owner) return 1;
  if (!owner.empty() || !sd) return 0;
  char address[plugin::kAddressTextSize];
  plugin::ClientAddressText(sd, address);
  return cursor.GetFieldTextByName(kOwnerIpColumn) == address ? 1 : 0;
}

// A login always wins. Without one, a posted name is kept only if it is not a registered user:
// posted "ann" not in the table gives "ann", while a registered "ann" gives "".
std::string OwnerNameToStore(const SERVERDATA* sd, std::string_view posted) {
  const std::string_view login = LoginOf(sd);
  if (!login.empty()) return std::string(login);
  if (posted.empty() || NamesRegisteredUser(posted)) return {};
  return std::string(posted);
}

// The date is stored as the text of its day number.
dbe::Status PutTodayDate(plugin::Cursor& cursor, std::uint16_t n, const plugin::LocalDateTime& now) {
  return cursor.PutField(n, std::to_string(plugin::DayNumber(now.year, now.month, now.day)));
}

// The parts are not zero-padded: 9:05:03 is stored as "9:5:3".
dbe::Status PutTimeOfDay(plugin::Cursor& cursor, std::uint16_t n, const plugin::LocalDateTime& now) {
  return cursor.PutField(n, std::to_string(now.hour) + ":" + std::to_string(now.minute) + ":" +
                                std::to_string(now.second));
}

}  // namespace lark::larkdb
