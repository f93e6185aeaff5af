// new: a user registers from a form, DEFAULT's row the starting content.
#include <optional>
#include <set>
#include <string>

#include "held_names.h"
#include "page_run.h"
#include "pluginlib/security.h"
#include "profile/commands.h"
#include "support/text.h"
#include "userdb/names.h"
#include "userdb/password_hash.h"
#include "userdb/schema.h"

namespace lark::profile {
namespace {

constexpr char kRegistrable[] = {userdb::kFieldInit, userdb::kFieldWrite, '\0'};

// The password hash as USERS stores it, for a password of 1 to 79
// characters without a NUL byte whose hash is not 0; nothing otherwise.
std::optional<std::int32_t> NewPasswordHash(std::string_view password) {
  if (!userdb::ValidPassword(password) || password.find('\0') != std::string_view::npos) return std::nullopt;
  const auto hash = static_cast<std::int32_t>(plugin::PasswordHash(password, userdb::kPasswordStart));
  if (hash == 0) return std::nullopt;
  return hash;
}

// What the form's fields made of the new record.
struct Registration {
  std::string login;  // set once a valid LOGINNAME was put
  bool password = false;
  bool badValue = false;  // a custom field cannot hold the form's value
};

// Puts the first occurrence of each field FIELDS marks "I" or "W" into the
// record buffer of `users`.
Registration PutFormFields(const plugin::FormType& form, plugin::Cursor& users, plugin::Cursor& fields) {
  Registration r;
  std::set<std::string_view> seen;
  for (std::int32_t i = 0; i < form.FieldCount(); ++i) {
    const plugin::FormField& field = form.Field(i);
    const std::string_view name = field.name;
    if (!seen.insert(name).second || !FieldAccessIs(fields, name, kRegistrable)) continue;
    switch (plugin::UserFieldKind(name)) {
      case plugin::kLoginField: {
        const std::string login = UpperAscii(field.ValueBytes());
        if (userdb::ValidLoginName(login) && !EqualNoCase(login, userdb::kDefaultUser) &&
            users.PutFieldByName(userdb::kLoginName, login, false, false, false) == dbe::kOk) {
          r.login = login;
        }
        break;
      }
      case plugin::kPassHashField:
        if (const auto hash = NewPasswordHash(field.ValueBytes())) {
          r.password = users.PutFieldByName(userdb::kPassType, std::to_string(userdb::kPassTypeCrc)) == dbe::kOk &&
                       users.PutFieldByName(userdb::kPassHash, std::to_string(*hash)) == dbe::kOk;
        }
        break;
      case plugin::kCustomField:
        if (PutFormValue(users, name, std::string_view(field.Value())) == dbe::kInvalidValue) r.badValue = true;
        break;
      case plugin::kPassTypeField:
      case plugin::kGroupsField:
      default:
        break;
    }
  }
  return r;
}

}  // namespace

std::int32_t RegisterUser(SERVERDATA* sd, const plugin::FormType* form, std::string_view templateName,
                          const char* outPath, const ProfileServices& services) {
  if (!form || form->Overflowed()) {
    ProfileErrorPage(sd, kMissing, outPath, services);
    return 1;
  }
  if (!EqualNoCase(FormBytes(*form, "PASSHASH"), FormBytes(*form, "VERIFY"))) {
    ProfileErrorPage(sd, kPasswordError, outPath, services);
    return 1;
  }
  plugin::Cursor users(kUsersDb, false, kUserDatabase);
  plugin::Cursor fields(kFieldsDb, false, kUserDatabase);
  if (users.OpenStatus() != dbe::kOk || fields.OpenStatus() != dbe::kOk) return kNoDatabase;
  // DEFAULT's row, SECGROUPS and custom fields included, when there is one.
  if (users.FindKey(userdb::kDefaultUser) != dbe::kOk) users.InitRecord();
  const Registration r = PutFormFields(*form, users, fields);
  if (r.badValue) {
    ProfileErrorPage(sd, kBadValue, outPath, services);
    return 1;
  }
  if (r.login.empty() || !r.password) {
    ProfileErrorPage(sd, kMissing, outPath, services);
    return 1;
  }
  // A name the board or another user holds counts as taken.
  const dbe::Status inserted = LoginNameIsHeld(r.login) ? dbe::kKeyViolation : services.insertUser(users);
  if (inserted == dbe::kKeyViolation) {
    ProfileErrorPage(sd, kDuplicate, outPath, services);
    return 1;
  }
  if (inserted != dbe::kOk) return kNoDatabase;
  SetLogin(sd, r.login);
  ShowProfile(sd, templateName, outPath, services);
  return 1;
}

}  // namespace lark::profile
