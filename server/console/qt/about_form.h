// The about form (About): the program's picture with the version, and "OK"
// (result 1). A second instance is the splash window shown at program
// start: narrower, so only the left part of the picture shows, on top of
// other windows, and closed at the later of the console's first showing
// and the end of its five seconds.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include "console/model/small_dialogs.h"

class QLabel;

namespace lark::console {

class AboutForm : public QDialog {
  Q_OBJECT
 public:
  explicit AboutForm(QWidget* parent = nullptr);
  void SetVersion(const QString& version);
  QLabel* verLabel() const { return verLabel_; }

 private:
  QLabel* verLabel_;
};

class Splash : public QObject {
  Q_OBJECT
 public:
  Splash();
  ~Splash() override;

  // Shows the splash at once and starts its time.
  void ShowSplash();
  // The console's first showing and the end of the time each call this;
  // the second call destroys the splash.
  void CloseSplash();
  // The form while it exists.
  AboutForm* form() const { return form_; }
  QTimer& timer() { return timer_; }
  // The end of the splash's time (the timer's handler).
  void TimerFired();

 private:

  QPointer<AboutForm> form_;
  QTimer timer_;
  SplashLatch latch_;
};

}  // namespace lark::console
