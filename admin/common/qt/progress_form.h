// The progress window "Working..." (TProgressForm): a small window that
// stays on top with the caption the routines set and one gauge. It is the
// user database routines' progress: the work runs on the GUI thread, so at
// each gauge step the window repaints and the events that are not user
// input are processed.
#pragma once

#include <QWidget>
#include <functional>

#include "userdb/progress.h"

class QLabel;
class QProgressBar;

namespace lark::admin {

class ProgressForm : public QWidget, public userdb::Progress {
  Q_OBJECT
 public:
  explicit ProgressForm(QWidget* parent = nullptr);

  void Caption(std::string_view text) override;
  void SetMax(int max) override;
  void SetPos(int pos) override;
  void Show() override;
  void Hide() override;

  QProgressBar* gauge() const { return gauge_; }
  QLabel* captionLabel() const { return label_; }
  // Called after each gauge step has been painted (pictures, tests).
  void SetStepHook(std::function<void(int pos)> hook) { hook_ = std::move(hook); }

 private:
  QLabel* label_;
  QProgressBar* gauge_;
  std::function<void(int)> hook_;
};

}  // namespace lark::admin
