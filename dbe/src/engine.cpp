// The engine's life in the process, sessions, aliases and system figures.
#include <cstdio>

#include "errors.h"
#include "internal.h"
#include "platform/program_dir.h"

namespace dbe {
namespace detail {
namespace {

// The calling thread's current session, kept as its slot number plus the serial it had when
// chosen, so CurrentSession can tell a freed and reused slot from the original. Serials start at
// 1, so the initial 0 never matches, and such a thread falls back to slot 0.
thread_local std::uint16_t tNumber = 0;
thread_local std::uint64_t tSerial = 0;

// Joined to the program's folder when Init gets no alias file path.
constexpr std::string_view kAliasFileName = "aliases.conf";

}  // namespace

// Created on first call and never deleted, so the reference stays valid for the rest of the
// process, including late calls during shutdown.
Engine& TheEngine() {
  static Engine* engine = new Engine();  // lives as long as the process
  return *engine;
}

// refs counts Init and AddRef calls not yet matched by Exit or Release; the engine counts as
// running while it is positive.
bool Running() {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mu);
  return e.refs > 0;
}

// logMu serialises sink calls with SetLogSink. Without a sink the line goes to stderr with a "dbe:
// " prefix; %.*s is used because a string_view need not end in a NUL.
void Log(std::string_view line) {
  Engine& e = TheEngine();
  std::lock_guard lock(e.logMu);
  if (e.log) {
    e.log(line);
  } else {
    std::fprintf(stderr, "dbe: %.*s\n", static_cast<int>(line.size()), line.data());
  }
}

// A session check also needs a running engine; the database and cursor checks below only test the
// pointer and its magic field.
Status Check(const Session* s) {
  if (!Running()) return SetError(kNotInitialized);
  if (!s || s->magic != kSessionMagic) return SetError(kInvalidHandle);
  return kOk;
}

Status Check(const Database* d) {
  if (!d || d->magic != kDatabaseMagic) return SetError(kInvalidHandle);
  return kOk;
}

Status Check(const Cursor* c) {
  if (!c || c->magic != kCursorMagic) return SetError(kInvalidHandle);
  return kOk;
}

// Takes the thread's slot only if it holds a session with the same serial. Example: a thread chose
// slot 3 with serial 7, that session closed and slot 3 now holds serial 9, so the thread gets slot
// 0. After the last Exit slot 0 is empty and this returns null.
Session* CurrentSession() {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mu);
  Session* s = e.sessions[tNumber].get();
  if (!s || s->serial != tSerial) s = e.sessions[0].get();
  return s;
}

namespace {

// Stores only the slot and serial, never the pointer, so a closed session is detected rather than
// followed.
void MakeCurrent(const Session* s) {
  tNumber = s->number;
  tSerial = s->serial;
}

// Closes what a session holds. The session's thread (or the last Exit)
// calls it, so nothing else uses the session meanwhile.
void EmptySession(Session* s) {
  while (!s->databases.empty()) DestroyDatabase(s->databases.back().get());
}

}  // namespace
}  // namespace detail

using namespace detail;

// Reference-counted: only the call that finds refs at 0 starts the storage layer, configures
// aliases and makes the default session in slot 0. Holding mu throughout means concurrent first
// calls set up once.
Status Init(const InitParams* params) noexcept {
  return Guarded([&]() -> Status {
    Engine& e = TheEngine();
    std::lock_guard lock(e.mu);
    if (e.refs > 0) {
      ++e.refs;
      return kOk;
    }
    // On failure refs stays 0, so a later Init retries the whole setup.
    if (sqlite3_initialize() != SQLITE_OK) return SetError(kIoError, {}, {}, "storage layer start failed");
    std::string path = params && !params->aliasFile.empty()
                           ? params->aliasFile
                           : lark::platform::ProgramDir() + std::string(kAliasFileName);
    e.aliases.Configure(path);
    auto def = std::make_unique<Session>();
    def->number = 0;
    def->serial = e.nextSerial++;
    e.sessions[0] = std::move(def);
    e.refs = 1;
    return kOk;
  });
}

// Drops one reference. The last one swaps the whole session table out under mu, so the engine
// already reads as stopped, then closes each session's databases without mu held. The sessions are
// freed when `closing` goes out of scope.
Status Exit() noexcept {
  return Guarded([&]() -> Status {
    Engine& e = TheEngine();
    std::array<std::unique_ptr<Session>, 256> closing;
    {
      std::lock_guard lock(e.mu);
      if (e.refs == 0) return SetError(kNotInitialized);
      if (--e.refs > 0) return kOk;
      closing.swap(e.sessions);
    }
    for (auto& s : closing) {
      if (s) EmptySession(s.get());
    }
    // Aliases are reset only after every database is closed.
    e.aliases.Reset();
    return kOk;
  });
}

// Only extends a running engine; unlike Init it never starts one.
Status AddRef() noexcept {
  Engine& e = TheEngine();
  std::lock_guard lock(e.mu);
  if (e.refs == 0) return SetError(kNotInitialized);
  ++e.refs;
  return kOk;
}

Status Release() noexcept { return Exit(); }

bool IsInitialized() noexcept { return Running(); }

