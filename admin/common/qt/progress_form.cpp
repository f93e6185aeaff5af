// The progress window.
#include "admin/common/qt/progress_form.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "console/qt/qt_text.h"

namespace lark::admin {
namespace {
constexpr const char* kCaption = "Working...";
}

ProgressForm::ProgressForm(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("ProgressForm");
  setWindowTitle(kCaption);
  label_ = new QLabel(kCaption, this);
  label_->setObjectName("CaptionLabel");
  gauge_ = new QProgressBar(this);
  gauge_->setObjectName("Gauge");
  gauge_->setRange(0, 100);
  gauge_->setValue(0);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(gauge_);
  resize(300, 80);
}

void ProgressForm::Caption(std::string_view text) {
  setWindowTitle(console::ToQ(text));
  label_->setText(console::ToQ(text));
}

// A zero or negative maximum becomes 1, so the bar never gets an empty range; SetMax(0) gives the
// range 0..1.
void ProgressForm::SetMax(int max) { gauge_->setMaximum(max > 0 ? max : 1); }

void ProgressForm::SetPos(int pos) {
  // Only the bar's value is clamped; the hook still gets the raw pos. With maximum 10, SetPos(15)
  // shows 10 and passes 15 to the hook.
  gauge_->setValue(std::min(pos, gauge_->maximum()));
  repaint();
  // The routine runs on the GUI thread, so paint and other pending events are handled here; user
  // input stays queued until the work returns.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (hook_) hook_(pos);
}

void ProgressForm::Show() {
  show();
  raise();
  repaint();
  // Processes events right after showing, so the window is on screen before the first gauge step
  // arrives.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProgressForm::Hide() { hide(); }

}  // namespace lark::admin
