// The dialog "New Field" / "Edit Field" (TNewField): "Field Name"
// (upper-cased as typed), "Field Type" (chosen from the list), "Length"
// and the group "Access"; what is shown, enabled and filled follows the
// FieldForm.
#pragma once

#include <QDialog>

#include "admin/useradmin/model/field_form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace lark::admin {

class NewFieldForm : public QDialog {
  Q_OBJECT
 public:
  explicit NewFieldForm(QWidget* parent = nullptr);

  // Sets the dialog up over `form` and shows it modally: true for "Ok".
  bool Run(FieldForm& form);
  void Prepare(FieldForm& form);

  QLineEdit* nameEdit() const { return name_; }
  QComboBox* typeList() const { return type_; }
  QSpinBox* lengthEdit() const { return length_; }
  QLabel* lengthLabel() const { return lengthLabel_; }
  QLabel* typeLabel() const { return typeLabel_; }
  QRadioButton* accessButton(int choice) const { return access_[choice]; }

 private:
  // Shows the form's state.
  void Refresh();
  void OkClicked();

  FieldForm* form_ = nullptr;
  QLineEdit* name_;
  QLabel* typeLabel_;
  QComboBox* type_;
  QLabel* lengthLabel_;
  QSpinBox* length_;
  QRadioButton* access_[3];
};

}  // namespace lark::admin
