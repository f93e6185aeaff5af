// The stop dialog (StopServerForm): "Yes" closes with 1 (stop accepting new
// connections) or 2 (abort all connections), "No" with -1; it has no close
// box, and Escape closes with 0, which the Stop command takes as "No".
// Each showing chooses "Abort all connections?".
#pragma once

#include <QDialog>
#include <functional>

#include "console/model/small_dialogs.h"

class QLabel;
class QPushButton;
class QRadioButton;

namespace lark::console {

class StopServerForm : public QDialog {
  Q_OBJECT
 public:
  // listening: asked at each showing; "Stop accepting" needs a listener.
  StopServerForm(std::function<bool()> listening, QWidget* parent = nullptr);

  QRadioButton* stopAccepting() const { return radio1_; }
  QRadioButton* abortAll() const { return radio2_; }
  QPushButton* yesButton() const { return yes_; }
  QPushButton* noButton() const { return no_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::function<bool()> listening_;
  StopDialogModel model_;
  QRadioButton* radio1_;
  QRadioButton* radio2_;
  QLabel* stopLabels_[3];
  QPushButton* yes_;
  QPushButton* no_;
};

}  // namespace lark::console
