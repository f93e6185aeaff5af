// The socket server: one listening socket and up to 255 connection slots
// on the server thread's event loop. It accepts into the first free slot
// (or refuses with the fixed 502 reply when none is free), receives into
// each slot's 8 KiB receive queue, sends the reply head from its 2 KiB send
// queue and the reply file in 64 KiB chunks (sendfile, never a memory
// mapping, 64-bit sizes), times idle connections out and shuts down in two
// modes. It reports to its owner through SocketEvents.
//
// Against clients that hold slots: one client address holds at most
// min(max(8, MaxSockets div 8), max(1, MaxSockets div 2)) slots (never more
// than half of a small server), a further connection from it gets the 502
// refusal; a connection whose request head is not complete 60 s after its
// accept is closed, whatever trickles in; and a request body must keep a
// minimum rate once its head is in: it may take 20 s plus 1 s for every
// 500 bytes of it received so far, else the connection is closed as gone
// (a POST in progress is ended with Abort set). Both deadlines are checked
// every 5 s on a timer of the loop, so a connection closes up to 5 s after
// its deadline. All of it is kept in memory: nothing costs a system call
// per request, and an accept finds its slot and its address's count
// without looking at the other slots.
//
// A client that ends its input after a complete request still gets its
// whole reply; one that has gone stops its page run. The end of input
// tells the two apart only once something is sent: while a call makes the
// page of such a connection, the reply's first bytes ("HTTP/", with which
// every reply begins, its own head or that of a file that carries its
// head) go out ahead of it, one a second, and a client that has closed its
// connection answers with a reset, which ends the run (Abort set) within
// about a second. The reply later leaves without the bytes sent ahead (a
// file whose head begins otherwise cannot be sent: the connection closes).
// After them the system's keep-alive probes take over, for a client that
// leaves later.
//
// Slots live from construction to the end of the program; a stop only
// closes connections, so a late completion message still finds its slot.
// Release and the close of a connection are idempotent.
#pragma once

#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/byte_queue.h"
#include "engine/lingering_close.h"
#include "lark/address_share.h"
#include "lark/serverdata.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/unique_fd.h"

namespace lark::server {

inline constexpr int kMaxSlots = LARK_MAX_SOCKETS;
inline constexpr int64_t kIdleTimeoutMs = 300 * 1000;
inline constexpr int64_t kHeadTimeoutMs = 60 * 1000;
// A request body's time: this much, and 1 s more per kBodyMinRate bytes
// received.
inline constexpr int64_t kBodyTimeoutMs = 20 * 1000;
inline constexpr int64_t kBodyMinRate = 500;
inline constexpr uint32_t kInputCheckPeriodMs = 5 * 1000;
// How often a connection whose input ended while its page is made is
// probed, and the bytes that probe it: the start of every reply.
inline constexpr uint32_t kProbePeriodMs = 1000;
inline constexpr std::string_view kReplyStart = "HTTP/";
// The keep-alive probes that follow: idle time, interval and count.
inline constexpr int kKeepAliveIdleS = 10;
inline constexpr int kKeepAliveIntervalS = 10;
inline constexpr int kKeepAliveCount = 3;
inline constexpr std::size_t kChunk = 65536;
// A reply file up to this size leaves in one send with its head.
inline constexpr std::size_t kSmallFile = 16384;
// Connections accepted for one notification at most.
inline constexpr int kAcceptBatch = 16;

// The owner's side: the five events of a slot, the log line writer and the
// error notices (which never block the loop).
class SocketEvents {
 public:
  virtual ~SocketEvents() = default;
  virtual void OnAccept(int slot) = 0;
  virtual void OnRead(int slot) = 0;
  virtual void OnWrite(int slot) = 0;
  virtual void OnTimeOut(int slot) = 0;
  virtual void OnDisconnect(int slot) = 0;
  // The slot's connection was released (its console row empties).
  virtual void OnReleased(int slot) = 0;
  virtual void LogLine(int slot, std::string_view text) = 0;
  virtual void ErrorNotice(std::string_view text) = 0;
  // Called at the end of every socket event (a deferred exit runs there).
  virtual void AfterSocketEvent() = 0;
};

// How much of its request a connection has delivered, as the owner read
// it. The end of the client's input is an abort only before kComplete.
enum class RequestInput : uint8_t { kHead, kBody, kComplete };

// One connection slot.
struct Sock {
  int slot = 0;
  int socketNum = -1;
  sockaddr_in peer{};
  int port = 0;
  std::string peerAddress;  // "1.1.1.1" when it cannot be formed
  bool connected = false;
  int64_t timeMs = 0;       // last activity, monotonic
  int64_t acceptedMs = 0;   // when the connection was accepted, monotonic
  RequestInput input = RequestInput::kHead;
  int64_t received = 0;     // bytes read from this connection
  int64_t bodyFromMs = 0;   // when the head was in (kBody), monotonic
  int64_t bodyBase = 0;     // `received` less the body's bytes at that time
  // The client is gone: a page that ends now is not sent (Abort is set too;
  // a stop sets Abort alone).
  bool gone = false;
  std::atomic<uint8_t> inCall{0};
  std::atomic<int32_t> busy{0};
  // The file the reply was resolved to, open since then: sending it opens
  // nothing again.
  std::string preparedName;
  platform::UniqueFd prepared;
  int64_t preparedSize = 0;
  bool preparedKeep = false;
  // A reply file kept open after its send for the slot's next reply of the
  // same file (one that a writer rewrites in place for every reply).
  std::string keptName;
  platform::UniqueFd kept;
  bool keepFile = false;  // the file being sent is kept after its send
  // The reply file being sent.
  std::string fileName;
  platform::UniqueFd file;
  bool fileOpen = false;
  bool fileInProgress = false;
  int64_t bytesSent = 0;
  int64_t fileSize = 0;
  int32_t percent = 0;
  std::atomic<bool> deleteAfterSend{false};
  std::unique_ptr<ByteQueue> receive;
  std::unique_ptr<ByteQueue> send;
  bool sending = false;
  bool inputEnded = false;  // the peer's end of input was seen
  // The whole request has been read and it carries no body: a close need
  // not wait for more input unless some is already waiting.
  bool settled = false;
  // The last read took less than it asked for, so nothing more waited
  // then: with `settled`, a close need not read again to know that nothing
  // waits.
  bool readAll = false;
  // Input came beyond the request (a second head, bytes while the reply
  // went out): the client may go on sending, and its close drains.
  bool beyondRequest = false;
  int closeError = 0;       // errno of a reset or error, 0 for an orderly end
  // How many bytes of kReplyStart went out ahead of the reply.
  uint8_t probed = 0;
  uint64_t serial = 0;      // the loop's watch serial of this connection
  uint64_t connection = 0;  // counts connections on this slot
  // The connection record and its server-owned buffers.
  SERVERDATA sd{};
  char tempDir[LARK_PATH_BUF] = {};
  char loginName[LARK_NAME_BUF] = {};
  char password[LARK_NAME_BUF] = {};
  char sentName[LARK_NAME_BUF] = {};
};

// The WinSock name of an errno value as the listen errors print it ("" for
// one without a name).
std::string_view SocketErrorName(int err) noexcept;

class SocketServer {
 public:
  using Sleeper = std::function<void(int milliseconds)>;

