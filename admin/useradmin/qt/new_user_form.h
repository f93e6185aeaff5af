// The dialog "New User" / "Change Password" (TNewUserForm): "User Name",
// "Password" and "Verify", all upper-cased as typed; the name takes at most
// 31 characters, the passwords at most 79, shown as one "*" each. In
// Change Password the name is read-only.
#pragma once

#include <QDialog>

#include "admin/useradmin/model/user_form.h"

class QLineEdit;

namespace lark::admin {

class NewUserForm : public QDialog {
  Q_OBJECT
 public:
  explicit NewUserForm(QWidget* parent = nullptr);

  // Sets the dialog up over `form` and shows it modally: true for "Ok".
  bool Run(UserForm& form);
  void Prepare(UserForm& form);

  QLineEdit* nameEdit() const { return name_; }
  QLineEdit* passwordEdit() const { return password_; }
  QLineEdit* verifyEdit() const { return verify_; }

 private:
  void OkClicked();
  void FocusOn(UserForm::Focus focus);

  UserForm* form_ = nullptr;
  QLineEdit* name_;
  QLineEdit* password_;
  QLineEdit* verify_;
};

}  // namespace lark::admin
