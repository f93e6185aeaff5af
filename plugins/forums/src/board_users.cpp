// The user-table look-ups of posting and mail.
#include "forums/board_users.h"

#include <optional>

#include "pluginlib/cursor.h"
#include "support/text.h"
#include "userdb/schema.h"

namespace lark::forums {
namespace {

constexpr std::string_view kMailName = "MAIL_NAME";
constexpr std::string_view kMailAlias = "MAIL_ALIAS";
// FIELDS letters that let users set a field themselves.
constexpr std::string_view kUserSettable = "IW";

// Whether USERS has the column and FIELDS leaves it to the operator.
bool OperatorField(plugin::Cursor& users, std::optional<plugin::Cursor>& fields, std::string_view column) {
  if (users.FieldNumber(column) == 0) return false;
  // FIELDS is opened only on first need. CountedColumns passes the same optional, so both columns
  // share one cursor.
  if (!fields) fields.emplace(userdb::kFieldsTable, true, userdb::kAlias);
  if (fields->OpenStatus() != dbe::kOk) return true;
  if (fields->FindKey(column) != dbe::kOk) return true;
  const std::string access = fields->GetFieldTextByName(userdb::kFieldAccess);
  // The empty test comes first because front() needs a character.
  return access.empty() || kUserSettable.find(UpperAscii(access).front()) == std::string_view::npos;
}

// The mail columns that count, for one open USERS cursor.
struct MailColumns {
  bool name = false;
  bool alias = false;
};

MailColumns CountedColumns(plugin::Cursor& users) {
  std::optional<plugin::Cursor> fields;
  return {OperatorField(users, fields, kMailName), OperatorField(users, fields, kMailAlias)};
}

}  // namespace

MailIdentity LookUpMailIdentity(std::string_view login) {
  MailIdentity out;
  // An empty login, or one longer than the users' name field, leaves the identity empty with user
  // false.
  if (login.empty() || login.size() > userdb::kNameSize) return out;
  plugin::Cursor users(userdb::kUsersTable, true, userdb::kAlias);
  if (users.OpenStatus() != dbe::kOk) return out;
  const MailColumns columns = CountedColumns(users);
  // Rows are keyed by the upper-cased login. A mail column that users may set themselves is never
  // read, so its value stays empty here.
  if (users.FindKey(UpperAscii(login)) != dbe::kOk) return out;
  out.user = true;
  if (columns.name) out.name = users.GetFieldTextByName(kMailName);
  if (columns.alias) out.alias = users.GetFieldTextByName(kMailAlias);
  return out;
}

bool NamesOtherUser(std::string_view name, std::string_view login) {
  const kzbind::BoardName typed(name);
  // A name that BoardName finds empty names nobody.
  if (typed.Empty()) return false;
  plugin::Cursor users(userdb::kUsersTable, true, userdb::kAlias);
  // When USERS cannot be opened, the name is taken as naming no other user.
  if (users.OpenStatus() != dbe::kOk) return false;
  const MailColumns columns = CountedColumns(users);
  users.SetToBegin();
  while (users.Next() == dbe::kOk) {
    const std::string other = users.GetFieldTextByName(userdb::kLoginName);
    // The poster's own row is skipped, so a name that matches only their own login or mail fields
    // does not count.
    if (EqualNoCase(other, login)) continue;
    // Answers at the first other user whose login, or counted mail name or alias, the typed name
    // names.
    if (typed.Names(other) || (columns.name && typed.Names(users.GetFieldTextByName(kMailName))) ||
        (columns.alias && typed.Names(users.GetFieldTextByName(kMailAlias))))
      return true;
  }
  return false;
}

bool NamesBoardUser(std::string_view name, std::string_view login) {
  return !kzbind::BoardName(name).Empty() && kzbind::BoardHoldsName(name, login);
}

}  // namespace lark::forums
