// Users: adding one from the template, its password, deleting it with its
// places in the rules' user lists, and the user list and custom-field
// values of the User Manager.
#include "module_state.h"
#include "record_copy.h"
#include "support/text.h"
#include "userdb/field_values.h"
#include "userdb/names.h"
#include "userdb/password_hash.h"
#include "userdb/schema.h"
#include "userdb/text_list.h"

namespace lark::userdb {
namespace {

std::string NoUser(std::string_view name) { return "there is no user " + UpperAscii(name); }

}  // namespace

// Name and password are checked before the database is touched. Login, password type and hash are
// put after any copy from the template, so they win over its values.
bool UserDb::AddUser(std::string_view name, std::string_view password, std::string_view templateUser) {
  State& s = s_->Begin();
  if (!ValidLoginName(name)) return s.Refuse(std::string(kLoginNameRule));
  if (!ValidPassword(password)) return s.Refuse(std::string(kPasswordRule));
  const std::string login = UpperAscii(name);
  Table& users = s.users;
  users.New();
  if (!templateUser.empty()) {
    // A separate cursor, so looking up the template does not move s.users or replace its buffer. A
    // template that is not found is skipped.
    Table tpl;
    tpl.Open(s.db, kUsersTable);
    if (tpl.FindKey({dbe::Value::Text(templateUser)})) CopyRecordFields(tpl, users);
  }
  users.Put(users.NeedField(kLoginName), dbe::Value::Text(login));
  users.Put(users.NeedField(kPassType), dbe::Value::Integer(kPassTypeCrc));
  users.Put(s.passHash, dbe::Value::Integer(PasswordHash(password)));
  // A duplicate login comes back as "the user NAME exists already".
  return s.Post(users, "the user " + login);
}

bool UserDb::ChangePassword(std::string_view name, std::string_view password) {
  State& s = s_->Begin();
  if (!ValidPassword(password)) return s.Refuse(std::string(kPasswordRule));
  try {
    // The user is read locked for writing. Write cancels the edit when a put or the modify throws,
    // and the DbError turns into a refusal.
    if (!s.FindUser(name, true)) return s.Refuse(NoUser(name));
    s.users.Write(true, [&] {
      s.users.Put(s.users.NeedField(kPassType), dbe::Value::Integer(kPassTypeCrc));
      s.users.Put(s.passHash, dbe::Value::Integer(PasswordHash(password)));
    });
  } catch (const DbError& e) {
    return s.Refuse(e.what());
  }
  s.users.SaveChanges();
  return true;
}

bool UserDb::DeleteUser(std::string_view name) {
  State& s = s_->Begin();
  // The user's removal and every rule edit go into one transaction, which is committed only at the
  // end.
  Transaction tx(s.db);
  if (!s.FindUser(name, true)) return s.Refuse(NoUser(name));
  s.users.Delete();
  const std::string login = UpperAscii(name);
  for (bool more = s.access.First(); more; more = s.access.Next()) {
    // Only rules that list the login are written, and an emptied list is stored as blank.
    const auto cleaned = RemoveFromList(s.access.Text(s.ruleUsers), login);
    if (!cleaned) continue;
    s.access.Put(s.ruleUsers, cleaned->empty() ? dbe::Value::Blank()
                                               : dbe::Value::Bytes({cleaned->begin(), cleaned->end()}));
    s.access.Modify();
  }
  tx.Commit();
  return true;
}

std::vector<std::string> UserDb::LoginNames() {
  State& s = s_->Begin();
  const std::uint16_t login = s.users.NeedField(kLoginName);
  std::vector<std::string> out;
  for (bool more = s.users.First(); more; more = s.users.Next()) out.push_back(s.users.Text(login));
  return out;
}

// Answers the first login at or after the upper-cased text, or the last login when none follows,
// or "" for an empty table. With ANN and BOB, "ca" answers BOB.
std::string UserDb::NearestLoginName(std::string_view text) {
  State& s = s_->Begin();
  const std::uint16_t login = s.users.NeedField(kLoginName);
  if (s.users.FindNearest({dbe::Value::Text(UpperAscii(text))}) || s.users.Last()) return s.users.Text(login);
  return {};
}

std::uint32_t UserDb::UserCount() { return s_->Begin().users.RecordCount(); }

// values is cleared only once the user is found, so a refusal leaves it as it was. A custom field
// that has no column in USERS answers "".
bool UserDb::GetUserFieldValues(std::string_view name, std::vector<FieldValue>* values) {
  const std::vector<std::string> names = ListCustomFields();
  State& s = *s_;
  if (!s.FindUser(name)) return s.Refuse(NoUser(name));
  values->clear();
  for (const std::string& f : names) {
    const dbe::FieldDesc* column = s.users.Field(f);
    values->push_back({f, column ? FieldValueText(*column, s.users.Get(column->number)) : std::string()});
  }
  return true;
}

bool UserDb::SetUserFieldValues(std::string_view name, std::span<const FieldValue> values) {
  State& s = s_->Begin();
  // Every value is checked before the record is read for writing.
  struct Put {
    const dbe::FieldDesc* column;
    dbe::Value value;
  };
  std::vector<Put> puts;
  for (const FieldValue& v : values) {
    // The column pointers point into the users table's field list and hold while that table stays
    // open.
    const dbe::FieldDesc* column = s.users.Field(v.field);
    // Fixed fields are refused before unknown ones, and the first bad value refuses the whole call
    // with nothing written.
    if (IsFixedUserField(v.field)) return s.Refuse(UpperAscii(v.field) + " is not a custom field");
    if (!column) return s.Refuse("USERS has no field " + v.field);
    auto value = FieldValueFromText(*column, v.text);
    if (!value) return s.Refuse("the value of " + column->name + " is not valid: " + v.text);
    puts.push_back({column, std::move(*value)});
  }
  if (!s.FindUser(name, true)) return s.Refuse(NoUser(name));
  s.users.Write(true, [&] {
    for (const Put& p : puts) s.users.Put(p.column->number, p.value);
  });
  s.users.SaveChanges();
  return true;
}

}  // namespace lark::userdb
