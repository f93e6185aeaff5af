// The socket server.
#include "engine/socket_server.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/resources.h"
#include "platform/file_io.h"
#include "platform/socket_probe.h"
#include "lark/messages.h"
#include "support/text.h"

namespace lark::server {
namespace {

// Runs the listening socket and a fixed array of connection slots on an event loop. Listen binds
// the listener, and OnListener accepts each connection into the lowest free slot, taken from a
// bitmap. A connection is refused with a fixed 502 when no slot is free or its address already
// holds too many. OnConnection routes read, write and close events to the owner. Replies go out
// through Send, FlushSend and SendNextChunk, which sends a file in chunks, and Release and
// CloseSocket return the slot. Timers enforce head and body deadlines and probe clients whose
// input ended while a reply is still pending; a slot's busy count holds off release and both
// timeouts.
struct ErrorName {
  int err;
  std::string_view name;
};

// Maps errno values to WSAE-style names for error notices; a value not listed gives an empty name.
constexpr ErrorName kErrorNames[] = {
    {EINTR, "WSAEINTR"},
    {EBADF, "WSAEBADF"},
    {EFAULT, "WSAEFAULT"},
    {EINVAL, "WSAEINVAL"},
    {EMFILE, "WSAEMFILE"},
    {EWOULDBLOCK, "WSAEWOULDBLOCK"},
    {EINPROGRESS, "WSAEINPROGRESS"},
    {EALREADY, "WSAEALREADY"},
    {ENOTSOCK, "WSAENOTSOCK"},
    {EDESTADDRREQ, "WSAEDESTADDRREQ"},
    {EMSGSIZE, "WSAEMSGSIZE"},
    {EPROTOTYPE, "WSAEPROTOTYPE"},
    {ENOPROTOOPT, "WSAENOPROTOOPT"},
    {EPROTONOSUPPORT, "WSAEPROTONOSUPPORT"},
    {ESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT"},
    {EOPNOTSUPP, "WSAEOPNOTSUPP"},
    {EPFNOSUPPORT, "WSAEPFNOSUPPORT"},
    {EAFNOSUPPORT, "WSAEAFNOSUPPORT"},
    {EADDRINUSE, "WSAEADDRINUSE"},
    {EADDRNOTAVAIL, "WSAEADDRNOTAVAIL"},
    {ENETDOWN, "WSAENETDOWN"},
    {ENETUNREACH, "WSAENETUNREACH"},
    {ENETRESET, "WSAENETRESET"},
    {ECONNABORTED, "WSAECONNABORTED"},
    {ECONNRESET, "WSAECONNRESET"},
    {ENOBUFS, "WSAENOBUFS"},
    {EISCONN, "WSAEISCONN"},
    {ENOTCONN, "WSAENOTCONN"},
    {ESHUTDOWN, "WSAESHUTDOWN"},
    {ETOOMANYREFS, "WSAETOOMANYREFS"},
    {ETIMEDOUT, "WSAETIMEDOUT"},
    {ECONNREFUSED, "WSAECONNREFUSED"},
    {ELOOP, "WSAELOOP"},
    {ENAMETOOLONG, "WSAENAMETOOLONG"},
    {EHOSTDOWN, "WSAEHOSTDOWN"},
    {EHOSTUNREACH, "WSAEHOSTUNREACH"},
    {ENOTEMPTY, "WSAENOTEMPTY"},
    {EUSERS, "WSAEUSERS"},
    {EDQUOT, "WSAEDQUOT"},
    {ESTALE, "WSAESTALE"},
    {EREMOTE, "WSAEREMOTE"},
};

// The reply sent to a refused connection, one line per send.
constexpr std::string_view k502[] = {
    "HTTP/1.0 502 Overloaded\r\n",
    "Server: Larkspire\r\n",
    "Content-type: text/html\r\n",
    "\r\n",
    "<h1>502 Service Temporarily Overloaded</h1>\r\n",
};

// "a.b.c.d", as inet_ntop writes it, without its formatted printing.
std::string Dotted(in_addr a) {
  const uint32_t host = ntohl(a.s_addr);
  char buf[INET_ADDRSTRLEN];
  char* end = buf;
  for (int shift = 24; shift >= 0; shift -= 8) {
    end = std::to_chars(end, buf + sizeof buf, (host >> shift) & 0xff).ptr;
    if (shift > 0) *end++ = '.';
  }
  return std::string(buf, end);
}

// The address in dotted form as inet_addr reads it.
bool ParseDottedAddress(const std::string& text, in_addr* out) {
  // inet_aton takes what inet_addr takes (one to four parts, each decimal,
  // octal or hexadecimal) but stops at a blank; the whole text must be the
  // address.
  if (text.find_first_of(" \t\n\v\f\r") != std::string::npos) return false;
  // inet_aton also accepts short forms, so "127.1" reads as 127.0.0.1.
  return ::inet_aton(text.c_str(), out) != 0;
}

}  // namespace

std::string_view SocketErrorName(int err) noexcept {
  // A linear search in which the first match wins.
  for (const ErrorName& e : kErrorNames)
    if (e.err == err) return e.name;
  return {};
}

SocketServer::SocketServer(platform::EventLoop& loop, const platform::Clock& clock, SocketEvents& owner)
    : loop_(loop), clock_(clock), owner_(owner), lingering_(loop, clock) {
  // Slots 0 through kMaxSlots are all created, but slot 0 never takes a connection, because only
  // slots from 1 up are ever marked free.
  for (int i = 0; i <= kMaxSlots; ++i) {
    auto s = std::make_unique<Sock>();
    s->slot = i;
    // These SERVERDATA text pointers point into the slot's own buffers, so the engine and the slot
    // share that memory.
    s->sd.TempDir = s->tempDir;
    s->sd.LoginName = s->loginName;
    s->sd.Password = s->password;
    s->sd.SentName = s->sentName;
    s->timeMs = clock_.NowMs();
    slots_[static_cast<size_t>(i)] = std::move(s);
  }
  // There can be at most one address per slot.
  held_.reserve(kMaxSlots);
  inputTimer_ = loop_.AddTimer(kInputCheckPeriodMs, [this] { CheckInputDeadlines(); });
  probeTimer_ = loop_.AddTimer(kProbePeriodMs, [this] { ProbeEndedInputs(); });
}

SocketServer::~SocketServer() {
  loop_.EnableTimer(inputTimer_, false);
  loop_.EnableTimer(probeTimer_, false);
  if (listener_) loop_.UnwatchSocket(listener_.get());
  // Any socket still open is removed from the loop before it is closed.
  for (auto& s : slots_) {
    if (s->socketNum >= 0) {
      loop_.UnwatchSocket(s->socketNum);
      ::close(s->socketNum);
      s->socketNum = -1;
    }
  }
}

void SocketServer::Sleep(int ms) {
  if (sleeper_) sleeper_(ms);
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool SocketServer::Start(std::string_view tempDir, int busyDelay, int backlog, int maxSockets) {
  busyDelay_ = busyDelay;
  // A negative maxSockets gives 0, which leaves no slot free.
  maxSockets_ = std::clamp(maxSockets, 0, kMaxSlots);
  for (int i = 1; i <= kMaxSlots; ++i) {
    ShortToCharArray(Slot(i).tempDir, tempDir, LARK_PATH_BUF);
    // Only slots up to maxSockets_ with no open socket are free; a slot still open from before
    // stays taken until CloseSocket frees it.
    MarkFree(i, i <= maxSockets_ && Slot(i).socketNum < 0);
  }
  listening_ = Listen(backlog);
  // The input-deadline timer runs only while the server is listening.
  loop_.EnableTimer(inputTimer_, listening_);
  return listening_;
}

bool SocketServer::Listen(int backlog) {
  // A backlog below 1 becomes 25.
  if (backlog < 1) backlog = 25;
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) {
    owner_.ErrorNotice("[" + std::string(SocketErrorName(errno)) + "] Socket failed.");
    return false;
  }
  // Returning here closes the new socket through UniqueFd.
  if (address.empty() || port == 0) {
    owner_.ErrorNotice("Host address and port not specified.");
    return false;
  }
  if (port < 0 || port > 65535) {
    owner_.ErrorNotice("FillSocket failed.");
    return false;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  // SO_REUSEADDR lets the port be bound again while old connections are still in TIME_WAIT.
  int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Only an address in dotted form binds ("0.0.0.0": every interface); a
  // name or any other text fails as a bind to an address that is not there.
  const bool dotted = ParseDottedAddress(address, &a.sin_addr);
  // errno is set so that the notice names WSAEADDRNOTAVAIL, as a failed bind would.
  if (!dotted) errno = EADDRNOTAVAIL;
  if (!dotted || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    owner_.ErrorNotice("[" + std::string(SocketErrorName(errno)) + "] Bind failed.");
    return false;
  }
  if (::listen(fd.get(), backlog) != 0) {
    owner_.ErrorNotice("Listen failed.");
    return false;
  }
  socklen_t len = sizeof a;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
  // The port actually bound is read back from the socket.
  boundPort_ = ntohs(a.sin_port);
  listener_ = std::move(fd);
  // The listener is watched under slot 0, for accepts only.
  loop_.WatchSocket(listener_.get(), 0, FD_ACCEPT, [this](const platform::SocketEvent& e) { OnListener(e); });
  owner_.LogLine(0, "Listening...");
  return true;
}

void SocketServer::MarkFree(int slot, bool free) {
  // Slot n is bit n%64 of word n/64, so slot 70 is bit 6 of word 1.
  const uint64_t bit = uint64_t{1} << (slot % 64);
  uint64_t& word = free_[static_cast<size_t>(slot / 64)];
  word = free ? word | bit : word & ~bit;
}

int SocketServer::FirstFree() const {
  for (size_t w = 0; w < free_.size(); ++w)
    if (free_[w] != 0) return static_cast<int>(w * 64) + std::countr_zero(free_[w]);
  return 0;
}

int SocketServer::FindSlot(int socket) const {
  // -1 asks for a free slot rather than the slot of a socket; 0 means not found.
  if (socket == -1) return FirstFree();
  for (int i = 1; i <= maxSockets_; ++i)
    if (Slot(i).socketNum == socket) return i;
  return 0;
}

std::string SocketServer::LocalAddress(int slot) const {
  const Sock& s = Slot(slot);
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (!s.connected || s.socketNum < 0 || ::getsockname(s.socketNum, reinterpret_cast<sockaddr*>(&local), &len) != 0)
    return "1.1.1.1";
  return Dotted(local.sin_addr);
}

void SocketServer::Touch(int slot) {
  Sock& s = Slot(slot);
  // During an engine call the idle time is left alone, and LeaveCall sets it when the call ends.
  if (!s.inCall.load()) s.timeMs = clock_.NowMs();
}

void SocketServer::EnterCall(int slot) { Slot(slot).inCall.store(1); }

void SocketServer::LeaveCall(int slot) {
  Sock& s = Slot(slot);
  s.inCall.store(0);
  s.timeMs = clock_.NowMs();
}

void SocketServer::OnListener(const platform::SocketEvent& e) {
  // The connections waiting now, up to a batch, in one event: the loop
  // need not wait again for each of them.
  for (int n = 0; n < kAcceptBatch && e.event == FD_ACCEPT && !stopping_ && listener_; ++n) {
    // At most kAcceptBatch accepts are made per event, stopping early if the server is stopping or
    // the listener is gone.
    const int slot = AcceptConnection();
    // -1 means nothing more to accept; 0 means the connection was refused, and the loop moves on
    // to the next one.
    if (slot < 0) break;
    if (slot > 0) {
      Touch(slot);
      owner_.OnAccept(slot);
    }
  }
  owner_.AfterSocketEvent();
}

int SocketServer::AcceptConnection() {
  sockaddr_in peer{};
  int fd = loop_.Accept(listener_.get(), &peer);
  if (fd < 0) return -1;
  const int slot = FirstFree();
  // A connection is refused when no slot is free or when its address already holds
  // SlotsPerAddress() slots.
  if (slot == 0 || SlotsHeldBy(peer.sin_addr.s_addr) >= SlotsPerAddress()) {
    Refuse(fd);
    return 0;
  }
  Sock& s = Slot(slot);
  MarkFree(slot, false);
  // held_ counts the slots each peer address holds, and CloseSocket gives the count back.
  ++held_[peer.sin_addr.s_addr];
  s.socketNum = fd;
  s.peer = peer;
  s.port = ntohs(peer.sin_port);
  CountResource(kSocketsOpened);
  s.peerAddress = Dotted(peer.sin_addr);
  s.connected = true;
  // Slots are reused, so every per-connection field is reset here.
  s.inputEnded = false;
  s.settled = false;
  s.readAll = false;
  s.beyondRequest = false;
  s.acceptedMs = clock_.NowMs();
  s.input = RequestInput::kHead;
  s.received = 0;
  s.gone = false;
  s.closeError = 0;
  s.probed = 0;
  s.deleteAfterSend.store(false);
  s.percent = 0;
  // connection counts the connections this slot has had.
  ++s.connection;
  SERVERDATA& sd = s.sd;
  sd.Version = LARK_INTERFACE_VERSION;
  SdSetAbort(&sd, 0);
  sd.Socket = fd;
  // ClientAddr receives the four address bytes in network order.
  std::memcpy(sd.ClientAddr, &peer.sin_addr.s_addr, 4);
  sd.Cid = slot;
  SdSetSync(&sd, 1);
  SdSetNoTemplate(&sd, 0);
  SdSetUnload(&sd, 0);
  ++active_;
  // The watch's serial is stored so that OnConnection can drop events left over from an earlier
  // connection on the same slot.
  s.serial = loop_.WatchSocket(fd, static_cast<uint32_t>(slot), FD_READ | FD_WRITE | FD_CLOSE,
                               [this](const platform::SocketEvent& ev) { OnConnection(ev); });
  return slot;
}

void SocketServer::Refuse(int fd) {
  CountRefused();
  owner_.LogLine(0, "502 Overloaded");
  // One bounded read of what the client sent, then the fixed reply.
  char buf[kReceiveQueueSize];
  // The read takes at most one queue's worth and does not wait; the bytes are discarded.
  [[maybe_unused]] ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  // Sending stops at the first failure, and a short send is not retried.
  for (std::string_view line : k502)
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) break;
  // The lingering closer takes over the socket from here.
  lingering_.Close(fd);
}

void SocketServer::OnConnection(const platform::SocketEvent& e) {
  int slot = static_cast<int>(e.slot);
  // An event for a slot out of range is ignored.
  if (slot < 1 || slot > kMaxSlots) return;
  Sock& s = Slot(slot);
  // An event whose socket number or serial no longer belongs to the slot is ignored.
  if (s.socketNum != e.fd || s.serial != e.serial) return;
  switch (e.event) {
    case FD_READ:
      OnReadEvent(slot);
      break;
    case FD_WRITE:
      Touch(slot);
      owner_.OnWrite(slot);
      break;
    case FD_CLOSE:
      s.inputEnded = true;
      s.closeError = e.error;
      // The end of input after a complete request is not an abort: the
      // client still gets its reply. A reset, or an end before the request
      // is complete, is.
      if (e.error != 0 || s.input != RequestInput::kComplete) Gone(slot);
      else if (s.busy.load() > 0) BeginProbing(slot);
      // An ended input after a complete request starts probing while the reply is still being
      // built; OnDisconnect is held back as long as the slot is busy.
      if (s.busy.load() == 0) {
        Touch(slot);
        owner_.OnDisconnect(slot);
      }
      break;
    default:
      break;
  }
  owner_.AfterSocketEvent();
}

void SocketServer::OnReadEvent(int slot) {
  Sock& s = Slot(slot);
  Touch(slot);
  if (!s.receive) s.receive = std::make_unique<ByteQueue>(kReceiveQueueSize);
  // Compact frees room at the end of the queue; with no room, nothing is read and read stays
  // false.
  s.receive->Compact();
  const std::size_t room = s.receive->room();
  bool read = false;
  if (room > 0 && s.connected && s.socketNum >= 0) {
    read = true;
    // Straight into the queue's free room.
    ssize_t n = loop_.Recv(s.socketNum, s.receive->end(), room);
    // readAll is true when the read did not fill the room or the socket would block: 300 bytes
    // into 4096 bytes of room sets it.
    s.readAll = n >= 0 ? static_cast<size_t>(n) < room : errno == EAGAIN || errno == EWOULDBLOCK;
    if (n > 0) {
      s.received += n;
      // Bytes arriving after a complete request mark the client as having sent more than its
      // request, which changes how CloseSocket closes it.
      if (s.input == RequestInput::kComplete) s.beyondRequest = true;
      s.receive->Commit(static_cast<size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      // Only errors other than EAGAIN, EWOULDBLOCK and EINTR end the connection; a return of 0 is
      // left to the close event.
      Gone(slot);
      owner_.OnTimeOut(slot);
    }
  } else if (!s.connected || s.socketNum < 0) {
    owner_.ErrorNotice("SRecv on invalid socket.");
  }
  owner_.OnRead(slot);
  // When nothing was read in this event, ResumeReading turns reading back on once the queue has
  // room.
  if (!read) ResumeReading(slot);
}

void SocketServer::ResumeReading(int slot) {
  Sock& s = Slot(slot);
  // Reading resumes only when the queue has room or is empty, or when no queue has been made yet.
  if (s.connected && s.socketNum >= 0 && (!s.receive || s.receive->room() > 0 || s.receive->empty()))
    loop_.EnableRead(s.socketNum);
}

ssize_t SocketServer::Send(int slot, std::string_view first, std::string_view second, bool* wouldBlock, bool more) {
  Sock& s = Slot(slot);
  *wouldBlock = false;
  if (s.socketNum < 0 || !s.connected) {
    owner_.ErrorNotice("SSend on invalid socket.");
    return -1;
  }
  // Nothing to send counts as success with 0 bytes.
  if (first.empty() && second.empty()) return 0;
  // Two parts go out in one call, so a head and a small file leave together.
  ssize_t n = second.empty() ? loop_.Send(s.socketNum, first.data(), first.size(), more)
                             : loop_.Send(s.socketNum, first, second);
  if (n < 0) {
    // A would-block leaves the connection as it is; any other error marks the client gone and
    // tells the owner.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      *wouldBlock = true;
    } else {
      Gone(slot);
      owner_.OnTimeOut(slot);
    }
  }
  return n;
}

void SocketServer::FreeOrReset(Sock& s) {
  // Slots above MaxPersistentSockets() free their queues, while lower slots keep them, emptied,
  // for the next connection.
  if (s.slot > MaxPersistentSockets()) {
    s.receive.reset();
    s.send.reset();
  } else {
    if (s.receive) s.receive->Reset();
    if (s.send) s.send->Reset();
  }
}

void SocketServer::EndSend(Sock& s) {
  s.sending = false;
  if (!s.send) return;
  if (s.slot > MaxPersistentSockets()) s.send.reset();
  else s.send->Reset();
}

bool SocketServer::FlushSend(int slot, bool more) {
  Sock& s = Slot(slot);
  // Bytes already sent ahead as probes are first matched against the reply, and a mismatch stops
  // the send.
  if (!TakeProbed(slot)) return false;
  s.sending = true;
  for (;;) {
    // Returns true once the queue is empty, and false when the socket would block (the queue is
    // kept for the next write event) or when the send failed.
    if (!s.send || s.send->empty()) {
      EndSend(s);
      return true;
    }
    bool wouldBlock = false;
    ssize_t n = Send(slot, s.send->view(), {}, &wouldBlock, more);
    if (n < 0) {
      if (!wouldBlock) EndSend(s);
      return false;
    }
    s.send->Consume(static_cast<std::size_t>(n));
  }
}

void SocketServer::PrepareFile(int slot, std::string path, platform::UniqueFd file, int64_t size,
                               bool keepAfterSend) {
  Sock& s = Slot(slot);
  s.preparedName = std::move(path);
  s.prepared = std::move(file);
  s.preparedSize = size;
  s.preparedKeep = keepAfterSend;
}

platform::UniqueFd SocketServer::TakeKeptFile(int slot, const std::string& path) {
  Sock& s = Slot(slot);
  platform::UniqueFd fd = std::move(s.kept);
  if (s.keptName != path) fd.reset();
  s.keptName.clear();
  return fd;
}

std::optional<int64_t> SocketServer::PreparedSize(int slot, const std::string& path) const {
  const Sock& s = Slot(slot);
  if (!s.prepared || s.preparedName != path) return std::nullopt;
  return s.preparedSize;
}

bool SocketServer::SendFile(int slot, const std::string& path, bool sendFirst) {
  Sock& s = Slot(slot);
  if (s.fileOpen) CloseFile(slot, false);
  int64_t size = 0;
  bool keep = false;
  // A file prepared for this same path is used with its size and keep flag; any other path is
  // opened now, with keep off.
  if (s.prepared && s.preparedName == path) {
    s.file = std::move(s.prepared);
    size = s.preparedSize;
    keep = s.preparedKeep;
  } else {
    s.file = platform::OpenRegularForReading(path, &size);
  }
  // The prepared file is dropped either way, so it never serves a later send.
  s.prepared.reset();
  s.preparedName.clear();
  // A file that failed to open, or one of size 0, is not sent and returns false.
  if (!s.file || size <= 0) {
    s.file.reset();
    s.fileOpen = false;
    return false;
  }
  s.keepFile = keep;
  CountResource(kFilesOpened);
  s.fileSize = size;
  s.fileName = path;
  s.fileInProgress = true;
  s.fileOpen = true;
  s.bytesSent = 0;
  s.percent = 0;
  if (sendFirst) SendNextChunk(slot);
  return true;
}

SocketServer::HeadSend SocketServer::SendHeadWithSmallFile(int slot) {
  Sock& s = Slot(slot);
  // Only before any file byte has gone out, and only for a file of at most kSmallFile bytes.
  if (s.bytesSent != 0 || s.fileSize > static_cast<int64_t>(kSmallFile)) return HeadSend::kHeadLeft;
  const std::size_t size = static_cast<std::size_t>(s.fileSize);
  // A read shorter than the recorded size, or a failed read, falls back to the long way.
  smallFile_.resize(kSmallFile);
  // A file that changed size since it was opened goes the long way.
  if (platform::ReadAt(s.file.get(), smallFile_.data(), size, 0) != static_cast<long>(size)) return HeadSend::kHeadLeft;
  const std::size_t head = s.send->size();
  bool wouldBlock = false;
  const ssize_t n = Send(slot, s.send->view(), std::string_view(smallFile_.data(), size), &wouldBlock);
  if (n < 0) return HeadSend::kStopped;
  const std::size_t sent = static_cast<std::size_t>(n);
  s.send->Consume(sent);
  // If part of the head is still unsent, no file bytes count: with a 200-byte head and n = 150, 50
  // head bytes stay queued.
  if (sent < head) return HeadSend::kHeadLeft;
  EndSend(s);
  // With a 200-byte head, a 1000-byte file and n = 900, 700 file bytes are counted, which gives
  // percent 70.
  s.bytesSent = static_cast<int64_t>(sent - head);
  s.percent = static_cast<int32_t>(s.bytesSent * 100 / s.fileSize);
  return HeadSend::kWithFile;
}

bool SocketServer::SendNextChunk(int slot) {
  Sock& s = Slot(slot);
  if (!s.connected || !s.fileOpen) return false;
  // true is returned because a failed match has already ended the slot in TakeProbed.
  if (!TakeProbed(slot)) return true;
  if (s.send && !s.send->empty()) {
    const HeadSend head = SendHeadWithSmallFile(slot);
    // The queued head goes first, with a small file when it fits; a head that cannot leave yet
    // stops the work here.
    if (head == HeadSend::kStopped || (head == HeadSend::kHeadLeft && !FlushSend(slot, true))) return false;
  }
  if (s.bytesSent < s.fileSize) {
    // At most kChunk bytes per call: with 300 bytes left, the chunk is 300.
    const std::size_t chunk = static_cast<std::size_t>(std::min<int64_t>(s.fileSize - s.bytesSent, kChunk));
    std::size_t sent = 0;
    bool failed = false;
    while (sent < chunk) {
      int64_t offset = s.bytesSent;
      // offset is a copy; bytesSent advances by the count returned.
      ssize_t c = loop_.SendFile(s.socketNum, s.file.get(), &offset, chunk - sent);
      if (c > 0) {
        sent += static_cast<std::size_t>(c);
        s.bytesSent += c;
        continue;
      }
      // A full socket ends this chunk, and the next write event continues it.
      if (c < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (c < 0 && errno == EINTR) continue;
      // An error, or the file ended early (it shrank while being sent).
      failed = true;
      break;
    }
    s.percent = s.fileSize > 0 ? static_cast<int32_t>(s.bytesSent * 100 / s.fileSize) : 0;
    if (failed) {
      Gone(slot);
      owner_.OnTimeOut(slot);
    } else if (sent == kChunk) {
      // A full chunk posts a write event of its own, so the next chunk follows without waiting for
      // the socket.
      loop_.PostSocketEvent(s.socketNum, FD_WRITE);
    }
  }
  // Bytes are still unsent while the file and the connection stay open, so more calls follow.
  if (s.bytesSent < s.fileSize && s.connected && s.fileOpen) return false;
  // Whether finished, gone or failed, the file is closed with its name kept, and OnTimeOut is
  // called for a connection that is still live.
  CloseFile(slot, true);
  if (s.connected) owner_.OnTimeOut(slot);
  return true;
}

void SocketServer::CloseFile(int slot, bool keepName) {
  Sock& s = Slot(slot);
  // deleteAfterSend is cleared on every close, and a file marked for deletion is never kept.
  const bool remove = s.deleteAfterSend.exchange(false) && !s.fileName.empty();
  if (s.keepFile && s.file && !remove) {
    // The descriptor moves to kept, under its name, for TakeKeptFile.
    s.kept = std::move(s.file);
    s.keptName = s.fileName;
  }
  s.file.reset();
  s.keepFile = false;
  if (s.fileOpen) {
    CountResource(kFilesClosed);
    s.fileOpen = false;
  }
  if (remove) platform::RemoveFile(s.fileName);
  // keepName leaves fileName and fileInProgress in place after the file itself is closed.
  if (!keepName) {
    s.fileInProgress = false;
    s.fileName.clear();
  }
}

void SocketServer::CloseSocket(Sock& s) {
  if (!s.connected) return;
  if (s.socketNum >= 0) {
    // The close takes it out of the loop's set (or the lingering close
    // takes its watch over).
    loop_.ForgetSocket(s.socketNum);
    // A client that sent more than its request may go on sending: it is
    // drained, as one whose body may still come.
    const bool settled = s.settled && !s.beyondRequest;
    // The client counts as settled only if it sent nothing beyond its request; the close is
    // counted only when the lingering closer reports it.
    if (lingering_.Close(s.socketNum, settled, s.inputEnded, settled && s.readAll)) CountResource(kSocketsClosed);
  }
  // The peer's count drops by one, and the entry is removed when it reaches zero.
  if (auto it = held_.find(s.peer.sin_addr.s_addr); it != held_.end() && --it->second <= 0) held_.erase(it);
  s.connected = false;
  s.socketNum = -1;
  // Slots above maxSockets_ are not marked free again.
  if (s.slot >= 1 && s.slot <= maxSockets_) MarkFree(s.slot, true);
}

void SocketServer::Release(int slot) {
  Sock& s = Slot(slot);
  // A busy slot is left entirely as it is.
  if (s.busy.load() > 0) return;
  CloseFile(slot, false);
  s.prepared.reset();
  s.preparedName.clear();
  FreeOrReset(s);
  if (s.connected) {
    // active_ counts connected slots and drops here, before the owner is told.
    if (slot != 0) --active_;
    owner_.LogLine(slot, "Done");
    owner_.OnReleased(slot);
    CloseSocket(s);
  }
}

void SocketServer::CheckTimeouts() {
  const int64_t now = clock_.NowMs();
  for (int i = 1; i <= kMaxSlots; ++i) {
    Sock& s = Slot(i);
    // Slots in an engine call or busy are skipped, however long they have been idle.
    if (!s.connected || s.inCall.load() || s.busy.load() != 0) continue;
    if (now - s.timeMs <= kIdleTimeoutMs) continue;
    owner_.LogLine(i, "TimeOut");
    owner_.OnTimeOut(i);
    // The abort flag in SERVERDATA is set after the owner has been told.
    SdSetAbort(&s.sd, 1);
  }
}

void SocketServer::Gone(int slot) {
  Sock& s = Slot(slot);
  s.gone = true;
  SdSetAbort(&s.sd, 1);
}

void SocketServer::BeginProbing(int slot) {
  Sock& s = Slot(slot);
  // A client that leaves after the probes is found by the system's.
  platform::KeepAliveProbes(s.socketNum, kKeepAliveIdleS, kKeepAliveIntervalS, kKeepAliveCount);
  // The probe timer starts only after a probe that did not find the client gone.
  if (Probe(slot) && !loop_.TimerEnabled(probeTimer_)) loop_.EnableTimer(probeTimer_, true);
}

bool SocketServer::Probe(int slot) {
  Sock& s = Slot(slot);
  // Each probe sends one byte of kReplyStart, and probing ends once all of it has gone.
  if (s.probed >= kReplyStart.size()) return true;
  const ssize_t n = loop_.Send(s.socketNum, kReplyStart.data() + s.probed, 1);
  if (n == 1) ++s.probed;
  // A would-block still counts as present; only another error marks the client gone.
  if (n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK) return true;
  owner_.LogLine(slot, "The client is gone");
  Gone(slot);
  return false;
}

void SocketServer::ProbeEndedInputs() {
  bool probing = false;
  for (int i = 1; i <= kMaxSlots; ++i) {
    Sock& s = Slot(i);
    if (!s.connected || s.socketNum < 0 || !s.inputEnded || s.gone || s.busy.load() == 0) continue;
    // What the last probe met: a client that closed answers with a reset.
    if (platform::ConnectionBroken(s.socketNum)) {
      // A broken connection ends probing for that slot.
      owner_.LogLine(i, "The client is gone");
      Gone(i);
      continue;
    }
    probing = Probe(i) || probing;
  }
  // The timer stops when no slot is still being probed.
  if (!probing) loop_.EnableTimer(probeTimer_, false);
}

bool SocketServer::TakeProbed(int slot) {
  Sock& s = Slot(slot);
  if (s.probed == 0) return true;
  // probed counts the bytes already sent: probed 3 means the first three bytes of kReplyStart.
  const std::string_view ahead = kReplyStart.substr(0, s.probed);
  s.probed = 0;
  if (s.send && !s.send->empty()) {
    // A queued reply that starts with those bytes drops them, so they are not sent twice.
    if (s.send->view().starts_with(ahead)) {
      s.send->Consume(ahead.size());
      return true;
    }
  } else if (s.fileOpen && s.bytesSent == 0) {
    // A file that carries its own head.
    char start[kReplyStart.size()];
    if (platform::ReadAt(s.file.get(), start, ahead.size(), 0) == static_cast<long>(ahead.size()) &&
        std::string_view(start, ahead.size()) == ahead) {
      // A file that begins with those bytes starts sending after them.
      s.bytesSent = static_cast<int64_t>(ahead.size());
      return true;
    }
  }
  owner_.LogLine(slot, "The reply does not begin with the bytes sent ahead of it: not sent");
  Gone(slot);
  owner_.OnTimeOut(slot);
  return false;
}

int SocketServer::SlotsHeldBy(in_addr_t address) const {
  const auto it = held_.find(address);
  return it == held_.end() ? 0 : it->second;
}

void SocketServer::BeginBody(int slot, std::size_t queued) {
  Sock& s = Slot(slot);
  s.input = RequestInput::kBody;
  s.bodyFromMs = clock_.NowMs();
  // bodyBase is the byte count at which the body began, so bytes already queued count as body:
  // received 1500 with 300 queued gives 1200.
  s.bodyBase = s.received - static_cast<int64_t>(queued);
}

void SocketServer::CheckInputDeadlines() {
  const int64_t now = clock_.NowMs();
  for (int i = 1; i <= kMaxSlots; ++i) {
    Sock& s = Slot(i);
    if (!s.connected || s.busy.load() != 0) continue;
    std::string_view why;
    // The head must be complete within kHeadTimeoutMs of the accept. The body's allowance is
    // kBodyTimeoutMs plus one second for each kBodyMinRate bytes received; at a rate of 1000, 5000
    // body bytes add 5 s.
    if (s.input == RequestInput::kHead && now - s.acceptedMs >= kHeadTimeoutMs) {
      why = "TimeOut: no complete request head within 60 s";
    } else if (s.input == RequestInput::kBody &&
               now - s.bodyFromMs >= kBodyTimeoutMs + (s.received - s.bodyBase) * 1000 / kBodyMinRate) {
      why = "TimeOut: request body below the minimum rate";
    } else {
      continue;
    }
    owner_.LogLine(i, why);
    Gone(i);
    owner_.OnTimeOut(i);
  }
}

void SocketServer::ShutdownSockets(bool abort) {
  loop_.EnableTimer(inputTimer_, false);
  if (listener_) {
    loop_.UnwatchSocket(listener_.get());
    listener_.reset();
  }
  Sleep(200);
  stopping_ = true;
  // Between passes, only the page and template completions posted to the loop are dispatched, so
  // that busy slots can finish.
  static constexpr uint32_t kCompletions[] = {WM_PAGEDONE, WM_TEMPLATEDONE};
  // Up to 100 passes of 100 ms each; from the second pass on, every slot is aborted whatever abort
  // was at the start.
  for (int pass = 0; pass < 100; ++pass) {
    bool clean = true;
    for (int i = 1; i <= kMaxSlots; ++i) {
      Sock& s = Slot(i);
      if (abort) {
        SdSetAbort(&s.sd, 1);
        if (s.connected) owner_.OnTimeOut(i);
      }
      if (s.connected && s.busy.load() > 0) clean = false;
    }
    // The passes end once no connected slot is busy, or once no connection is active.
    if (clean) break;
    loop_.DispatchPosted(kCompletions);
    Sleep(100);
    abort = true;
    if (active_ == 0) break;
  }
  // stopping_ is true only while the passes run.
  stopping_ = false;
  listening_ = false;
}

}  // namespace lark::server
