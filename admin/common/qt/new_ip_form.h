// The dialog "IP Address" (TNewIPForm): one edit, "Ok" and "Cancel"; "Ok"
// closes it only when AddressForm takes the text.
#pragma once

#include <QDialog>

#include "admin/common/model/address_list.h"

class QLineEdit;

namespace lark::admin {

class NewIpForm : public QDialog, public AddressDialog {
  Q_OBJECT
 public:
  explicit NewIpForm(QWidget* parent = nullptr);

  // Empties the edit and shows the dialog modally over `form`.
  bool RunAddressForm(AddressForm& form) override;
  // Sets the dialog up over `form` without showing it.
  void Prepare(AddressForm& form);

  QLineEdit* addressEdit() const { return edit_; }

 private:
  void OkClicked();

  AddressForm* form_ = nullptr;
  QLineEdit* edit_;
};

}  // namespace lark::admin
