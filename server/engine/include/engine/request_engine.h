// The request engine: one HTTP/1.0 request per connection, a small state
// machine per slot (RequestState) entered again on every socket event and
// completion message.
//
// A connection is aborted (SERVERDATA Abort) only when it is really gone: a
// reset, a failed send, or the end of the client's input before the head or
// a POST body is complete. A client that ends its input after a complete
// request still receives its whole reply; a page run that stopped on Abort
// is never sent.
//
// Hardening kept in memory (nothing costs a system call per request): a
// client address holds at most max(8, MaxSockets div 8) slots and never
// more than half of them, a head must be complete 60 s after the accept and
// a POST body keep a minimum rate (the socket server), and failed password
// checks are limited per client address (LoginThrottle).
//
// Everything runs on the server thread. The plug-in host, the page-script
// engine and the server interface library are reached through their
// interfaces (NoPlugins, WeaverBinding and NoServerInterface by default).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/com_log.h"
#include "engine/engine_events.h"
#include "engine/login_throttle.h"
#include "engine/plugin_host.h"
#include "engine/reply.h"
#include "engine/request.h"
#include "engine/request_settings.h"
#include "engine/script_host.h"
#include "engine/server_interface.h"
#include "engine/shared_slot.h"
#include "engine/socket_server.h"
#include "engine/static_files.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/ini_file.h"
#include "platform/path_watch.h"
#include "platform/root_folders.h"

namespace lark::server {

struct EngineConfig {
  std::string address;
  int port = 80;
  std::string homeDir;  // the document root; these folders end with "/"
  std::string tempDir;
  std::string mapsDir;
  std::string dataDir;  // program folder + "Data/"
  std::string dbDir;    // program folder + "LarkDB/"
  bool ignoreClose = false;
  int maxSockets = 16;
  int backlog = 5;
  int busyDelay = 10;
};

enum class Awaits : uint8_t { kNothing, kPlugin, kTemplate };

// Where a slot's request stands. The order matters: the states from
// kReplyChosen on hold a complete request.
enum class RequestState : uint8_t {
  kIdle,           // no request yet
  kReadingHead,    // reading the request head
  kStreamingPost,  // streaming a POST body to a plug-in
  kReplyChosen,    // default document and template pass pending
  kWaiting,        // waiting for a worker (1027 or 1028)
  kWriteHead,      // write the reply head and the log lines
  kFlushingHead,   // flushing the reply head
  kSendingFile,    // sending the reply file
  kDone,           // finished; idle again at the end of the same pass
};

// The engine's own data of a slot.
struct SlotState {
  RequestState state = RequestState::kIdle;
  uint8_t postPhase = 0;     // 0 not begun, 1 streaming, 2 body complete
  std::string library;       // the plug-in library in use
  bool postInProgress = false;
  Awaits awaits = Awaits::kNothing;
};

class RequestEngine : private SocketEvents {
 public:
  RequestEngine(platform::EventLoop& loop, const platform::Clock& clock, EngineEvents& events,
                platform::IniFile& httpServ, platform::IniFile& mime);
  ~RequestEngine() override;
  RequestEngine(const RequestEngine&) = delete;
  RequestEngine& operator=(const RequestEngine&) = delete;

  // Replace the neighbours (null restores the stand-in). Not while listening.
  void SetPluginHost(PluginHost* host);
  void SetScriptHost(ScriptHost* host);
  void SetServerInterface(ServerInterface* library);
  PluginHost& Plugins() { return *plugins_; }
  ScriptHost& Script() { return *script_; }
  ServerInterface& Interface() { return *interface_; }

  // Starts the socket server and, when it listens, loads the page-script
  // engine, opens the logs and attaches the server interface library.
  // Answers the listening flag.
  bool StartEngine(const EngineConfig& config);
  // Only while listening: shuts the sockets down (aborting or finishing),
  // closes connections that hold no complete request, closes the logs and
  // detaches the libraries. Slots and records stay for late completions.
  void StopEngine(bool abort);
  bool Listening() const noexcept { return sockets_.Listening(); }

  // Message 1027 (a plug-in worker finished) and 1028 (a template worker
  // finished). A message for a slot that waits for nothing is ignored.
  void OnPageDone(uintptr_t wParam, intptr_t lParam);
  void OnTemplateDone(uintptr_t wParam, intptr_t lParam);

