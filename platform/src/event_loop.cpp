// The event loop: one epoll descriptor over the sockets, a wake eventfd for
// posted messages, a timerfd for the next timer deadline, a signalfd and
// plain readable descriptors.
#include "platform/event_loop.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "msg_target.h"
#include "platform/unique_fd.h"

namespace lark::platform {
namespace {

enum Kind : uint32_t { kWake = 1, kTimer, kSignal, kSocket, kReadable };

// An epoll registration's data: its kind, the low bits of the socket
// watch's serial (0 for other kinds) and the descriptor. A socket closed
// without being taken out of the set by hand leaves the set with its close,
// unless another process still holds it; the serial tells such a late event
// from one of a new socket that got the same number.
constexpr uint64_t kSerialBits = 0xFFFFFF;
uint64_t Tag(Kind kind, int fd, uint64_t serial = 0) {
  return (static_cast<uint64_t>(kind) << 56) | ((serial & kSerialBits) << 32) | static_cast<uint32_t>(fd);
}
Kind KindOf(uint64_t tag) { return static_cast<Kind>(tag >> 56); }
uint64_t SerialOf(uint64_t tag) { return (tag >> 32) & kSerialBits; }

struct Posted {
  uint64_t seq;
  uint32_t msg;
  uintptr_t wParam;
  intptr_t lParam;
  // Socket events queued behind the messages (msg == WM_SOCKETEVENT).
  bool socket = false;
  int fd = -1;
  uint64_t serial = 0;
  uint16_t event = 0;
};

struct Sock {
  uint32_t slot = 0;
  uint64_t serial = 0;
  uint16_t mask = 0;
  bool listener = false;
  bool readEnabled = true;  // FD_READ / FD_ACCEPT may be delivered
  bool writeArmed = false;  // a send hit EAGAIN; FD_WRITE owed
  bool closeDelivered = false;
  bool inEpoll = false;
  uint32_t interest = 0;
  EventLoop::SocketHandler handler;
};

struct Timer {
  int id = 0;
  uint32_t period = 1;
  bool enabled = false;
  int64_t deadline = 0;
  EventLoop::TimerHandler handler;
};

std::atomic<uint64_t> g_serial{0};

}  // namespace

thread_local EventLoop::Impl* EventLoop::inPass_ = nullptr;

struct EventLoop::Impl {
  const Clock* clock;
  UniqueFd epfd;
  UniqueFd wakefd;
  UniqueFd timerfd;
  UniqueFd sigfd;
  MsgHandle handle = nullptr;

  mutable std::mutex queueMutex;
  std::deque<Posted> queue;
  uint64_t nextSeq = 0;

  MessageHandler onMessage;
  SignalHandler onSignal;
  std::function<void()> afterEvents;
  std::function<void()> endOfPass;
  std::vector<std::function<void()>> deferred;  // DeferInPass, on the loop's thread

  void RunDeferred() noexcept {
    while (!deferred.empty()) {
      std::vector<std::function<void()>> now;
      now.swap(deferred);
      for (auto& fn : now) fn();
    }
  }
  std::unordered_map<int, Sock> socks;
  std::unordered_map<int, ReadableHandler> readables;
  std::vector<Timer> timers;
  int nextTimerId = 1;
  int64_t armedDeadline = -1;  // what the timerfd is set to; -1 disarmed
  int depth = 0;  // > 0 while RunOnce handles events
  std::atomic<bool> quit{false};

