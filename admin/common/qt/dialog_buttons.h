// The buttons "Ok" and "Cancel" of the administration programs' dialogs:
// "Ok" (the default button) runs the dialog's check, which closes it or
// not; "Cancel", the close box and Escape close it with cancel.
#pragma once

#include <QDialogButtonBox>
#include <functional>

class QDialog;

namespace lark::admin {

QDialogButtonBox* OkCancelButtons(QDialog* dialog, std::function<void()> ok);

}  // namespace lark::admin
