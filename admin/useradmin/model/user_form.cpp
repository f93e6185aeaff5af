// New User and Change Password.
#include "admin/useradmin/model/user_form.h"

#include "support/text.h"
#include "userdb/names.h"

namespace lark::admin {
namespace {

// Passed to AddUser as the template user for every login name added here.
constexpr std::string_view kTemplateUser = "DEFAULT";

}  // namespace

void UserForm::PrepareNewUser() {
  mode_ = Mode::NewUser;
  name_.clear();
  stored_.clear();
  focus_ = Focus::Name;
}

void UserForm::PrepareChangePassword(std::string name) {
  mode_ = Mode::ChangePassword;
  name_ = std::move(name);
  stored_.clear();
  focus_ = Focus::Password;
}

std::string UserForm::Caption() const { return mode_ == Mode::NewUser ? "New User" : "Change Password"; }

// Every refusal ends here: one error box, the focus moved to the field to mend, and false so the
// dialog stays open.
bool UserForm::Refuse(std::string_view text, Focus focus) {
  boxes_.Error(text);
  focus_ = focus;
  return false;
}

// Emptiness is tested before the rule and the match last, and each refusal puts the focus on the
// password.
bool UserForm::CheckPasswords(std::string_view password, std::string_view verify) {
  if (password.empty()) return Refuse("You must enter a password!", Focus::Password);
  if (!userdb::ValidPassword(password)) {
    return Refuse("Invalid password: " + std::string(userdb::kPasswordRule) + ".", Focus::Password);
  }
  if (password != verify) return Refuse("Verification does not match password!", Focus::Password);
  return true;
}

bool UserForm::Ok(std::string_view name, std::string_view password, std::string_view verify) {
  try {
    if (mode_ == Mode::ChangePassword) {
      // Set before any check, so a DbError thrown in this mode is shown with the focus on the
      // password.
      focus_ = Focus::Password;
      if (!CheckPasswords(password, verify)) return false;
      if (!db_.ChangePassword(name_, password)) return Refuse("Unable to change password!", Focus::Password);
      boxes_.Info("Password changed.");
      return true;
    }
    if (name.empty()) return Refuse("You must enter a user name!", Focus::Name);
    if (!userdb::ValidLoginName(name)) {
      return Refuse("Invalid user name: " + std::string(userdb::kLoginNameRule) + ".", Focus::Name);
    }
    if (!CheckPasswords(password, verify)) return false;
    if (!db_.AddUser(name, password, kTemplateUser)) return Refuse("Unable to add user.", Focus::Name);
    // Upper-cased, because UserManager::NewUser looks this name up among the reloaded login names.
    stored_ = UpperAscii(name);
    return true;
  } catch (const userdb::DbError& e) {
    // A DbError from any step keeps the focus as it stands, whichever field an earlier refusal
    // left it on.
    return Refuse(e.what(), focus_);
  }
}

}  // namespace lark::admin
