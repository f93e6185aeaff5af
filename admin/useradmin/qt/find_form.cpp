// The find dialog.
#include "admin/useradmin/qt/find_form.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/common/qt/upper_case_validator.h"
#include "console/qt/qt_text.h"

namespace lark::admin {

// The dialog is built once and reused by each Run, so the edit keeps the last searched text
// between finds; the validator is parented to the dialog and goes with it.
FindForm::FindForm(QWidget* parent) : QDialog(parent) {
  setObjectName("FindForm");
  setWindowTitle("Find");
  edit_ = new QLineEdit(this);
  edit_->setObjectName("FindEdit");
  edit_->setValidator(new UpperCaseValidator(this));
  auto* form = new QFormLayout;
  form->addRow("Find what:", edit_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* find = buttons->addButton("Find", QDialogButtonBox::AcceptRole);
  find->setObjectName("FindButton");
  // As the default button, Find is also pressed by Enter in the edit, so typing a name and
  // pressing Enter searches at once.
  find->setDefault(true);
  QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  cancel->setObjectName("CancelButton");
  // Find ends exec with Accepted and Cancel with Rejected; Run tells the two apart only by exec's
  // result.
  connect(find, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  resize(300, 90);
}

std::optional<std::string> FindForm::Run() {
  // Focusing and selecting the previous text lets the operator type over it straight away; closing
  // by Escape or the window frame also yields Rejected and so nullopt.
  edit_->setFocus();
  edit_->selectAll();
  if (exec() != QDialog::Accepted) return std::nullopt;
  // An accepted but empty edit gives an empty string, not nullopt.
  return console::FromQ(edit_->text());
}

}  // namespace lark::admin
