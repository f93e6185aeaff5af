// The field dialog.
#include "admin/useradmin/qt/new_field_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "admin/common/qt/dialog_buttons.h"
#include "admin/common/qt/upper_case_validator.h"
#include "console/qt/qt_text.h"
#include "userdb/schema.h"

namespace lark::admin {

// The handlers below skip their work while form_ is null, that is, before the first Prepare.
NewFieldForm::NewFieldForm(QWidget* parent) : QDialog(parent) {
  setObjectName("NewField");
  setWindowTitle("New Field");
  name_ = new QLineEdit(this);
  name_->setObjectName("FieldNameEdit");
  // The name is capped at the database's name size.
  name_->setMaxLength(userdb::kNameSize);
  name_->setValidator(new UpperCaseValidator(this));
  typeLabel_ = new QLabel("Field Type", this);
  typeLabel_->setObjectName("TypeLabel");
  type_ = new QComboBox(this);
  type_->setObjectName("FieldTypeList");
  for (std::string_view t : kFieldTypeNames) type_->addItem(console::ToQ(t));
  lengthLabel_ = new QLabel("Length", this);
  lengthLabel_->setObjectName("LengthLabel");
  length_ = new QSpinBox(this);
  length_->setObjectName("LengthEdit");

  auto* access = new QGroupBox("Access", this);
  access->setObjectName("AccessGroup");
  auto* accessLayout = new QVBoxLayout(access);
  // Button i stands for access value i; Refresh checks access_[f.access()], so the form's access
  // must stay within 0 to 2.
  for (int i = 0; i < 3; ++i) {
    access_[i] = new QRadioButton(console::ToQ(kAccessCaptions[static_cast<std::size_t>(i)]), access);
    access_[i]->setObjectName(QString("Access%1").arg(i));
    accessLayout->addWidget(access_[i]);
    connect(access_[i], &QRadioButton::clicked, this, [this, i] {
      if (form_) form_->SetAccess(i);
    });
  }

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Field Name", this), 0, 0);
  grid->addWidget(name_, 0, 1);
  grid->addWidget(typeLabel_, 1, 0);
  grid->addWidget(type_, 1, 1);
  grid->addWidget(lengthLabel_, 2, 0);
  grid->addWidget(length_, 2, 1);
  grid->addWidget(access, 0, 2, 3, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(OkCancelButtons(this, [this] { OkClicked(); }));

  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (form_) form_->SetName(console::FromQ(text));
  });
  // A new type can change whether the length is shown and its range, so the whole dialog is
  // refreshed after SetType.
  connect(type_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!form_) return;
    form_->SetType(index);
    Refresh();
  });
  // valueChanged also fires when the arrows are used; Refresh blocks it while setting the range
  // and value itself.
  connect(length_, &QSpinBox::valueChanged, this, [this](int value) {
    if (form_) form_->SetLength(value);
  });
  resize(420, 150);
}

// The blockers stop setCurrentIndex, setRange and setValue from sending their changes back into
// the form.
void NewFieldForm::Refresh() {
  const FieldForm& f = *form_;
  const QSignalBlocker blockType(type_);
  const QSignalBlocker blockLength(length_);
  setWindowTitle(console::ToQ(f.Caption()));
  // The name is rewritten only when it differs, so the edit keeps its cursor and selection
  // otherwise.
  if (console::FromQ(name_->text()) != f.name()) name_->setText(console::ToQ(f.name()));
  name_->setEnabled(f.NameEnabled());
  type_->setCurrentIndex(f.type());
  type_->setEnabled(f.TypeShown());
  type_->setVisible(f.TypeShown());
  typeLabel_->setVisible(f.TypeShown());
  // The range is set before the value: with an old range of 1 to 10 and a new length of 50,
  // setting the value first would clamp it to 10.
  length_->setRange(f.LengthMin(), f.LengthMax());
  length_->setValue(f.length());
  length_->setEnabled(f.LengthShown());
  length_->setVisible(f.LengthShown());
  lengthLabel_->setVisible(f.LengthShown());
  access_[f.access()]->setChecked(true);
}

void NewFieldForm::Prepare(FieldForm& form) {
  form_ = &form;
  Refresh();
  // Focus goes to the name only when it can be edited.
  if (form.NameEnabled()) name_->setFocus();
}

bool NewFieldForm::Run(FieldForm& form) {
  Prepare(form);
  return exec() == QDialog::Accepted;
}

void NewFieldForm::OkClicked() {
  if (!form_) return;
  // The edit's current text is passed in again before Ok, so text that never raised textEdited is
  // not lost.
  form_->SetName(console::FromQ(name_->text()));
  // The dialog refreshes whether Ok succeeds or not, since Ok may change the form; it closes only
  // on success.
  const bool close = form_->Ok();
  Refresh();
  if (close) accept();
}

}  // namespace lark::admin
