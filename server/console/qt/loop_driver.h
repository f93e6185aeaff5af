// Runs the server's event loop on the Qt main thread: the loop's epoll
// descriptor is watched by a QSocketNotifier, and each time it is readable
// one pass of the loop handles what is ready (socket events, timers,
// signals, posted messages). Modal dialogs keep the server serving, since
// their event loops see the notifier too.
//
// PumpQtEvents is the bounded pump that ends every engine handler: Qt's
// waiting events (input, painting, Qt timers) are handled once, with the
// notifier switched off, so no socket event or completion message is ever
// handled inside another. Qt's own loop has its turn between two passes, so
// within a pass the first handler pumps and the others only once 10 ms have
// gone by since the last pump: a busy pass keeps the window as responsive
// without a round of Qt's loop per connection.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <chrono>
#include <exception>
#include <functional>

#include "platform/event_loop.h"

namespace lark::console {

class LoopDriver : public QObject {
  Q_OBJECT
 public:
  // afterPass: runs after each pass of the loop (deferred commands).
  // onError: an exception escaped a handler of the loop.
  LoopDriver(platform::EventLoop& loop, std::function<void()> afterPass,
             std::function<void(const std::exception&)> onError, QObject* parent = nullptr);

  void PumpQtEvents();
  bool Enabled() const { return notifier_.isEnabled(); }
  // One pass of the loop, as the notifier runs it.
  void RunPass();

 private:
  platform::EventLoop& loop_;
  std::function<void()> afterPass_;
  std::function<void(const std::exception&)> onError_;
  QSocketNotifier notifier_;
  bool pumpedInPass_ = false;
  std::chrono::steady_clock::time_point lastPump_;
};

}  // namespace lark::console
