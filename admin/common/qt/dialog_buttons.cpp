// "Ok" and "Cancel".
#include "admin/common/qt/dialog_buttons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace lark::admin {

QDialogButtonBox* OkCancelButtons(QDialog* dialog, std::function<void()> ok) {
  auto* buttons = new QDialogButtonBox(dialog);
  // Ok has AcceptRole, but the box's accepted signal is never connected, so Ok does not close the
  // dialog by itself; the `ok` handler decides.
  QPushButton* okButton = buttons->addButton("Ok", QDialogButtonBox::AcceptRole);
  okButton->setObjectName("OkButton");
  // As the default button, Ok is the one Enter presses.
  okButton->setDefault(true);
  QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  cancel->setObjectName("CancelButton");
  QObject::connect(okButton, &QPushButton::clicked, dialog, std::move(ok));
  // Cancel goes straight to reject, so it closes the dialog with no check.
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace lark::admin
