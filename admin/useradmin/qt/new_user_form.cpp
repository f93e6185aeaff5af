// The user dialog.
#include "admin/useradmin/qt/new_user_form.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QProxyStyle>
#include <QVBoxLayout>

#include "admin/common/qt/dialog_buttons.h"
#include "admin/common/qt/upper_case_validator.h"
#include "console/qt/qt_text.h"

namespace lark::admin {
namespace {

// Password edits echo "*" (Qt's default is a bullet).
class StarEchoStyle : public QProxyStyle {
 public:
  // With SH_LineEdit_PasswordCharacter answered as '*', the password edits echo stars; every other
  // hint falls through to the base style.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

// The caller's validator is shared among edits; the name and both password fields get the same
// one.
QLineEdit* NewEdit(QDialog* dialog, const char* name, int maxLength, QValidator* upper) {
  auto* edit = new QLineEdit(dialog);
  edit->setObjectName(name);
  edit->setMaxLength(maxLength);
  edit->setValidator(upper);
  return edit;
}

}  // namespace

NewUserForm::NewUserForm(QWidget* parent) : QDialog(parent) {
  setObjectName("NewUserForm");
  setWindowTitle("New User");
  // One validator, owned by the dialog, serves all three edits.
  auto* upper = new UpperCaseValidator(this);
  name_ = NewEdit(this, "UserNameEdit", kUserNameMaxLength, upper);
  password_ = NewEdit(this, "PasswordEdit", kPasswordMaxLength, upper);
  verify_ = NewEdit(this, "VerifyEdit", kPasswordMaxLength, upper);
  auto* stars = new StarEchoStyle;
  // setStyle does not take ownership of the style, so parenting it to the dialog is what deletes
  // it.
  stars->setParent(this);
  for (QLineEdit* edit : {password_, verify_}) {
    edit->setStyle(stars);
    edit->setEchoMode(QLineEdit::Password);
  }
  auto* form = new QFormLayout;
  form->addRow("User Name", name_);
  form->addRow("Password", password_);
  form->addRow("Verify", verify_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancelButtons(this, [this] { OkClicked(); }));
  resize(300, 150);
}

void NewUserForm::Prepare(UserForm& form) {
  form_ = &form;
  setWindowTitle(console::ToQ(form.Caption()));
  name_->setText(console::ToQ(form.name()));
  name_->setReadOnly(!form.NameEditable());
  // Read-only, the name shows on the button face.
  QPalette palette = this->palette();
  // A read-only name takes the button colour as its background; an editable one keeps the dialog's
  // normal palette.
  if (!form.NameEditable()) palette.setColor(QPalette::Base, palette.color(QPalette::Button));
  name_->setPalette(palette);
  // Both passwords are cleared on every Prepare, while the name comes from the form.
  password_->clear();
  verify_->clear();
  FocusOn(form.focus());
}

bool NewUserForm::Run(UserForm& form) {
  Prepare(form);
  return exec() == QDialog::Accepted;
}

// Focus::Name moves focus to the name; any other value moves it to the password.
void NewUserForm::FocusOn(UserForm::Focus focus) {
  (focus == UserForm::Focus::Name ? name_ : password_)->setFocus();
}

void NewUserForm::OkClicked() {
  if (!form_) return;
  using console::FromQ;
  // The form checks the name and both passwords together; on success the dialog closes.
  if (form_->Ok(FromQ(name_->text()), FromQ(password_->text()), FromQ(verify_->text()))) {
    accept();
    return;
  }
  // On failure the dialog stays open, and focus moves to the edit the form now names.
  FocusOn(form_->focus());
}

}  // namespace lark::admin