  void Wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakefd.get(), &one, sizeof one);
  }

  bool Enqueue(Posted p) {
    {
      std::lock_guard lock(queueMutex);
      p.seq = nextSeq++;
      queue.push_back(p);
    }
    Wake();
    return true;
  }

  uint32_t InterestOf(const Sock& s) const {
    uint32_t ev = 0;
    if (s.listener) {
      if (s.readEnabled) ev |= EPOLLIN;
      return ev;
    }
    if (!s.closeDelivered && s.readEnabled && (s.mask & (FD_READ | FD_CLOSE))) ev |= EPOLLIN | EPOLLRDHUP;
    if (s.writeArmed) ev |= EPOLLOUT;
    return ev;
  }

  // Brings the epoll interest in line with what may be delivered. What may
  // now be delivered is added at once; what may not is removed only when
  // `strict` (an event came for it), so a handler that re-enables reading
  // before it returns costs no system call.
  void Update(int fd, Sock& s, bool strict = false) {
    const uint32_t want = InterestOf(s);
    // After FD_CLOSE nothing more can be learnt from reading; a hang-up
    // would be reported for ever, so the descriptor leaves the set unless
    // a send still waits for room.
    const bool keep = !(s.closeDelivered && !s.writeArmed);
    if (!keep) {
      if (!strict) return;
      if (s.inEpoll) ::epoll_ctl(epfd.get(), EPOLL_CTL_DEL, fd, nullptr);
      s.inEpoll = false;
      s.interest = 0;
      return;
    }
    const uint32_t target = strict ? want : (s.interest | want);
    epoll_event ev = {};
    ev.events = target;
    ev.data.u64 = Tag(kSocket, fd, s.serial);
    if (!s.inEpoll) {
      if (::epoll_ctl(epfd.get(), EPOLL_CTL_ADD, fd, &ev) == 0) s.inEpoll = true;
    } else if (target != s.interest) {
      ::epoll_ctl(epfd.get(), EPOLL_CTL_MOD, fd, &ev);
    }
    s.interest = target;
  }

  // Delivers an event when the watch is still the one with `serial`.
  // Answers false when the watch changed (the caller stops looking at it).
  bool Deliver(int fd, uint64_t serial, uint16_t event, int error) {
    auto it = socks.find(fd);
    if (it == socks.end() || it->second.serial != serial) return false;
    if (!(it->second.mask & event)) return true;
    SocketEvent e{fd, it->second.slot, serial, event, error};
    SocketHandler h = it->second.handler;  // the handler may unwatch
    h(e);
    it = socks.find(fd);
    return it != socks.end() && it->second.serial == serial;
  }

  static int SocketError(int fd) {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
  }

  static size_t Available(int fd) {
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<size_t>(n);
  }

  void OnSocket(int fd, uint64_t serialBits, uint32_t events) {
    auto it = socks.find(fd);
    if (it == socks.end()) {
      ::epoll_ctl(epfd.get(), EPOLL_CTL_DEL, fd, nullptr);
      return;
    }
    Sock& s = it->second;
    if ((s.serial & kSerialBits) != serialBits) return;  // a socket closed before
    const uint64_t serial = s.serial;
    // Reported for something that may not be delivered now: stop watching
    // for it (the lazy removal of Update).
    const bool unwanted = (events & ~InterestOf(s) & (EPOLLIN | EPOLLOUT | EPOLLRDHUP)) != 0;
    if (unwanted || (s.closeDelivered && !s.writeArmed)) Update(fd, s, true);
    if (s.listener) {
      if ((events & EPOLLIN) && s.readEnabled) {
        s.readEnabled = false;
        Update(fd, s);
        Deliver(fd, serial, FD_ACCEPT, 0);
      }
      return;
    }
    if (events & (EPOLLERR | EPOLLHUP)) {
      int err = (events & EPOLLERR) ? SocketError(fd) : 0;
      if (!err && s.readEnabled && !s.closeDelivered && Available(fd) > 0) {
        // Data that arrived before the hang-up is read first.
        s.readEnabled = false;
        Update(fd, s);
        Deliver(fd, serial, FD_READ, 0);
        return;
      }
      bool owedWrite = s.writeArmed;
      s.writeArmed = false;
      if (s.closeDelivered) {
        // The end was told already; a sender still owed FD_WRITE gets it, so
        // its next send learns of the error.
        Update(fd, s);
        if (owedWrite) Deliver(fd, serial, FD_WRITE, 0);
        return;
      }
      s.closeDelivered = true;
      Update(fd, s);
      if (owedWrite && !Deliver(fd, serial, FD_WRITE, 0)) return;
      Deliver(fd, serial, FD_CLOSE, err);
      return;
    }
    if ((events & EPOLLOUT) && s.writeArmed) {
      s.writeArmed = false;
      Update(fd, s);
      if (!Deliver(fd, serial, FD_WRITE, 0)) return;
    }
    it = socks.find(fd);
    if (it == socks.end() || it->second.serial != serial) return;
    Sock& s2 = it->second;
    if ((events & (EPOLLIN | EPOLLRDHUP)) && s2.readEnabled && !s2.closeDelivered) {
      // Input without the peer's end is data; with it, data may remain.
      if (!(events & EPOLLRDHUP) || Available(fd) > 0) {
        s2.readEnabled = false;
        Update(fd, s2);
        Deliver(fd, serial, FD_READ, 0);
      } else {
        // An orderly end: a pending error would have come as EPOLLERR.
        s2.closeDelivered = true;
        Update(fd, s2);
        Deliver(fd, serial, FD_CLOSE, 0);
      }
    }
  }

  // A send would have blocked: FD_WRITE is owed when room returns.
  void OweWrite(int fd) {
    int saved = errno;
    auto it = socks.find(fd);
    if (it != socks.end() && !it->second.writeArmed) {
      it->second.writeArmed = true;
      Update(fd, it->second);
    }
    errno = saved;
  }

  void ReEnableRead(int fd) {
    auto it = socks.find(fd);
    if (it == socks.end() || it->second.readEnabled || it->second.closeDelivered) return;
    it->second.readEnabled = true;
    Update(fd, it->second);
  }

  // Arms the kernel timer for the earliest deadline; a call that would not
  // change it makes no system call.
  void ArmTimerFd() {
    if (!clock->IsSystem() || !timerfd) return;
    int64_t next = -1;
    for (const Timer& t : timers)
      if (t.enabled && (next < 0 || t.deadline < next)) next = t.deadline;
    if (next == armedDeadline) return;
    armedDeadline = next;
    itimerspec spec = {};
    if (next >= 0) {
      if (next <= 0) next = 1;
      spec.it_value.tv_sec = next / 1000;
      spec.it_value.tv_nsec = (next % 1000) * 1000000;
    }
    ::timerfd_settime(timerfd.get(), TFD_TIMER_ABSTIME, &spec, nullptr);
  }
};

