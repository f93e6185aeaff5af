// The stop dialog.
#include "console/qt/stop_server_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lark::console {
namespace {

// Uses a pixel size rather than a point size, so the text keeps 12 pixels whatever the screen's
// resolution. The style sheet fixes the colour to black.
QLabel* BlackLabel(QWidget* parent, const char* name, const char* text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  QFont f("Arial");
  f.setPixelSize(12);
  label->setFont(f);
  label->setStyleSheet("color: black;");
  return label;
}

}  // namespace

// CustomizeWindowHint with only the title hint leaves the window without a close button.
StopServerForm::StopServerForm(std::function<bool()> listening, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      listening_(std::move(listening)) {
  setObjectName("StopServerForm");
  setWindowTitle("Stop Server");

  QLabel* question = BlackLabel(this, "Label1", "Are you sure you want to:");
  radio2_ = new QRadioButton(this);
  radio2_->setObjectName("RadioButton2");
  QLabel* abortLabel = BlackLabel(this, "Label5", "Abort all connections?");
  abortLabel->setBuddy(radio2_);
  radio1_ = new QRadioButton(this);
  radio1_->setObjectName("RadioButton1");
  stopLabels_[0] = BlackLabel(this, "Label4", "Stop accepting new connections");
  stopLabels_[1] = BlackLabel(this, "Label2", "but continue processing active");
  stopLabels_[2] = BlackLabel(this, "Label3", "connections?");
  // Checked before the toggled connections exist, so this first check does not reach the model.
  // showEvent checks it again at every showing.
  radio2_->setChecked(true);

  yes_ = new QPushButton("Yes", this);
  yes_->setObjectName("YesButton");
  yes_->setDefault(true);
  no_ = new QPushButton("No", this);
  no_->setObjectName("NoButton");
  auto* help = new QPushButton("Help", this);
  help->setObjectName("Button3");
  help->setEnabled(false);

  // toggled fires both for the button being checked and for it being unchecked. Only the checked
  // one records a choice.
  connect(radio1_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) model_.Choose(StopDialogModel::Choice::StopAccepting);
  });
  connect(radio2_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) model_.Choose(StopDialogModel::Choice::AbortAll);
  });
  connect(yes_, &QPushButton::clicked, this, [this] { done(model_.YesResult()); });
  connect(no_, &QPushButton::clicked, this, [this] { done(kStopNo); });

  auto* grid = new QGridLayout;
  grid->addWidget(radio2_, 0, 0);
  grid->addWidget(abortLabel, 0, 1);
  grid->addWidget(radio1_, 1, 0, Qt::AlignTop);
  auto* stopText = new QVBoxLayout;
  stopText->setSpacing(0);
  // These three labels are enabled and disabled together with the stop-accepting button in
  // showEvent.
  for (QLabel* l : stopLabels_) stopText->addWidget(l);
  grid->addLayout(stopText, 1, 1);
  grid->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(yes_);
  buttons->addWidget(no_);
  buttons->addWidget(help);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(question);
  layout->addLayout(grid);
  layout->addLayout(buttons);
}

void StopServerForm::showEvent(QShowEvent* event) {
  // An empty listening_ function counts as not listening. Show runs before stopAcceptingEnabled is
  // read, so that reading reflects this showing.
  model_.Show(listening_ && listening_());
  const bool enabled = model_.stopAcceptingEnabled();
  radio1_->setEnabled(enabled);
  for (QLabel* l : stopLabels_) l->setEnabled(enabled);
  radio2_->setEnabled(true);
  radio2_->setChecked(true);
  QDialog::showEvent(event);
}

}  // namespace lark::console
