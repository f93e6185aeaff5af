// The two-field editor (IncludeForm): two labelled edits, the first of
// which can upper-case what is typed, a hidden choice list of MIME types,
// and "OK" (result 1) and "Cancel" (result 2, also the close box and
// Escape). "OK" is refused with a message while the first field holds what
// cannot be a key of a settings file.
#pragma once

#include <QDialog>

#include "console/model/pair_editor.h"
#include "console/model/message_boxes.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace lark::console {

class IncludeForm : public QDialog, public PairEditor {
  Q_OBJECT
 public:
  IncludeForm(MessageBoxes& boxes, QWidget* parent = nullptr);

  // Sets the form up, shows it modally and answers how it closed.
  PairEditorResult Run(const PairEditorSetup& setup) override;
  // Sets the form up without showing it.
  void Prepare(const PairEditorSetup& setup);

  QLineEdit* tokenEdit() const { return tokenEdit_; }
  QLineEdit* replaceEdit() const { return replaceEdit_; }

  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OkClicked();
  void TokenEdited(const QString& text);

  MessageBoxes& boxes_;
  PairEditorSetup setup_;
  QLabel* label1_;
  QLabel* label2_;
  QLineEdit* tokenEdit_;
  QLineEdit* replaceEdit_;
  QComboBox* mimeBox_;
};

}  // namespace lark::console