EventLoop::EventLoop(const Clock* clock) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.clock = clock ? clock : &SteadyClock::Instance();
  m.epfd.reset(::epoll_create1(EPOLL_CLOEXEC));
  m.wakefd.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  m.timerfd.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  epoll_event ev = {};
  ev.events = EPOLLIN;
  ev.data.u64 = Tag(kWake, m.wakefd.get());
  ::epoll_ctl(m.epfd.get(), EPOLL_CTL_ADD, m.wakefd.get(), &ev);
  ev.data.u64 = Tag(kTimer, m.timerfd.get());
  ::epoll_ctl(m.epfd.get(), EPOLL_CTL_ADD, m.timerfd.get(), &ev);
  Impl* self = impl_.get();
  m.handle = detail::NewMsgTarget([self](uint32_t msg, uintptr_t w, intptr_t l) {
    return self->Enqueue(Posted{0, msg, w, l});
  });
}

EventLoop::~EventLoop() { detail::RetireMsgTarget(impl_->handle); }

MsgHandle EventLoop::Handle() const noexcept { return impl_->handle; }

void EventLoop::SetMessageHandler(MessageHandler handler) { impl_->onMessage = std::move(handler); }

bool EventLoop::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  return impl_->Enqueue(Posted{0, msg, wParam, lParam});
}

size_t EventLoop::PendingPosted() const {
  std::lock_guard lock(impl_->queueMutex);
  return impl_->queue.size();
}

bool EventLoop::DeferInPass(std::function<void()> fn) {
  if (!inPass_ || !fn) return false;
  inPass_->deferred.push_back(std::move(fn));
  return true;
}

size_t EventLoop::DispatchPosted(std::span<const uint32_t> only) {
  Impl& m = *impl_;
  if (inPass_ == &m) m.RunDeferred();
  uint64_t end;
  {
    std::lock_guard lock(m.queueMutex);
    end = m.nextSeq;
  }
  size_t done = 0;
  for (;;) {
    Posted p;
    {
      std::lock_guard lock(m.queueMutex);
      auto it = std::find_if(m.queue.begin(), m.queue.end(), [&](const Posted& q) {
        return q.seq < end && (only.empty() || std::find(only.begin(), only.end(), q.msg) != only.end());
      });
      if (it == m.queue.end()) break;
      p = *it;
      m.queue.erase(it);
    }
    ++done;
    if (p.socket) {
      m.Deliver(p.fd, p.serial, p.event, 0);
    } else if (m.onMessage) {
      m.onMessage(p.msg, p.wParam, p.lParam);
    }
  }
  return done;
}

