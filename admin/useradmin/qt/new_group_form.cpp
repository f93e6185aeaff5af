// The group dialog.
#include "admin/useradmin/qt/new_group_form.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "admin/common/qt/dialog_buttons.h"
#include "console/qt/qt_text.h"

namespace lark::admin {

// Ok hands the typed name to the form and closes only when the form accepts it; otherwise the
// dialog stays open for another try.
NewGroupForm::NewGroupForm(QWidget* parent) : QDialog(parent) {
  setObjectName("NewGroupForm");
  setWindowTitle("New Group");
  name_ = new QLineEdit(this);
  name_->setObjectName("GroupNameEdit");
  auto* form = new QFormLayout;
  form->addRow("Group Name", name_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancelButtons(this, [this] {
    if (form_ && form_->Ok(console::FromQ(name_->text()))) accept();
  }));
  resize(280, 100);
}

void NewGroupForm::Prepare(GroupForm& form) {
  form_ = &form;
  // The name is emptied on each Prepare, so the last group's name never carries over into the next
  // dialog.
  name_->clear();
  name_->setFocus();
}

bool NewGroupForm::Run(GroupForm& form) {
  Prepare(form);
  // Returns true only when the form's Ok accepted the name.
  return exec() == QDialog::Accepted;
}

}  // namespace lark::admin
