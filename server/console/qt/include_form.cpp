// The two-field editor.
#include "console/qt/include_form.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/model/message_boxes.h"
#include "console/qt/qt_text.h"

namespace lark::console {

// boxes_ is held by reference, so the MessageBoxes must outlive the form.
IncludeForm::IncludeForm(MessageBoxes& boxes, QWidget* parent) : QDialog(parent), boxes_(boxes) {
  setObjectName("IncludeForm");
  setWindowTitle("Include");
  resize(392, 157);

  auto* group = new QGroupBox(this);
  auto* form = new QFormLayout(group);
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label1_ = new QLabel("Token", group);
  label1_->setObjectName("Label1");
  label2_ = new QLabel("Replace With", group);
  label2_->setObjectName("Label2");
  tokenEdit_ = new QLineEdit(group);
  tokenEdit_->setObjectName("TokenEdit");
  replaceEdit_ = new QLineEdit(group);
  replaceEdit_->setObjectName("ReplaceEdit");
  form->addRow(label1_, tokenEdit_);
  form->addRow(label2_, replaceEdit_);
  mimeBox_ = new QComboBox(group);
  mimeBox_->setObjectName("MimeBox");
  // The choice list stays hidden; Prepare still refills and sorts it for each setup.
  mimeBox_->setVisible(false);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  ok->setObjectName("OKButton");
  ok->setDefault(true);
  QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  cancel->setObjectName("CancelButton");
  // OK goes through OkClicked instead of the button box's accept, so a refused first field keeps
  // the dialog open.
  connect(ok, &QPushButton::clicked, this, &IncludeForm::OkClicked);
  connect(cancel, &QPushButton::clicked, this, &IncludeForm::reject);
  connect(tokenEdit_, &QLineEdit::textEdited, this, &IncludeForm::TokenEdited);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);
}

void IncludeForm::Prepare(const PairEditorSetup& setup) {
  // setup_ is kept because OkClicked and TokenEdited read its rules while the form is showing.
  setup_ = setup;
  setWindowTitle(ToQ(setup.caption));
  label1_->setText(ToQ(setup.firstLabel));
  label2_->setText(ToQ(setup.secondLabel));
  tokenEdit_->setText(ToQ(setup.first));
  replaceEdit_->setText(ToQ(setup.second));
  mimeBox_->clear();
  for (const std::string& c : setup.choices) mimeBox_->addItem(ToQ(c));
  // Sorting column 0 of the model orders the choices alphabetically, whatever order setup.choices
  // gave.
  mimeBox_->model()->sort(0);
}

PairEditorResult IncludeForm::Run(const PairEditorSetup& setup) {
  Prepare(setup);
  PairEditorResult r;
  // exec answers the code given to done: kEditorOk from OkClicked, kEditorCancel from reject. Both
  // fields are read even after a cancel, so the caller must go by code.
  r.code = exec();
  r.first = FromQ(tokenEdit_->text());
  r.second = FromQ(replaceEdit_->text());
  return r;
}

void IncludeForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // When the first field is disabled, focus starts in the second field.
  if (tokenEdit_->isEnabled())
    tokenEdit_->setFocus();
  else
    replaceEdit_->setFocus();
}

void IncludeForm::OkClicked() {
  const std::string why = CheckEditorOk(setup_, FromQ(tokenEdit_->text()));
  // A non-empty reason from CheckEditorOk is shown as an error, and the dialog stays open for the
  // operator to correct the field.
  if (!why.empty()) {
    boxes_.Error(why);
    return;
  }
  done(kEditorOk);
}

// Overriding reject makes Escape and the close box end with kEditorCancel, the same code as the
// Cancel button.
void IncludeForm::reject() { done(kEditorCancel); }

void IncludeForm::TokenEdited(const QString& text) {
  if (!setup_.upperCaseFirst) return;
  const QString upper = ToQ(UpperTyped(FromQ(text)));
  if (upper == text) return;
  // setText would move the cursor to the end, so the saved position is put back to let typing in
  // the middle continue in place; setText does not emit textEdited, so this handler does not run
  // again.
  const int cursor = tokenEdit_->cursorPosition();
  tokenEdit_->setText(upper);
  tokenEdit_->setCursorPosition(cursor);
}

}  // namespace lark::console