uint64_t EventLoop::WatchSocket(int fd, uint32_t slot, uint16_t events, SocketHandler handler) {
  Impl& m = *impl_;
  UnwatchSocket(fd);
  Sock s;
  s.slot = slot;
  s.serial = ++g_serial;
  s.mask = events;
  s.listener = (events & FD_ACCEPT) != 0;
  s.handler = std::move(handler);
  auto [it, _] = m.socks.emplace(fd, std::move(s));
  m.Update(fd, it->second);
  return it->second.serial;
}

void EventLoop::UnwatchSocket(int fd) {
  Impl& m = *impl_;
  auto it = m.socks.find(fd);
  if (it == m.socks.end()) return;
  if (it->second.inEpoll) ::epoll_ctl(m.epfd.get(), EPOLL_CTL_DEL, fd, nullptr);
  m.socks.erase(it);
}

void EventLoop::ForgetSocket(int fd) { impl_->socks.erase(fd); }

int EventLoop::Accept(int listenFd, sockaddr_in* peer) {
  sockaddr_in addr = {};
  socklen_t len = sizeof addr;
  int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  int saved = errno;
  impl_->ReEnableRead(listenFd);
  if (fd >= 0 && peer) *peer = addr;
  errno = saved;
  return fd;
}

namespace {
thread_local uint64_t tSocketReads = 0;
}  // namespace

uint64_t SocketReadsOnThisThread() noexcept { return tSocketReads; }

ssize_t EventLoop::Recv(int fd, void* buf, size_t len) {
  ++tSocketReads;
  ssize_t n = ::recv(fd, buf, len, MSG_DONTWAIT);
  int saved = errno;
  impl_->ReEnableRead(fd);
  errno = saved;
  return n;
}

ssize_t EventLoop::Send(int fd, const void* buf, size_t len, bool more) {
  ssize_t n = ::send(fd, buf, len, MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0));
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) impl_->OweWrite(fd);
  return n;
}

ssize_t EventLoop::Send(int fd, std::string_view first, std::string_view second) {
  iovec parts[2] = {{const_cast<char*>(first.data()), first.size()}, {const_cast<char*>(second.data()), second.size()}};
  msghdr msg{};
  msg.msg_iov = parts;
  msg.msg_iovlen = 2;
  ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) impl_->OweWrite(fd);
  return n;
}

ssize_t EventLoop::SendFile(int fd, int fileFd, int64_t* offset, size_t len) {
  off_t off = static_cast<off_t>(*offset);
  ssize_t n = ::sendfile(fd, fileFd, &off, len);
  if (n > 0) *offset = static_cast<int64_t>(off);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) impl_->OweWrite(fd);
  return n;
}

void EventLoop::EnableRead(int fd) { impl_->ReEnableRead(fd); }

size_t EventLoop::Pending(int fd) const { return Impl::Available(fd); }

void EventLoop::PostSocketEvent(int fd, uint16_t event) {
  auto it = impl_->socks.find(fd);
  if (it == impl_->socks.end()) return;
  Posted p{0, WM_SOCKETEVENT, static_cast<uintptr_t>(fd), event};
  p.socket = true;
  p.fd = fd;
  p.serial = it->second.serial;
  p.event = event;
  impl_->Enqueue(p);
}

int EventLoop::AddTimer(uint32_t periodMs, TimerHandler handler) {
  Impl& m = *impl_;
  Timer t;
  t.id = m.nextTimerId++;
  t.period = periodMs ? periodMs : 1;
  t.handler = std::move(handler);
  m.timers.push_back(std::move(t));
  return m.timers.back().id;
}

void EventLoop::EnableTimer(int id, bool on) {
  Impl& m = *impl_;
  for (Timer& t : m.timers) {
    if (t.id != id) continue;
    t.enabled = on;
    if (on) t.deadline = m.clock->NowMs() + t.period;
  }
  m.ArmTimerFd();
}

bool EventLoop::TimerEnabled(int id) const {
  for (const Timer& t : impl_->timers)
    if (t.id == id) return t.enabled;
  return false;
}

void EventLoop::FireDueTimers() {
  Impl& m = *impl_;
  if (m.timers.empty()) return;
  const int64_t now = m.clock->NowMs();
  std::vector<int> due;
  for (Timer& t : m.timers) {
    if (!t.enabled || t.deadline > now) continue;
    // One firing however many periods passed, as a window timer does.
    t.deadline += t.period;
    if (t.deadline <= now) t.deadline = now + t.period;
    due.push_back(t.id);
  }
  for (int id : due) {
    for (Timer& t : m.timers) {
      if (t.id != id || !t.enabled) continue;
      TimerHandler h = t.handler;
      h();
      break;
    }
  }
  m.ArmTimerFd();
}

