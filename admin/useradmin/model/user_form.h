// The dialog "New User" / "Change Password" (TNewUserForm) without its
// widgets: its two modes, and what "Ok" checks, stores and says.
//
// New User: an empty name ("You must enter a user name!"), then a name
// outside the login-name rule, then an empty password ("You must enter a
// password!"), then a verification that differs ("Verification does not
// match password!"); each an error that keeps the dialog open with the
// focus on the field to mend. Then AddUser with the template DEFAULT;
// "Unable to add user." when it is refused.
// Change Password: the name is the stored one, shown read-only and not
// checked; the password checks as above, then ChangePassword: "Password
// changed." (information) or "Unable to change password!".
#pragma once

#include <string>
#include <string_view>

#include "console/model/message_boxes.h"
#include "userdb/user_routines.h"

namespace lark::admin {

using console::MessageBoxes;

// The edits' limits: a login name, and the most the server reads of a
// password from Basic credentials.
inline constexpr int kUserNameMaxLength = 31;
inline constexpr int kPasswordMaxLength = 79;

class UserForm {
 public:
  enum class Mode { NewUser, ChangePassword };
  enum class Focus { Name, Password };

  UserForm(userdb::UserDb& db, MessageBoxes& boxes) : db_(db), boxes_(boxes) {}

  // Before each showing. New User: the name editable and empty, the focus
  // on it. Change Password: the name of that user, read-only, the focus on
  // the password. Passwords emptied in both.
  void PrepareNewUser();
  void PrepareChangePassword(std::string name);

  Mode mode() const { return mode_; }
  std::string Caption() const;
  bool NameEditable() const { return mode_ == Mode::NewUser; }
  const std::string& name() const { return name_; }
  Focus focus() const { return focus_; }

  // "Ok" with the three edits' texts: true closes the dialog with ok (the
  // user stored, or the password changed).
  bool Ok(std::string_view name, std::string_view password, std::string_view verify);
  // The login name stored by the last Ok of New User (upper-cased).
  const std::string& stored() const { return stored_; }

 private:
  bool Refuse(std::string_view text, Focus focus);
  bool CheckPasswords(std::string_view password, std::string_view verify);

  userdb::UserDb& db_;
  MessageBoxes& boxes_;
  Mode mode_ = Mode::NewUser;
  std::string name_;
  std::string stored_;
  Focus focus_ = Focus::Name;
};

}  // namespace lark::admin