  SocketServer(platform::EventLoop& loop, const platform::Clock& clock, SocketEvents& owner);
  ~SocketServer();
  SocketServer(const SocketServer&) = delete;
  SocketServer& operator=(const SocketServer&) = delete;

  // Listening address (dotted IPv4) and port, set before Start.
  std::string address;
  int port = 0;

  // Sets up the slots and listens. Answers the listening flag.
  bool Start(std::string_view tempDir, int busyDelay, int backlog, int maxSockets);
  bool Listening() const noexcept { return listening_; }
  bool StopInProgress() const noexcept { return stopping_; }
  int MaxSockets() const noexcept { return maxSockets_; }
  int MaxPersistentSockets() const noexcept { return maxSockets_ / 2; }
  int ActiveConnections() const noexcept { return active_; }
  // The bound port (useful when Port was 0).
  int BoundPort() const noexcept { return boundPort_; }

  // Slot 1..255 (valid for the life of the server).
  Sock& Slot(int slot) { return *slots_[static_cast<size_t>(slot)]; }
  const Sock& Slot(int slot) const { return *slots_[static_cast<size_t>(slot)]; }
  // The first slot 1..MaxSockets whose socket is `socket`, 0 when none;
  // -1 finds the first free slot.
  int FindSlot(int socket) const;
  // The slots that connections from `address` hold.
  int SlotsHeldBy(in_addr_t address) const;
  // The local address of a connected slot, dotted ("1.1.1.1" when it
  // cannot be read); asked of the kernel only when wanted.
  std::string LocalAddress(int slot) const;

  void Touch(int slot);
  void EnterCall(int slot);
  void LeaveCall(int slot);

