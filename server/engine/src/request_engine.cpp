// The request engine's state machine and handlers.
#include "engine/request_engine.h"

#include <cstring>
#include <optional>
#include <system_error>

#include "engine/http_text.h"
#include "engine/resources.h"
#include "engine/static_files.h"
#include "lark/plugin.h"
#include "platform/file_io.h"
#include "platform/page_write_faults.h"
#include "platform/paths.h"
#include "support/settings.h"
#include "support/text.h"

namespace lark::server {
namespace {

bool StartsWith(std::string_view s, char c) { return !s.empty() && s.front() == c; }

// The answer for a page whose file could not be written whole.
constexpr int32_t kPageWriteFailed = 500;

using enum RequestState;

// A state that holds a complete request whose reply is not written yet.
bool ReplyPending(RequestState s) { return s == kReplyChosen || s == kWaiting || s == kWriteHead; }

}  // namespace

RequestEngine::RequestEngine(platform::EventLoop& loop, const platform::Clock& clock, EngineEvents& events,
                             platform::IniFile& httpServ, platform::IniFile& mime)
    : loop_(loop),
      clock_(clock),
      events_(events),
      httpServ_(httpServ),
      mime_(mime),
      watch_(std::make_shared<platform::PathWatch>()),
      settings_(httpServ, mime, watch_),
      roots_(watch_),
      sockets_(loop, clock, *this),
      logs_({}, [this](std::string_view text) { events_.ErrorNotice(text); }),
      plugins_(&noPlugins_),
      script_(&weaver_),
      interface_(&noInterface_) {
  // Slots 0 through kMaxSlots are numbered, so each entry's cid equals its index; the loops
  // elsewhere start at 1, and slot 0 is never served.
  for (int i = 0; i <= kMaxSlots; ++i) requests_[static_cast<size_t>(i)].cid = i;
  weaver_.SetEngine(this);
  httpServ_.SetWatch(watch_);
  mime_.SetWatch(watch_);
  // The heads queued by OnRead during a pass are served here, after all of that pass's socket
  // events.
  loop_.SetAfterEvents([this] { ServeReadHeads(); });
  // The log lines of a pass, written together.
  loop_.SetEndOfPass([this] {
    logs_.Flush();
    events_.PassEnded();
  });
}

// The loop hooks and the file watches capture this engine, so they are cleared before it goes
// away.
RequestEngine::~RequestEngine() {
  loop_.SetAfterEvents(nullptr);
  loop_.SetEndOfPass(nullptr);
  httpServ_.SetWatch(nullptr);
  mime_.SetWatch(nullptr);
}

// A null host puts back the built-in default, so plugins_, script_ and interface_ are never null.
void RequestEngine::SetPluginHost(PluginHost* host) { plugins_ = host ? host : &noPlugins_; }
void RequestEngine::SetScriptHost(ScriptHost* host) { script_ = host ? host : &weaver_; }
void RequestEngine::SetServerInterface(ServerInterface* library) { interface_ = library ? library : &noInterface_; }
void RequestEngine::SetLocalTime(ComLog::LocalTime now) { logs_.SetLocalTime(std::move(now)); }

// Connection ids are 1-based, so a completion message carrying 0, or an id above the socket limit,
// is rejected.
bool RequestEngine::ValidCid(uintptr_t cid) const {
  return cid >= 1 && cid <= static_cast<uintptr_t>(sockets_.MaxSockets());
}

// Nothing is inserted between the folder and the name, so tempDir must end with its separator:
// tempDir "/tmp/x/" and cid 3 give "/tmp/x/DLL3.HTM".
std::string RequestEngine::OutputPath(int cid) const {
  return config_.tempDir + "DLL" + std::to_string(cid) + ".HTM";
}

// --- start and stop -------------------------------------------------------

void RequestEngine::SeeChanges() { watch_->Poll(); }

// A start while already listening changes nothing and reports success. A page-script engine that
// fails to load only raises a notice, and the start still succeeds.
bool RequestEngine::StartEngine(const EngineConfig& config) {
  if (sockets_.Listening()) return true;
  config_ = config;
  sockets_.address = config.address;
  sockets_.port = config.port;
  if (!sockets_.Start(config.tempDir, config.busyDelay, config.backlog, config.maxSockets)) return false;
  if (!script_->Load(config.dataDir, config.dbDir)) events_.ErrorNotice("Can't load WEAVER32.DLL!");
  std::string logsDir = platform::WithTrailingSlash(platform::ToSlash(settings::ReadLogsDir(httpServ_)));
  // The logs are the server's user's alone, as the temp folder is.
  if (!logsDir.empty()) platform::MakeDirectories(logsDir, 0700);
  LogFlags flags;
  flags.access = settings::ReadFlag(httpServ_, settings::kDoAccess);
  flags.referer = settings::ReadFlag(httpServ_, settings::kDoReferer);
  flags.browser = settings::ReadFlag(httpServ_, settings::kDoBrowser);
  flags.combined = settings::ReadFlag(httpServ_, settings::kDoCombined);
  logs_.Open(logsDir, flags);
  interface_->LoadServer(*this);
  attached_ = true;
  return true;
}

void RequestEngine::StopEngine(bool abort) {
  if (!sockets_.Listening()) return;
  sockets_.ShutdownSockets(abort);
  // Connections that hold no complete request are not served after a stop;
  // those already sending finish on their own.
  for (int i = 1; i <= kMaxSlots; ++i) {
    Sock& s = sockets_.Slot(i);
    // This relies on the state order: states up to kStreamingPost hold no complete request. A slot
    // that a worker holds (busy) is left alone.
    if (s.connected && s.busy.load() == 0 && State(i).state <= kStreamingPost) Disconnect(i);
  }
  logs_.Close();
  for (int entry = 1; entry <= 24; ++entry) events_.ShowDLLRow(entry);
  if (attached_) {
    interface_->UnLoadServer();
    attached_ = false;
  }
  bool busy = false;
  // Any single busy slot is enough to keep the page-script engine loaded.
  for (int i = 1; i <= kMaxSlots; ++i) busy = busy || sockets_.Slot(i).busy.load() > 0;
  // A worker that may still call back into the page-script engine keeps it
  // loaded; the next start binds it afresh.
  if (!busy) script_->Unload();
}

// --- socket events ----------------------------------------------------------

void RequestEngine::OnAccept(int cid) {
  // Each field of the slot is reset, because a slot is reused by every connection that gets its
  // cid.
  events_.LogLine(cid, "Accept");
  events_.ConnectionAccepted(cid);
  ResetRequest(Request(cid));
  SlotState& st = State(cid);
  st.state = kIdle;
  st.postPhase = 0;
  st.postInProgress = false;
  st.awaits = Awaits::kNothing;
  st.library.clear();
  Sock& s = sockets_.Slot(cid);
  {
    // The shared fields are written under their lock because WriteReply reads them under the same
    // lock, and callers may read them too.
    SharedSlot& shared = Shared(cid);
    std::lock_guard lock(shared.lock);
    ResetReply(Reply(cid));
    shared.connected = true;
    shared.peerAddress = s.peerAddress;
    shared.method = 0;
    shared.version = 0;
    shared.url.clear();
    shared.ClearHeaders();
    shared.realm.clear();
  }
  // A new connection starts with no worker holding the slot and no file to delete.
  s.busy.store(0);
  s.deleteAfterSend.store(false);
  events_.PumpMessages();
}

void RequestEngine::OnRead(int cid) {
  Sock& s = sockets_.Slot(cid);
  if (s.connected) {
    SlotState& st = State(cid);
    events_.LogLine(cid, "FD_READ");
    // The first read of a connection starts its head.
    if (st.state == kIdle) st.state = kReadingHead;
    // A head is handled after the pass's reads, once the changes to the
    // settings and folders finished before them are known.
    if (st.state == kReadingHead) {
      // headRead_ keeps a cid from being queued twice when several reads come in one pass.
      if (!headRead_[static_cast<size_t>(cid)]) {
        headRead_[static_cast<size_t>(cid)] = true;
        readHeads_.push_back(cid);
      }
      return;
    }
    ServeRead(cid);
  }
  events_.PumpMessages();
}

void RequestEngine::ServeRead(int cid) {
  Sock& s = sockets_.Slot(cid);
  SlotState& st = State(cid);
  // Input after the request (a body nobody takes) is dropped.
  if (st.state >= kReplyChosen && s.receive) s.receive->Reset();
  ServiceConnection(cid);
  if ((st.state >= kReplyChosen || st.state == kIdle) && s.receive) s.receive->Reset();
}

// Settings and folder changes are polled once for the whole batch. The list is swapped out so that
// reads arriving while it is served are queued for the next pass. Their flags are cleared first so
// those reads can be queued again.
void RequestEngine::ServeReadHeads() {
  if (readHeads_.empty()) return;
  SeeChanges();
  std::vector<int> heads;
  heads.swap(readHeads_);
  for (int cid : heads) headRead_[static_cast<size_t>(cid)] = false;
  for (std::size_t i = 0; i < heads.size(); ++i) {
    const int cid = heads[i];
    // Closed, or closed and accepted again, meanwhile: nothing to serve.
    if (!sockets_.Slot(cid).connected || State(cid).state != kReadingHead) continue;
    // If serving throws, the heads after the failing one are queued again before the exception
    // goes on. The failing head itself is not queued again.
    try {
      ServeRead(cid);
    } catch (...) {
      // The heads not served yet wait for the next pass.
      for (std::size_t j = i + 1; j < heads.size(); ++j) {
        headRead_[static_cast<size_t>(heads[j])] = true;
        readHeads_.push_back(heads[j]);
      }
      throw;
    }
    // Reading resumes only after the head has been served.
    sockets_.ResumeReading(cid);
    events_.PumpMessages();
    events_.AfterSocketEvent();
  }
}

void RequestEngine::OnWrite(int cid) {
  SlotState& st = State(cid);
  // Write readiness matters only while the head is being flushed or a file is being sent.
  if (st.state == kFlushingHead || st.state == kSendingFile) {
    events_.LogLine(cid, "FD_WRITE");
    ServiceConnection(cid);
    if (sockets_.Slot(cid).connected) events_.ShowSentPercent(cid);
  }
  events_.PumpMessages();
}

void RequestEngine::OnTimeOut(int cid) {
  Disconnect(cid);
  events_.PumpMessages();
}

void RequestEngine::OnDisconnect(int cid) {
  // A client that only ended its input after its request still receives
  // the whole reply.
  const Sock& s = sockets_.Slot(cid);
  // This relies on the state order from kReplyChosen to kSendingFile. While a socket is connected
  // but not gone, an input close in those states is ignored.
  if (s.connected && !s.gone && State(cid).state >= kReplyChosen && State(cid).state <= kSendingFile) return;
  Disconnect(cid);
  events_.PumpMessages();
}

void RequestEngine::OnReleased(int cid) {
  {
    SharedSlot& shared = Shared(cid);
    std::lock_guard lock(shared.lock);
    shared.connected = false;
  }
  events_.ClearConnectionRow(cid);
}
void RequestEngine::LogLine(int cid, std::string_view text) { events_.LogLine(cid, text); }
void RequestEngine::ErrorNotice(std::string_view text) { events_.ErrorNotice(text); }
void RequestEngine::AfterSocketEvent() { events_.AfterSocketEvent(); }

void RequestEngine::Disconnect(int cid) {
  Sock& s = sockets_.Slot(cid);
  // While a worker holds the slot, it is not released; the completion handlers call Disconnect
  // again once busy drops.
  if (s.busy.load() > 0) return;
  SlotState& st = State(cid);
  // A slot that is already released and idle, with no post open, is not released twice.
  if (!s.connected && st.state == kIdle && !st.postInProgress) return;  // already released
  events_.LogLine(cid, "FD_CLOSE");
  // An open plug-in post is aborted and ended, so the plug-in does not keep its state for a
  // connection that is gone.
  if (st.postInProgress) {
    SdSetAbort(&s.sd, 1);
    plugins_->EndPluginPost(cid);
    st.postInProgress = false;
  }
  sockets_.Release(cid);
  st.state = kIdle;
}

bool RequestEngine::PageFileFailed(int cid, const std::string& file) {
  ReplyRec& reply = Reply(cid);
  const std::optional<int> fault = platform::TakePageWriteFault(file);
  // A recorded fault only turns a 200 into 500. A page that already failed with another status
  // keeps it, and no notice is raised.
  if (!fault || reply.status != 200) return false;
  reply.status = kPageWriteFailed;
  events_.ErrorNotice("The page file " + file + " could not be written whole: " + std::strerror(*fault));
  return true;
}

void RequestEngine::SettlePageFile(int cid, const std::string& file) {
  ReplyRec& reply = Reply(cid);
  // A page reported as 200 whose output file does not exist becomes 404, unless it was already
  // made 500 for a write fault.
  if (!PageFileFailed(cid, file) && reply.status == 200 && !platform::FileExists(reply.file)) reply.status = 404;
}

// --- completion messages ------------------------------------------------------

void RequestEngine::OnPageDone(uintptr_t wParam, intptr_t lParam) {
  // Every completion is counted, even a stale or invalid one.
  CountResource(kThreadsFinished);
  if (!ValidCid(wParam)) return;
  const int cid = static_cast<int>(wParam);
  SlotState& st = State(cid);
  // A message the slot is not waiting for, such as one left over from a released connection, is
  // ignored.
  if (st.awaits != Awaits::kPlugin) return;
  st.awaits = Awaits::kNothing;
  Sock& s = sockets_.Slot(cid);
  ReplyRec& reply = Reply(cid);
  // 1 maps to 200, 0 maps to 404, and any other value is taken as the status itself; for example,
  // 401 stays 401.
  reply.status = lParam == 1 ? 200 : lParam == 0 ? 404 : static_cast<int32_t>(lParam);
  // The worker's hold on the slot ends here. The check keeps busy from going below zero.
  if (s.busy.load() > 0) s.busy.fetch_sub(1);
  plugins_->PageFinished(cid);
  st.state = kReplyChosen;
  sockets_.LeaveCall(cid);
  SettlePageFile(cid, reply.file);
  ServiceConnection(cid);
  // If the client left while the page ran, the slot is released now that busy has dropped.
  if (!s.connected) Disconnect(cid);
}

void RequestEngine::OnTemplateDone(uintptr_t wParam, intptr_t lParam) {
  if (!ValidCid(wParam)) return;
  const int cid = static_cast<int>(wParam);
  SlotState& st = State(cid);
  if (st.awaits != Awaits::kTemplate) return;
  st.awaits = Awaits::kNothing;
  Sock& s = sockets_.Slot(cid);
  if (s.busy.load() > 0) s.busy.fetch_sub(1);
  // A finished template goes straight to writing its head; the default-document and template
  // choice is not made again.
  st.state = kWriteHead;
  script_->TemplateFinished(cid, lParam);
  sockets_.LeaveCall(cid);
  ServiceConnection(cid);
  if (!s.connected) Disconnect(cid);
}

// --- the state machine ----------------------------------------------------------

void RequestEngine::ServiceConnection(int cid) {
  Sock& s = sockets_.Slot(cid);
  SlotState& st = State(cid);
  auto checkConnected = [&] {
    if (!s.connected) st.state = kDone;
  };
  checkConnected();
  // A page whose client is gone is not sent, whatever it wrote.
  if (ReplyPending(st.state) && s.gone && s.busy.load() == 0) {
    Disconnect(cid);
    st.state = kDone;
  }
  if (st.state == kReadingHead) {
    if (!s.receive) return;
    RequestRec& req = Request(cid);
    HeadLineLog log;
    if (events_.LogsLines()) log = [&](std::string_view line) { events_.LogLine(cid, line); };
    HeadResult r = ReadRequest(req, *s.receive, log, log && settings_.ShowHeaders());
    // An incomplete head waits for more input in the same state.
    if (r == HeadResult::kIncomplete) return;
    if (r == HeadResult::kBad) {
      // A bad head marks the input complete, so no body is read, and the reply is a bare 400.
      s.input = RequestInput::kComplete;
      Reply(cid).status = 400;
      st.state = kWriteHead;
    } else {
      HeadComplete(cid);
    }
  }
  if (st.state == kStreamingPost) PostStep(cid);
  if (st.state == kReplyChosen) ChooseReply(cid);
  if (st.state == kWriteHead) WriteReply(cid);
  checkConnected();
  if (st.state == kFlushingHead) {
    // A reply with a file sends its head with the file's start; any other
    // reply (or a file that cannot be opened) ends after its head.
    const ReplyRec& reply = Reply(cid);
    // A HEAD request, a non-200 status, or a file that will not open sends only the head. Once the
    // queue is flushed, the connection is closed.
    if (reply.status == 200 && Request(cid).method != kMethodHead && sockets_.SendFile(cid, reply.file, true)) {
      st.state = kSendingFile;
    } else if (sockets_.FlushSend(cid)) {
      Disconnect(cid);
      st.state = kDone;
    }
  }
  checkConnected();
  // With no file in progress, or with its last chunk sent, the reply is done.
  if (st.state == kSendingFile && (!s.fileInProgress || sockets_.SendNextChunk(cid))) st.state = kDone;
  checkConnected();
  if (st.state == kDone) st.state = kIdle;
}

void RequestEngine::HeadComplete(int cid) {
  Sock& s = sockets_.Slot(cid);
  SlotState& st = State(cid);
  RequestRec& req = Request(cid);
  ReplyRec& reply = Reply(cid);
  // Only a GET or HEAD with no body, or a zero-length one, counts as settled.
  s.settled = (req.method == kMethodGet || req.method == kMethodHead) &&
              (req.contentLength == kNoContentLength || req.contentLength == 0);
  // Bytes read with the head beyond it: the client sends more than one head.
  s.beyondRequest = s.receive && !s.receive->empty();
  // Only a POST to a plug-in reads a body; any other request is whole.
  if (req.method == kMethodPost && StartsWith(req.url, '$')) sockets_.BeginBody(cid, s.receive->size());
  else s.input = RequestInput::kComplete;
  req.realm = std::string(kRealm);
  UpStr(req.userName);
  UpStr(req.password);
  ShortToCharArray(s.sentName, req.userName, LARK_NAME_BUF);
  ShortToCharArray(s.loginName, req.userName, LARK_NAME_BUF);
  ShortToCharArray(s.password, req.password, LARK_NAME_BUF);
  // A throttled address is refused before its password is checked. Only a checked, wrong password
  // counts as a new failure against that address.
  const bool throttled = !req.userName.empty() && !CheckLogin(cid);
  if (throttled || (!req.userName.empty() && !script_->CheckPassword(s.sentName, s.password))) {
    if (!throttled) logins_.Failed(s.peer.sin_addr.s_addr, clock_.NowMs());
    // A failed login goes on as an anonymous request rather than ending it.
    req.userName.clear();
    s.loginName[0] = '\0';
  }
  events_.ShowConnectionRow(cid, req.userName.empty() ? std::string_view(s.peerAddress) : req.userName, req.method,
                            req.url);
  // A result of 1 counts a login and a hit, and 2 counts only a hit. A result of 3 forces HEAD
  // with 401, so only a head is sent; any other result changes nothing.
  switch (interface_->AddUpdateUserItem(req.userName, s.peerAddress, req.realm)) {
    case 1:
      CountResource(kLogins);
      events_.CountHit(1, !req.userName.empty());
      break;
    case 2:
      events_.CountHit(2, !req.userName.empty());
      break;
    case 3:
      req.method = kMethodHead;
      reply.status = 401;
      break;
    default:
      break;
  }
  {
    SharedSlot& shared = Shared(cid);
    std::lock_guard lock(shared.lock);
    shared.method = req.method;
    shared.version = req.version;
    shared.url = req.url;
    shared.SetHeaders(req.headers);
    shared.realm = req.realm;
  }
  // The shared fields are set before this return, so a throttled request is still visible to
  // readers.
  if (throttled) {
    reply.status = 401;
    st.state = kWriteHead;
    return;
  }
  switch (req.method) {
    case kMethodGet:
    case kMethodHead:
      if (req.method == kMethodHead && reply.status == 401) {
        st.state = kWriteHead;
        break;
      }
      // A '&' URL needs a user name; without one, it ends as 401 with no file.
      if (StartsWith(req.url, '&') && req.userName.empty()) {
        reply.status = 401;
      } else if (StartsWith(req.url, '$')) {
        reply.file = OutputPath(cid);
        int32_t r = plugins_->CallPluginPage(cid);
        // LARK_RESULT_LATER means the page finishes in OnPageDone; any other result is the status
        // itself.
        if (r == LARK_RESULT_LATER) {
          st.state = kWaiting;
          st.awaits = Awaits::kPlugin;
        } else {
          reply.status = r;
          SettlePageFile(cid, reply.file);
        }
      } else {
        ResolveStaticFile(cid);
      }
      // A request still waiting for a plug-in keeps kWaiting; every other request goes on to
      // choose its reply.
      if (st.state != kWaiting) st.state = kReplyChosen;
      break;
    case kMethodPost:
      if (!StartsWith(req.url, '$')) {
        reply.status = 501;
        st.state = kWriteHead;
        break;
      }
      st.postPhase = 0;
      st.state = kStreamingPost;
      break;
    default:
      reply.status = 501;
      st.state = kWriteHead;
      break;
  }
}

// The phases are 0 to begin the post, 1 to pass body data until the plug-in reports its end, and 2
// to end the post. One call can run all three, or stop in phase 1 until more input comes.
void RequestEngine::PostStep(int cid) {
  SlotState& st = State(cid);
  ReplyRec& reply = Reply(cid);
  if (st.postPhase == 0 && StartsWith(Request(cid).url, '$')) {
    reply.file = OutputPath(cid);
    // A nonzero answer is a refusal, and it becomes the reply's status.
    if (int32_t refused = plugins_->BeginPluginPost(cid); refused == 0) {
      st.postPhase = 1;
    } else {
      sockets_.Slot(cid).input = RequestInput::kComplete;
      reply.status = refused;
      st.state = kWriteHead;
      return;
    }
  }
  if (st.postPhase == 1) {
    bool end = false;
    plugins_->ResumePluginPost(cid, &end);
    if (end) st.postPhase = 2;
  }
  if (st.postPhase == 2) {
    // The input is marked complete before the post ends, so no more body is read.
    sockets_.Slot(cid).input = RequestInput::kComplete;
    int32_t r = plugins_->EndPluginPost(cid);
    if (r == LARK_RESULT_LATER) {
      st.state = kWaiting;
      st.awaits = Awaits::kPlugin;
      return;
    }
    reply.status = r;
    SettlePageFile(cid, reply.file);
    // A non-200 post result skips the default-document and template choice.
    st.state = reply.status == 200 ? kReplyChosen : kWriteHead;
  }
}

void RequestEngine::ResolveStaticFile(int cid) {
  ReplyRec& reply = Reply(cid);
  // The look-up's texts keep their room between requests.
  StaticLookup& lookup = lookup_;
  lookup.homeDir.assign(config_.homeDir);
  // The alias hook is set only once, because it captures only this engine. The log hook captures
  // cid, so it is set again on each request.
  if (!lookup.alias) lookup.alias = [this](std::string_view key) { return settings_.Alias(key); };
  if (events_.LogsLines()) lookup.log = [this, cid](std::string_view text) { events_.LogLine(cid, text); };
  else lookup.log = nullptr;
  lookup.roots = &roots_;
  // A query part is no part of a file name.
  std::string_view url = Request(cid).url;
  // For example, "/a/b.htm?x=1" looks up "/a/b.htm"; a URL without '?' is used whole.
  StaticFile f = ResolveStatic(lookup, url.substr(0, url.find('?')));
  reply.file = f.path;
  if (!f.found) {
    reply.status = 404;
    return;
  }
  sockets_.PrepareFile(cid, f.path, std::move(f.file.fd), static_cast<int64_t>(f.file.st.st_size));
  // The file is prepared before the security check. A refusal turns the reply into 401 but leaves
  // the prepared file on the slot.
  reply.status = script_->SecurityCheck(&sockets_.Slot(cid).sd, AccessKeyOf(f.path)) ? 200 : 401;
}

void RequestEngine::ChooseReply(int cid) {
  SlotState& st = State(cid);
  ReplyRec& reply = Reply(cid);
  Sock& s = sockets_.Slot(cid);
  // A 404 becomes 200 with the default document, if that setting is on and the document resolves
  // to a regular file.
  if (reply.status == 404 && settings_.UseDefaultDoc()) {
    std::string doc = settings_.DefaultDoc();
    if (!doc.empty()) {
      if (auto path = platform::ResolveNoCase(doc); path && IsRegularFile(*path)) {
        reply.file = *path;
        reply.status = 200;
        s.deleteAfterSend.store(false);
      }
    }
  }
  st.state = kWriteHead;
  if (reply.status == 200 && SdNoTemplate(&s.sd) == 0) {
    size_t slash = reply.file.rfind('/');
    size_t dot = reply.file.rfind('.');
    // The last dot must come after the last slash. ".htm" and ".html" both match once uppercased,
    // while "/a.htm/b" does not.
    bool isHtm = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                 UpperAscii(std::string_view(reply.file).substr(dot)).find(".HTM") != std::string::npos;
    // A template that starts waits for OnTemplateDone; otherwise the state stays kWriteHead.
    if (isHtm && script_->RunTemplate(cid)) {
      st.state = kWaiting;
      st.awaits = Awaits::kTemplate;
    }
  }
}

void RequestEngine::WriteReply(int cid) {
  Sock& s = sockets_.Slot(cid);
  SlotState& st = State(cid);
  RequestRec& req = Request(cid);
  ReplyRec& reply = Reply(cid);
  if (events_.LogsLines()) events_.LogLine(cid, "Returned: " + std::to_string(reply.status) + " " + reply.file);
  std::vector<std::string> added = interface_->AddedLines(cid);
  HeadInput in;
  in.method = req.method;
  in.addedLines = added;
  in.mimeType = [this](std::string_view key) { return settings_.MimeType(key); };
  // The size from the slot's prepared file comes first, then the size on disk; an empty or missing
  // path gives no size.
  in.fileSize = [this, cid](const std::string& path) -> std::optional<int64_t> {
    if (auto prepared = sockets_.PreparedSize(cid, path)) return prepared;
    if (path.empty()) return std::nullopt;
    const auto stamp = platform::StampOf(path);
    if (!stamp) return std::nullopt;
    return stamp->size;
  };
  in.capacity = kSendQueueSize;
  in.pluginCalled = !st.library.empty();
  std::string head;
  {
    // The head is composed under the shared lock.
    std::lock_guard lock(Shared(cid).lock);
    head = ComposeReplyHead(reply, in);
  }
  interface_->ClearHeaderLines(cid);
  // The send queue is made once per slot and reused, emptied before each head.
  if (!s.send) s.send = std::make_unique<ByteQueue>(kSendQueueSize);
  s.send->Reset();
  s.send->Append(head);
  LogEntry e;
  e.clientAddr = s.peerAddress;
  e.userAgent = req.userAgent;
  e.referer = req.referer;
  // Only a 200 reply logs a file size.
  e.fileSize = reply.status == 200 ? reply.fileSize : 0;
  e.status = reply.status;
  e.versionText = HttpVersionText(req.version);
  e.urlAsRequested = req.urlAsRequested;
  e.methodText = MethodText(req.method);
  e.userName = req.userName;
  logs_.Write(cid, e);
  st.state = kFlushingHead;
}

bool RequestEngine::CheckLogin(int cid) {
  const Sock& s = sockets_.Slot(cid);
  // kRefuseFirst logs its refusal, while kRefuse refuses silently. The return after the switch
  // refuses any other verdict.
  switch (logins_.Admit(s.peer.sin_addr.s_addr, clock_.NowMs())) {
    case LoginThrottle::Verdict::kCheck:
      return true;
    case LoginThrottle::Verdict::kRefuseFirst:
      events_.LogLine(cid, "Login refused without a check: too many failed passwords from " + s.peerAddress);
      return false;
    case LoginThrottle::Verdict::kRefuse:
      return false;
  }
  return false;
}

}  // namespace lark::server
