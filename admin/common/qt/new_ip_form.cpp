// The "IP Address" dialog.
#include "admin/common/qt/new_ip_form.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/common/qt/dialog_buttons.h"
#include "console/qt/qt_text.h"

namespace lark::admin {

// The dialog shows the focused edit in a form row above the OK and Cancel buttons; its object
// names are the ones tests and pictures look up.
NewIpForm::NewIpForm(QWidget* parent) : QDialog(parent) {
  setObjectName("NewIPForm");
  setWindowTitle("IP Address");
  edit_ = new QLineEdit(this);
  edit_->setObjectName("IPEdit");
  auto* form = new QFormLayout;
  form->addRow("IP Address", edit_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  // The OK button calls OkClicked and does not accept directly, so the dialog stays open while the
  // address form refuses the text.
  layout->addWidget(OkCancelButtons(this, [this] { OkClicked(); }));
  resize(280, 100);
}

void NewIpForm::Prepare(AddressForm& form) {
  form_ = &form;
  // Prepare clears both the form and the edit, so nothing entered before carries over into the
  // next address.
  form.Clear();
  edit_->clear();
  edit_->setFocus();
}

bool NewIpForm::RunAddressForm(AddressForm& form) {
  Prepare(form);
  return exec() == QDialog::Accepted;
}

void NewIpForm::OkClicked() {
  // Without a prepared form, or when form_->Ok refuses the text, nothing happens; only acceptance
  // ends exec() with Accepted.
  if (form_ && form_->Ok(console::FromQ(edit_->text()))) accept();
}

}  // namespace lark::admin
