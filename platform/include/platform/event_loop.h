// The server thread's event loop: socket readiness with the meaning of
// asynchronous socket notifications (FD_ACCEPT, FD_READ, FD_WRITE, FD_CLOSE),
// messages posted from any thread, millisecond timers, signals and plain
// readable descriptors, all behind one epoll descriptor that another loop
// (the GUI's) can watch.
//
// Socket notification rules:
//   FD_ACCEPT  once when a connection waits; again only after Accept().
//   FD_READ    once when data waits; again only after Recv(). A full
//              receive queue therefore costs nothing until the reader reads.
//   FD_WRITE   only after a Send() answered EAGAIN, once, when room returns.
//   FD_CLOSE   exactly once per connection: after the peer's end of input
//              has been reached (error 0), or at a reset or error (error set).
// Each watch gets a serial; events posted for an earlier watch of a reused
// descriptor are dropped.
//
// Handlers run on the thread that calls RunOnce/Run/DispatchPosted. The loop
// never runs a handler from inside another: RunOnce called from a handler
// answers false at once.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>

#include "lark/messages.h"
#include "platform/clock.h"

namespace lark::platform {

struct SocketEvent {
  int fd;
  uint32_t slot;    // the caller's slot number given to WatchSocket
  uint64_t serial;  // the watch's serial
  uint16_t event;   // FD_ACCEPT, FD_READ, FD_WRITE or FD_CLOSE
  int error;        // 0, or the socket's errno for FD_CLOSE
};

// How many socket reads EventLoop::Recv has made on the calling thread (0
// on a thread that never read one). While it stays the same, no request
// data came in on this thread: something checked after the last read still
// holds for every request this thread has read.
uint64_t SocketReadsOnThisThread() noexcept;

class EventLoop {
 public:
  using MessageHandler = std::function<void(uint32_t msg, uintptr_t wParam, intptr_t lParam)>;
  using SocketHandler = std::function<void(const SocketEvent&)>;
  using TimerHandler = std::function<void()>;
  using SignalHandler = std::function<void(int signo)>;
  using ReadableHandler = std::function<void()>;

  // clock: null for the system's monotonic clock. With another clock the
  // caller fires timers with FireDueTimers() after moving it.
  explicit EventLoop(const Clock* clock = nullptr);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // --- posted messages ---
  // The loop's posting handle; valid for the life of the process. After the
  // loop is destroyed, PostMessage to it answers 0.
  MsgHandle Handle() const noexcept;
  void SetMessageHandler(MessageHandler handler);
  bool Post(uint32_t msg, uintptr_t wParam, intptr_t lParam);
  // Dispatches the messages queued now (not those posted meanwhile). With
  // `only` non-empty, dispatches just those message numbers and leaves the
  // rest queued in their order. Answers the number dispatched.
  size_t DispatchPosted(std::span<const uint32_t> only = {});
  size_t PendingPosted() const;

  // --- sockets ---
  // Watches fd for the FD_* events in `events`. Answers the watch serial.
  // A listening socket is watched with FD_ACCEPT.
  uint64_t WatchSocket(int fd, uint32_t slot, uint16_t events, SocketHandler handler);
  // Stops watching and takes the descriptor out of the epoll set.
  void UnwatchSocket(int fd);
  // Stops watching a socket that the caller closes before the loop waits
  // again: the close takes it out of the epoll set, so no system call is
  // spent here. (Until then WatchReadable may take it over.)
  void ForgetSocket(int fd);
  // accept4 (non-blocking, close-on-exec) and re-enable FD_ACCEPT.
  int Accept(int listenFd, sockaddr_in* peer);
  // recv and re-enable FD_READ. Answers bytes, 0 at end of input, -1 errno.
  ssize_t Recv(int fd, void* buf, size_t len);
  // send without SIGPIPE; EAGAIN arms FD_WRITE. With `more`, the bytes may
  // wait for the next send to leave with it.
  ssize_t Send(int fd, const void* buf, size_t len, bool more = false);
  // Sends `first` and then `second` in one call, as Send does (the bytes
  // leave together when they fit the connection's window).
  ssize_t Send(int fd, std::string_view first, std::string_view second);
  // sendfile(2) of up to len bytes of fileFd from *offset (advanced by what
  // went out); EAGAIN arms FD_WRITE as Send does. Answers bytes sent, 0 at
  // the file's end, -1 with errno. Like any write to a socket that the peer
  // reset it may raise SIGPIPE: programs that use it ignore SIGPIPE.
  ssize_t SendFile(int fd, int fileFd, int64_t* offset, size_t len);
  // Lets FD_READ be delivered again as a Recv() would, for a reader that
  // skipped reading while its own queue was full and has made room since.
  void EnableRead(int fd);
  // Bytes waiting in the kernel's receive queue.
  size_t Pending(int fd) const;
  // Queues `event` for the current watch of fd behind the posted messages
  // (a self-posted FD_WRITE after a full chunk). Dropped when fd is watched
  // anew or unwatched before it is dispatched. Counts as message
  // WM_SOCKETEVENT for DispatchPosted's filter.
  void PostSocketEvent(int fd, uint16_t event);

  // --- timers ---
  // A new timer, disabled. Answers its id.
  int AddTimer(uint32_t periodMs, TimerHandler handler);
  // Enabling (re)starts the period from now; disabling stops it.
  void EnableTimer(int id, bool on);
  bool TimerEnabled(int id) const;
  // Fires every enabled timer whose deadline has passed, once each.
  void FireDueTimers();

  // --- signals and descriptors ---
  // Blocks the signals in the calling thread (call before other threads
  // start) and delivers them to the handler through a signalfd.
  bool WatchSignals(std::initializer_list<int> signals, SignalHandler handler);
  // Calls the handler while fd is readable (level-triggered).
  bool WatchReadable(int fd, ReadableHandler handler);
  void UnwatchReadable(int fd);

  // Runs `fn` in every pass after the pass's socket and descriptor events,
  // before its timers and posted messages (null: nothing).
  void SetAfterEvents(std::function<void()> fn);
  // Runs `fn` at the end of every pass, after its posted messages (null:
  // nothing).
  void SetEndOfPass(std::function<void()> fn);
  // Queues `fn` (which must not throw) to run on the calling thread once
  // the pass a loop is running there has handled its events: at the pass's
  // next dispatch of posted messages (a dispatch from inside the pass, as a
  // stop's wait makes, counts), at the latest when the pass ends. False,
  // queuing nothing, when no loop runs a pass on the calling thread.
  static bool DeferInPass(std::function<void()> fn);

  // --- running ---
  // The epoll descriptor: readable whenever RunOnce has work.
  int Fd() const noexcept;
  // Waits up to timeoutMs (-1: no limit) and handles what is ready: socket
  // events, descriptors, signals, the after-events function, due timers,
  // the posted messages, then the end-of-pass function.
  // Answers false when called from inside a handler. An exception thrown by
  // a handler leaves the loop usable and reaches the caller.
  bool RunOnce(int timeoutMs);
  // Runs until Quit().
  void Run();
  void Quit();
  bool QuitRequested() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  static thread_local Impl* inPass_;  // the loop running a pass on this thread
};

}  // namespace lark::platform
