// The dialog "New Group" (TNewGroupForm): "Group Name", kept as typed.
#pragma once

#include <QDialog>

#include "admin/useradmin/model/group_form.h"

class QLineEdit;

namespace lark::admin {

class NewGroupForm : public QDialog {
  Q_OBJECT
 public:
  explicit NewGroupForm(QWidget* parent = nullptr);

  // Empties the name and shows the dialog modally: true for "Ok".
  bool Run(GroupForm& form);
  void Prepare(GroupForm& form);

  QLineEdit* nameEdit() const { return name_; }

 private:
  GroupForm* form_ = nullptr;
  QLineEdit* name_;
};

}  // namespace lark::admin
