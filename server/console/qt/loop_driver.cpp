// The server's loop under Qt's.
#include "console/qt/loop_driver.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace lark::console {
namespace {

constexpr std::chrono::milliseconds kPumpPeriod{10};

}  // namespace

LoopDriver::LoopDriver(platform::EventLoop& loop, std::function<void()> afterPass,
                       std::function<void(const std::exception&)> onError, QObject* parent)
    : QObject(parent),
      loop_(loop),
      afterPass_(std::move(afterPass)),
      onError_(std::move(onError)),
      notifier_(loop.Fd(), QSocketNotifier::Read) {
  connect(&notifier_, &QSocketNotifier::activated, this, &LoopDriver::RunPass);
}

void LoopDriver::RunPass() {
  pumpedInPass_ = false;
  try {
    loop_.RunOnce(0);
  } catch (const std::exception& e) {
    if (onError_) onError_(e);
  }
  if (afterPass_) afterPass_();
}

void LoopDriver::PumpQtEvents() {
  const auto now = std::chrono::steady_clock::now();
  if (pumpedInPass_ && now - lastPump_ < kPumpPeriod) return;
  pumpedInPass_ = true;
  lastPump_ = now;
  // Qt's glib dispatcher runs socket notifiers even when asked to leave
  // them out: switch ours off around the pass.
  const bool was = notifier_.isEnabled();
  notifier_.setEnabled(false);
  QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
  notifier_.setEnabled(was);
}

}  // namespace lark::console
