// The find dialog: one edit, upper-cased as typed, searched downwards only;
// "Find" closes it with the text.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

class QLineEdit;

namespace lark::admin {

class FindForm : public QDialog {
  Q_OBJECT
 public:
  explicit FindForm(QWidget* parent = nullptr);

  // Shows the dialog modally: the text to find, or nullopt for "Cancel".
  std::optional<std::string> Run();

  QLineEdit* findEdit() const { return edit_; }

 private:
  QLineEdit* edit_;
};

}  // namespace lark::admin