bool EventLoop::WatchSignals(std::initializer_list<int> signals, SignalHandler handler) {
  Impl& m = *impl_;
  sigset_t set;
  sigemptyset(&set);
  for (int s : signals) sigaddset(&set, s);
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
  int fd = ::signalfd(m.sigfd ? m.sigfd.get() : -1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) return false;
  if (!m.sigfd) {
    m.sigfd.reset(fd);
    epoll_event ev = {};
    ev.events = EPOLLIN;
    ev.data.u64 = Tag(kSignal, fd);
    ::epoll_ctl(m.epfd.get(), EPOLL_CTL_ADD, fd, &ev);
  }
  m.onSignal = std::move(handler);
  return true;
}

bool EventLoop::WatchReadable(int fd, ReadableHandler handler) {
  Impl& m = *impl_;
  epoll_event ev = {};
  ev.events = EPOLLIN;
  ev.data.u64 = Tag(kReadable, fd);
  bool existed = m.readables.count(fd) != 0;
  // A socket that was forgotten is still in the set until it is closed.
  if (::epoll_ctl(m.epfd.get(), existed ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev) != 0 &&
      (existed || errno != EEXIST || ::epoll_ctl(m.epfd.get(), EPOLL_CTL_MOD, fd, &ev) != 0))
    return false;
  m.readables[fd] = std::move(handler);
  return true;
}

void EventLoop::UnwatchReadable(int fd) {
  Impl& m = *impl_;
  if (m.readables.erase(fd)) ::epoll_ctl(m.epfd.get(), EPOLL_CTL_DEL, fd, nullptr);
}

void EventLoop::SetAfterEvents(std::function<void()> fn) { impl_->afterEvents = std::move(fn); }

void EventLoop::SetEndOfPass(std::function<void()> fn) { impl_->endOfPass = std::move(fn); }

int EventLoop::Fd() const noexcept { return impl_->epfd.get(); }

bool EventLoop::RunOnce(int timeoutMs) {
  Impl& m = *impl_;
  if (m.depth > 0) return false;
  ++m.depth;
  // What was deferred runs also when a handler throws.
  struct PassGuard {
    Impl& m;
    Impl* outer;
    ~PassGuard() {
      m.RunDeferred();
      inPass_ = outer;
      --m.depth;
    }
  } guard{m, inPass_};
  inPass_ = &m;
  epoll_event events[64];
  int n;
  do {
    n = ::epoll_wait(m.epfd.get(), events, 64, timeoutMs);
  } while (n < 0 && errno == EINTR);
  for (int i = 0; i < n; ++i) {
    const Kind kind = KindOf(events[i].data.u64);
    const int fd = static_cast<int>(events[i].data.u64 & 0xffffffffu);
    switch (kind) {
      case kWake: {
        uint64_t v;
        [[maybe_unused]] ssize_t r = ::read(fd, &v, sizeof v);
        break;
      }
      case kTimer: {
        uint64_t v;
        [[maybe_unused]] ssize_t r = ::read(fd, &v, sizeof v);
        m.armedDeadline = -2;  // expired: FireDueTimers re-arms
        break;
      }
      case kSignal: {
        signalfd_siginfo si;
        while (::read(fd, &si, sizeof si) == static_cast<ssize_t>(sizeof si))
          if (m.onSignal) m.onSignal(static_cast<int>(si.ssi_signo));
        break;
      }
      case kSocket:
        m.OnSocket(fd, SerialOf(events[i].data.u64), events[i].events);
        break;
      case kReadable: {
        auto it = m.readables.find(fd);
        if (it != m.readables.end()) {
          ReadableHandler h = it->second;
          h();
        }
        break;
      }
    }
  }
  if (m.afterEvents) m.afterEvents();
  FireDueTimers();
  DispatchPosted();
  if (m.endOfPass) m.endOfPass();
  return true;
}

void EventLoop::Run() {
  while (!impl_->quit.load()) RunOnce(-1);
}

void EventLoop::Quit() {
  impl_->quit.store(true);
  impl_->Wake();
}

bool EventLoop::QuitRequested() const noexcept { return impl_->quit.load(); }

}  // namespace lark::platform