void SetLogSink(std::function<void(std::string_view line)> sink) noexcept {
  Engine& e = TheEngine();
  std::lock_guard lock(e.logMu);
  e.log = std::move(sink);
}

// Slot 0 is reserved for the default session, so at most 255 sessions can be started; the first
// free slot is taken. The new session also becomes the calling thread's current one.
Status StartSession(Session** out) noexcept {
  return Guarded([&]() -> Status {
    if (!out) return SetError(kInvalidHandle);
    Engine& e = TheEngine();
    std::lock_guard lock(e.mu);
    if (e.refs == 0) return SetError(kNotInitialized);
    for (std::uint16_t n = 1; n < e.sessions.size(); ++n) {
      if (e.sessions[n]) continue;
      auto s = std::make_unique<Session>();
      s->number = n;
      s->serial = e.nextSerial++;
      MakeCurrent(s.get());
      *out = s.get();
      e.sessions[n] = std::move(s);
      return kOk;
    }
    return SetError(kNoFreeSession);
  });
}

Status CloseSession(Session* session) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(session); s != kOk) return s;
    // The default session lives until the last Exit.
    if (session->number == 0) return SetError(kNotSupported, {}, {}, "the default session stays open");
    // The databases are closed before mu is taken; resetting the slot then frees the Session, and
    // threads still pointing at it fall back to slot 0 through the serial check.
    EmptySession(session);
    Engine& e = TheEngine();
    std::lock_guard lock(e.mu);
    e.sessions[session->number].reset();
    return kOk;
  });
}

// A null from CurrentSession (empty slot 0) is reported as kNotInitialized.
Status GetCurrentSession(Session** out) noexcept {
  if (!out) return SetError(kInvalidHandle);
  if (!Running()) return SetError(kNotInitialized);
  *out = CurrentSession();
  return *out ? kOk : SetError(kNotInitialized);
}

// Affects only the calling thread, since the choice lives in thread-local storage.
Status SetCurrentSession(Session* session) noexcept {
  if (Status s = Check(session); s != kOk) return s;
  MakeCurrent(session);
  return kOk;
}

Status GetSessionInfo(Session* session, SessionInfo* out) noexcept {
  if (Status s = Check(session); s != kOk) return s;
  if (!out) return SetError(kInvalidHandle);
  out->number = session->number;
  out->databases = static_cast<std::uint32_t>(session->databases.size());
  out->cursors = 0;
  for (const auto& db : session->databases) out->cursors += static_cast<std::uint32_t>(db->cursors.size());
  return kOk;
}

// Accepts 0 to 3600000 ms (one hour). The value is kept on the session and also applied to every
// connection its databases already hold.
Status SetBusyTimeout(Session* session, std::chrono::milliseconds timeout) noexcept {
  if (Status s = Check(session); s != kOk) return s;
  if (timeout.count() < 0 || timeout.count() > 3600000) return SetError(kInvalidValue);
  session->busy = timeout;
  for (const auto& db : session->databases) {
    for (auto& [folder, conn] : db->connections) SetBusy(*conn, timeout);
  }
  return kOk;
}

// sessions counts slots 1 to 255 only, so the default session is never included. bufferSpace is
// open connections times kCacheKb, e.g. 3 connections give 3 × kCacheKb. heapSpace is the storage
// layer's memory in whole kilobytes, rounded down. clients reports the reference count.
Status GetSysInfo(SysInfo* out) noexcept {
  if (!out) return SetError(kInvalidHandle);
  Engine& e = TheEngine();
  std::lock_guard lock(e.mu);
  if (e.refs == 0) return SetError(kNotInitialized);
  out->sessions = 0;
  for (std::size_t n = 1; n < e.sessions.size(); ++n) out->sessions += e.sessions[n] ? 1 : 0;
  out->databases = e.databases.load();
  out->cursors = e.cursors.load();
  out->bufferSpace = e.connections.load() * static_cast<std::uint32_t>(kCacheKb);
  out->heapSpace = static_cast<std::uint32_t>(sqlite3_memory_used() / 1024);
  out->drivers = 1;
  out->clients = static_cast<std::uint32_t>(e.refs);
  return kOk;
}

Status AddAlias(std::string_view name, std::string_view params, bool persistent) noexcept {
  return Guarded([&]() -> Status {
    if (!Running()) return SetError(kNotInitialized);
    std::string moved;
    if (Status s = TheEngine().aliases.Add(name, params, persistent, &moved); s != kOk) return s;
    // When Add reports a previous folder in `moved`, the change is logged with the folder that
    // Find returns now.
    if (!moved.empty()) {
      Log("alias " + std::string(name) + " moved from " + moved + " to " +
          TheEngine().aliases.Find(name).value_or(""));
    }
    return kOk;
  });
}

Status GetAliasPath(std::string_view name, std::string* folder) noexcept {
  return Guarded([&]() -> Status {
    if (!folder) return SetError(kInvalidHandle);
    if (!Running()) return SetError(kNotInitialized);
    auto f = TheEngine().aliases.Find(name);
    if (!f) return SetError(kNoSuchDatabase, {}, {}, "no such alias");
    *folder = *f;
    return kOk;
  });
}

}  // namespace dbe