  // The 60-second tick's idle time-out.
  void CheckTimeouts() { sockets_.CheckTimeouts(); }
  // Takes note of changes to the settings files and the document folders
  // (once per pass of the loop, after the pass's reads and before the
  // requests read are handled; a command that reads the settings does
  // first).
  void SeeChanges();
  void CycleLogs() { logs_.Cycle(); }
  ComLog& Logs() { return logs_; }

  // One pass of a slot's state machine.
  void ServiceConnection(int cid);
  // The page file `file` (the path its writer was given) of a reply: when
  // its writer could not write it whole (platform/page_write_faults.h), a
  // reply of status 200 answers 500 instead, with one notice naming the
  // file and the reason, and the answer is true. The note goes whatever
  // the status; no system call is made.
  bool PageFileFailed(int cid, const std::string& file);
  // The same, then a reply of status 200 whose file does not exist answers 404.
  void SettlePageFile(int cid, const std::string& file);
  // The disconnect handling of a slot (nothing while it is busy).
  void Disconnect(int cid);

  SocketServer& Sockets() { return sockets_; }
  const SocketServer& Sockets() const { return sockets_; }
  RequestRec& Request(int cid) { return requests_[static_cast<size_t>(cid)]; }
  ReplyRec& Reply(int cid) { return replies_[static_cast<size_t>(cid)]; }
  SlotState& State(int cid) { return states_[static_cast<size_t>(cid)]; }
  // What other threads read of the slot (and the lock of the reply flags
  // they set).
  SharedSlot& Shared(int cid) { return shared_[static_cast<size_t>(cid)]; }
  // The loop's posting handle (the target of completion messages).
  MsgHandle Window() const noexcept { return loop_.Handle(); }
  // The console's side (log lines of a slot, notices).
  EngineEvents& Events() noexcept { return events_; }
  platform::IniFile& HttpServ() noexcept { return httpServ_; }
  // The watch over the files and folders the engine keeps facts of,
  // drained once per pass of the loop.
  platform::PathWatch& Watch() noexcept { return *watch_; }
  const EngineConfig& Config() const noexcept { return config_; }
  const std::string& HomeDir() const noexcept { return config_.homeDir; }
  void SetHomeDir(std::string dir) { config_.homeDir = std::move(dir); }

  // Tests: the local time of the logs, the pauses of a stop.
  void SetLocalTime(ComLog::LocalTime now);
  void SetSleeper(SocketServer::Sleeper sleeper) { sockets_.SetSleeper(std::move(sleeper)); }

 private:
  // SocketEvents
  void OnAccept(int slot) override;
  void OnRead(int slot) override;
  void OnWrite(int slot) override;
  void OnTimeOut(int slot) override;
  void OnDisconnect(int slot) override;
  void OnReleased(int slot) override;
  void LogLine(int slot, std::string_view text) override;
  void ErrorNotice(std::string_view text) override;
  void AfterSocketEvent() override;

  // The request heads read in this pass of the loop, handled after its
  // reads (ServeReadHeads).
  void ServeReadHeads();
  void ServeRead(int cid);
  void HeadComplete(int cid);
  // False when the client's address may not have its password checked now
  // (too many failures); the first refusal of a burst is logged.
  bool CheckLogin(int cid);
  void PostStep(int cid);
  void ChooseReply(int cid);
  void WriteReply(int cid);
  void ResolveStaticFile(int cid);
  std::string OutputPath(int cid) const;
  bool ValidCid(uintptr_t cid) const;

  platform::EventLoop& loop_;
  const platform::Clock& clock_;
  EngineEvents& events_;
  platform::IniFile& httpServ_;
  platform::IniFile& mime_;
  // Changes to the settings files and to the document root and alias
  // folders (SeeChanges).
  std::shared_ptr<platform::PathWatch> watch_;
  RequestSettings settings_;
  platform::RootFolders roots_;
  StaticLookup lookup_;
  SocketServer sockets_;
  ComLog logs_;
  EngineConfig config_;
  NoPlugins noPlugins_;
  NoServerInterface noInterface_;
  WeaverBinding weaver_;
  PluginHost* plugins_;
  ScriptHost* script_;
  ServerInterface* interface_;
  bool attached_ = false;
  LoginThrottle logins_;
  std::array<RequestRec, kMaxSlots + 1> requests_;
  std::array<ReplyRec, kMaxSlots + 1> replies_;
  std::array<SlotState, kMaxSlots + 1> states_;
  std::array<SharedSlot, kMaxSlots + 1> shared_;
  std::vector<int> readHeads_;
  std::array<bool, kMaxSlots + 1> headRead_{};
};

}  // namespace lark::server