  // Sends what the send queue holds. True when it is empty. With `more`
  // (a file follows at once), the bytes may wait to leave with the file's.
  bool FlushSend(int slot, bool more = false);
  // Keeps the open file the reply was resolved to (a regular file of
  // `size` bytes) until the reply is sent or the slot released; with
  // `keepAfterSend` the slot keeps it open after the send too, for
  // TakeKeptFile.
  void PrepareFile(int slot, std::string path, platform::UniqueFd file, int64_t size, bool keepAfterSend = false);
  // The descriptor the slot kept after sending `path`, handed over (empty
  // when it kept none of that path; another one is closed).
  platform::UniqueFd TakeKeptFile(int slot, const std::string& path);
  // The size of the prepared file when it is `path`.
  std::optional<int64_t> PreparedSize(int slot, const std::string& path) const;
  // Opens the reply file, or takes the prepared one of the same path (true
  // when open; an empty file cannot be sent), and sends its first chunk
  // when asked.
  bool SendFile(int slot, const std::string& path, bool sendFirst);
  // Sends what the send queue still holds (the reply head), then the next
  // chunk of the file. A small file goes out in the same send as the head.
  // True when the file is finished (the connection is then closed through
  // OnTimeOut).
  bool SendNextChunk(int slot);
  void CloseFile(int slot, bool keepName);
  // Frees the slot (nothing while it is busy).
  void Release(int slot);
  // After the owner made room in a receive queue it let fill up.
  void ResumeReading(int slot);

  // Times out connections idle for more than 300 s (elapsed time).
  void CheckTimeouts();
  // The head is in and a body follows: its rate counts from now, and
  // `queued` bytes of it were read with the head.
  void BeginBody(int slot, std::size_t queued);
  // Closes connections whose request head is not complete 60 s after
  // their accept, or whose body is behind its minimum rate (run every 5 s
  // while listening).
  void CheckInputDeadlines();
  // The slots a client address may hold at once (its share of MaxSockets).
  int SlotsPerAddress() const noexcept { return lark::SlotsPerAddress(maxSockets_); }
  // Closes the listener and finishes (abort off) or aborts the connections,
  // waiting for outstanding calls in up to 100 steps of 100 ms while
  // dispatching only completion messages 1027 and 1028.
  void ShutdownSockets(bool abort);

  // Replaces the pauses of the shutdown (tests).
  void SetSleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }
  std::size_t LingeringCount() const noexcept { return lingering_.Pending(); }

 private:
  bool Listen(int backlog);
  // Sends the head with the whole small file behind it: kWithFile when the
  // head went out (and as much of the file as fitted), kHeadLeft when the
  // file is not small or only part of the head went (FlushSend sends the
  // rest), kStopped when nothing could be sent (blocked, or the client is
  // gone).
  enum class HeadSend { kWithFile, kHeadLeft, kStopped };
  HeadSend SendHeadWithSmallFile(int slot);
  void OnListener(const platform::SocketEvent& e);
  void OnConnection(const platform::SocketEvent& e);
  // The slot of a connection accepted, 0 for one refused with the 502
  // reply, -1 when none was waiting.
  int AcceptConnection();
  void Refuse(int fd);
  void OnReadEvent(int slot);
  // Sends `first` and `second` (empty: `first` alone, with MSG_MORE when
  // `more`); -1 on error (OnTimeOut raised unless it would block).
  ssize_t Send(int slot, std::string_view first, std::string_view second, bool* wouldBlock, bool more = false);
  void EndSend(Sock& s);
  void CloseSocket(Sock& s);
  // The connection is gone (a reset, a failed send or receive, the end of
  // input before the request was complete, a time-out): `gone` and Abort.
  void Gone(int slot);
  // The client's input ended after a complete request while a call makes
  // its page: probes it now and every kProbePeriodMs while the call lasts.
  void BeginProbing(int slot);
  // Sends the next byte of kReplyStart (none after the last): false when
  // the client is gone.
  bool Probe(int slot);
  // The timer's round over the connections being probed.
  void ProbeEndedInputs();
  // Leaves out of the reply the bytes that went ahead of it: false when the
  // reply does not begin with them (the connection is then gone).
  bool TakeProbed(int slot);
  void FreeOrReset(Sock& s);
  // The free slots 1..MaxSockets, one bit each.
  void MarkFree(int slot, bool free);
  int FirstFree() const;
  void Sleep(int ms);

  platform::EventLoop& loop_;
  const platform::Clock& clock_;
  SocketEvents& owner_;
  std::array<std::unique_ptr<Sock>, kMaxSlots + 1> slots_;
  platform::UniqueFd listener_;
  int boundPort_ = 0;
  int maxSockets_ = 0;
  int active_ = 0;
  bool listening_ = false;
  bool stopping_ = false;
  int busyDelay_ = 0;
  int inputTimer_ = 0;
  int probeTimer_ = 0;
  std::string smallFile_;  // a small reply file read for the send with its head
  std::array<uint64_t, (kMaxSlots + 64) / 64> free_{};
  std::unordered_map<in_addr_t, int> held_;  // connected slots per client address
  Sleeper sleeper_;
  LingeringClose lingering_;
};

}  // namespace lark::server
