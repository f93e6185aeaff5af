// Custom fields: their names, and their access letters in FIELDS.
#include "module_state.h"
#include "support/text.h"
#include "userdb/names.h"
#include "userdb/schema.h"

namespace lark::userdb {

std::vector<std::string> UserDb::ListCustomFields() {
  State& s = s_->Begin();
  const std::uint16_t field = s.fields.NeedField(kField);
  std::vector<std::string> out;
  for (bool more = s.fields.First(); more; more = s.fields.Next()) {
    // Names are upper-cased here, so a FIELDS row written in mixed case lists in upper case.
    std::string name = UpperAscii(s.fields.Text(field));
    // FIELDS can hold rows for the fixed columns (SetColumnAccess adds them); they are left out of
    // the list.
    if (!IsFixedUserField(name)) out.push_back(std::move(name));
  }
  return out;
}

bool UserDb::GetFieldAccess(std::string_view name, char* letter) {
  State& s = s_->Begin();
  if (!s.FindFieldsRow(name)) return s.Refuse("FIELDS has no row " + std::string(name));
  const std::string access = s.fields.Text(s.fields.NeedField(kFieldAccess));
  *letter = access.empty() ? '\0' : access.front();
  return true;
}

bool UserDb::SetFieldAccess(std::string_view name, char letter) {
  State& s = s_->Begin();
  if (!s.FindFieldsRow(name)) return s.Refuse("FIELDS has no row " + std::string(name));
  s.fields.Write(true, [&] {
    // The letter is stored as a one-character text in the row FindFieldsRow made current.
    s.fields.Put(s.fields.NeedField(kFieldAccess), dbe::Value::Text(std::string(1, letter)));
  });
  s.fields.SaveChanges();
  return true;
}

bool UserDb::SetColumnAccess(std::string_view column, char letter) {
  State& s = s_->Begin();
  // Field matches the column name without case; a miss is a refusal, not a DbError.
  const dbe::FieldDesc* f = s.users.Field(column);
  if (!f) return s.Refuse("USERS has no field " + std::string(column));
  // The row takes the column's own spelling from USERS rather than the caller's.
  s.PutFieldsRow(std::string(f->name), letter);
  return true;
}

}  // namespace lark::userdb
