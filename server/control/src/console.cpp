// The console's commands, timers and engine handlers.
#include "control/console.h"

#include <ctime>
#include <cerrno>
#include <cstring>
#include <optional>

#include "control/monitored_mode.h"
#include "control/start_notes.h"
#include "control/switches.h"
#include "engine/http_text.h"
#include "engine/resources.h"
#include "lark/messages.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "support/counting_alloc.h"
#include "support/date_time.h"
#include "support/settings.h"
#include "support/text.h"

namespace lark::console {
namespace {

// The caption set at Create and by ShowRunning(false), so it shows whenever no listener runs.
constexpr std::string_view kStoppedCaption = "Larkspire (Stopped)";

// Formatted once a second: a busy server logs many lines in each.
std::string SystemTimeOfDay() {
  // Cache of the last second formatted. `set` tells a first call apart from a cached time of 0.
  struct Shown {
    bool set = false;
    std::time_t t = 0;
    std::string text;
  };
  // thread_local gives each thread its own cache, so callers on different threads share no state.
  thread_local Shown shown;
  const std::time_t t = std::time(nullptr);
  // The text is formatted again only when the second changes; calls within the same second get the
  // cached text.
  if (!shown.set || t != shown.t) {
    const std::tm tm = LocalTimeOf(t);
    char buf[64];
    // "%X" is the locale's time format. strftime returns 0 when the text does not fit, which
    // leaves the text empty.
    const size_t n = std::strftime(buf, sizeof buf, "%X", &tm);
    shown = {true, t, std::string(buf, n)};
  }
  return shown.text;
}

// Only one trailing NUL is removed: "abc\0" gives "abc", but "abc\0\0" gives "abc\0".
std::string_view DropTrailingNul(std::string_view text) {
  if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return text;
}

// Creates a folder with its parents. The error box's text when that fails:
// the platform's "Unable to create directory" for an empty path, with the
// folder and the reason for any other.
std::optional<std::string> ForceDirectories(const std::string& path) {
  // An empty path is refused before any file-system call.
  if (path.empty()) return "Unable to create directory";
  // A folder that already exists is a success and nothing is created.
  if (auto st = platform::StampOf(path); st && st->folder) return std::nullopt;
  std::string reason;
  // errno is read right after MakeDirectories fails, before another call can change it. When the
  // call succeeds but the path is still not a folder afterwards, the reason is "not a folder".
  if (!platform::MakeDirectories(path, 0777)) reason = std::strerror(errno);
  else if (auto st = platform::StampOf(path); !st || !st->folder) reason = "not a folder";
  else return std::nullopt;
  return "Unable to create directory " + path + " (" + reason + ")";
}

}  // namespace

// Member references and the engine are bound here. The three timers are added, but Create enables
// only the tick timer and the save timer; the statistics timer waits for StartCommand.
Console::Console(platform::EventLoop& loop, const platform::Clock& clock, platform::IniFile& httpServ,
                 platform::IniFile& mime, ConsoleView& view, CommandPrompter& prompter, Options options)
    : loop_(loop),
      httpServ_(httpServ),
      mime_(mime),
      view_(view),
      prompter_(prompter),
      options_(std::move(options)),
      state_(view),
      engine_(loop, clock, *this, httpServ, mime),
      hostLink_(clock),
      plugins_(engine_, *this, options_.programDir) {
  // The engine reaches the plugin host and the host link through these pointers; the destructor
  // clears them first.
  engine_.SetPluginHost(&plugins_);
  engine_.SetServerInterface(&hostLink_);
  timer_ = loop_.AddTimer(kTimerPeriodMs, [this] { TimerTick(); });
  statTimer_ = loop_.AddTimer(kStatTimerPeriodMs, [this] { StatTimerTick(); });
  saveStatTimer_ = loop_.AddTimer(kSaveStatTimerPeriodMs, [this] { SaveStatTimerTick(); });
}

// Takes the plugin host and server interface away from the engine before the members are
// destroyed.
Console::~Console() {
  engine_.SetPluginHost(nullptr);
  engine_.SetServerInterface(nullptr);
  if (control_) {
    // DeleteIfEquals removes the published value only while it still names this socket's path, so
    // a value written by another instance stays.
    if (options_.publishMessageHandle)
      platform::RegistryKey().DeleteIfEquals(platform::kMessageHandleValue, control_.path());
    control_.Close();
  }
}

std::string Console::TimeOfDay() const {
  // A timeOfDay function in the options replaces the system clock text used in log lines.
  return options_.timeOfDay ? options_.timeOfDay() : SystemTimeOfDay();
}

void Console::Create(std::span<const std::string> args) {
  Switches sw = ParseSwitches(args);
  monitored_ = sw.monitored;
  // A restart adds one to the stored ResetCount; any other start sets it to 0. Either value is
  // written back: a stored 3 with -R becomes 4, and without -R becomes 0.
  resetCount_ = sw.restart ? settings::ReadInt(httpServ_, settings::kResetCount) + 1 : 0;
  settings::WriteInt(httpServ_, settings::kResetCount, resetCount_);
  // For example "Monitored Mode (4)" after that restart.
  if (monitored_) state_.SetMonitoredText("Monitored Mode (" + std::to_string(resetCount_) + ")");

  std::string error;
  // Without a control socket the console still runs; only the reason is logged.
  control_ = platform::ControlSocket::Open(&error);
  if (control_) {
    control_.Attach(loop_);
    if (options_.publishMessageHandle)
      platform::RegistryKey().Write(platform::kMessageHandleValue, control_.path());
  } else {
    ScreenLog("Control socket not available: " + error);
  }

  state_.SetCaption(kStoppedCaption);
  // -1 matches no connection count, so the first count after a Start is shown.
  lastShownCount_ = -1;
  // Rows are indexed by connection id, and ids start at 1, hence MaxSockets + 1 rows.
  state_.EnsureRows(settings::ReadInt(httpServ_, settings::kMaxSockets) + 1);
  // When this flag is off, LogLine drops connection lines; ScreenLog lines still go to the log.
  screenLogOn_ = settings::ReadFlag(httpServ_, settings::kLocal);
  ScreenLog("Starting Winsock.");
  if (options_.socketLayerFailed) {
    ScreenLog("WinSock not loaded.");
  } else {
    ScreenLog("Linux sockets");
    ScreenLog("Running");
  }
  state_.SetServerMenu("Start");
  // The statistics are loaded before the timers run, so the first save writes what was read.
  stats_->Load();
  loop_.EnableTimer(timer_, true);
  loop_.EnableTimer(saveStatTimer_, true);
}

void Console::FirstShow() {
  // With the StartServer flag set, the first showing starts the server without an operator
  // command.
  if (settings::ReadFlag(httpServ_, settings::kStartServer)) StartCommand();
}

void Console::EnableTimers(bool on) {
  loop_.EnableTimer(timer_, on);
  loop_.EnableTimer(statTimer_, on);
  loop_.EnableTimer(saveStatTimer_, on);
}

// The running caption starts at "(0)"; StartCommand sets lastShownCount_ to 0 to match it.
void Console::ShowRunning(bool running) {
  if (running) {
    state_.SetCaption("Larkspire (0)");
    state_.SetServerMenu("Stop");
  } else {
    state_.SetCaption(kStoppedCaption);
    state_.SetServerMenu("Start");
  }
}

void Console::StartCommand() {
  // Start is refused without the socket layer, and does nothing while already listening.
  if (options_.socketLayerFailed) {
    ErrorNotice("WinSock not loaded.");
    return;
  }
  if (engine_.Listening()) return;
  engine_.SeeChanges();
  // Clears any stop or pending exit left from an earlier run, and the pump depth.
  stopping_ = false;
  exitPending_ = false;
  pumpDepth_ = 0;
  server::EngineConfig cfg;
  cfg.dataDir = options_.programDir + "Data/";
  cfg.dbDir = options_.programDir + "LarkDB/";
  // Each note is only logged; none of them stops the Start.
  for (const std::string& note : SettingsNotes(httpServ_, mime_)) ScreenLog(note);
  cfg.address = settings::ReadText(httpServ_, settings::kAddress);
  // The address is read again after each prompt. A prompter that gives up abandons the Start, and
  // the headless one gives up at once.
  while (cfg.address.empty()) {
    if (!prompter_.AskForAddress()) return;
    cfg.address = settings::ReadText(httpServ_, settings::kAddress);
  }
  cfg.port = settings::ReadInt(httpServ_, settings::kPort);
  auto folder = [&](const settings::Key& key) {
    return platform::WithTrailingSlash(platform::ToSlash(settings::ReadText(httpServ_, key)));
  };
  cfg.homeDir = folder(settings::kHomeDir);
  cfg.tempDir = folder(settings::kTempDir);
  cfg.mapsDir = folder(settings::kMapsDir);
  cfg.ignoreClose = settings::ReadFlag(httpServ_, settings::kIgnoreClose);
  // An empty HomeDir abandons the Start with an error box; no folder is created for it.
  if (cfg.homeDir.empty()) {
    ErrorNotice("No document root: [Directories] HomeDir is empty.");
    return;
  }
  // TempDir and then MapsDir are created with their parents when absent. The first failure
  // abandons the Start with the error text.
  for (const std::string* dir : {&cfg.tempDir, &cfg.mapsDir}) {
    if (auto error = ForceDirectories(*dir)) {
      ErrorNotice(*error);
      return;
    }
  }
  // A document root that is missing or not a folder is only logged; the Start goes on.
  if (std::string note = DocumentFolderNote(cfg.homeDir); !note.empty()) ScreenLog(note);
  ScreenLog("Starting Server");
  cfg.maxSockets = settings::ReadInt(httpServ_, settings::kMaxSockets);
  cfg.backlog = settings::ReadInt(httpServ_, settings::kBacklog);
  cfg.busyDelay = settings::ReadInt(httpServ_, settings::kBusyDelay);
  // Rows are capped at the engine's slot count, plus 1 for the unused row 0.
  state_.EnsureRows(std::min(cfg.maxSockets, server::kMaxSlots) + 1);
  // The timers are switched on only when StartEngine reports success.
  if (engine_.StartEngine(cfg)) EnableTimers(true);
  // The installation-path set-up runs once, at the first Start that has the
  // page-script engine, and is then switched off.
  if (engine_.Listening() && settings::ReadFlag(httpServ_, settings::kDBInit)) {
    engine_.Script().InitDatabase(options_.programDir);
    settings::WriteFlag(httpServ_, settings::kDBInit, false);
  }
  loop_.EnableTimer(statTimer_, true);
  ShowRunning(engine_.Listening());
  // Matches the caption: 0 with "(0)" while listening, and -1 otherwise.
  lastShownCount_ = engine_.Listening() ? 0 : -1;
}

void Console::StopCommand() {
  if (!engine_.Listening() || stopping_) return;
  int choice = prompter_.AskStopMode();
  // Choice 1 stops gracefully and 2 aborts. Any other answer does nothing, including the headless
  // prompter's 0.
  if (choice == 1 || choice == 2) Stop(choice == 2);
}

void Console::Stop(bool abort) {
  if (!engine_.Listening() || stopping_) return;
  // stopping_ is held through StopEngine, so a nested Stop, pump, sample or save is refused until
  // the engine returns.
  stopping_ = true;
  EnableTimers(false);
  engine_.StopEngine(abort);
  stopping_ = false;
  ShowRunning(false);
  // Pushes out log lines buffered by the view before the stopped state shows.
  view_.Flush();
}

void Console::ServerMenuCommand() {
  if (engine_.Listening()) StopCommand();
  else StartCommand();
}

void Console::ExitCommand() {
  if (terminated_) return;
  // Inside a pump the exit is only marked. RunPendingExit carries it out after the next handler
  // runs at depth 0.
  if (pumpDepth_ >= 1) {
    stopping_ = true;
    exitPending_ = true;
    return;
  }
  // stopping_ must be false here, because WriteStats returns without writing while it is set.
  stopping_ = false;
  exitPending_ = false;
  EnableTimers(false);
  // With atExit true, a failed save is reported and the exit continues, even in monitored mode.
  WriteStats(true);
  // From here on stopping_ blocks sampling, pumping and further saves.
  stopping_ = true;
  view_.SavePlacement();
  if (engine_.Listening()) engine_.StopEngine(true);
  if (control_) {
    if (options_.publishMessageHandle)
      platform::RegistryKey().DeleteIfEquals(platform::kMessageHandleValue, control_.path());
    control_.Close();
  }
  // Marks the exit as done, so a second ExitCommand returns at once.
  terminated_ = true;
  view_.Terminate();
}

void Console::RunPendingExit() {
  // Called after each handler, so a deferred exit runs as soon as no pump is active.
  if (exitPending_ && pumpDepth_ == 0) ExitCommand();
}

void Console::CycleLogFile() { engine_.CycleLogs(); }

void Console::HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case WM_PAGEDONE:
      engine_.OnPageDone(wParam, lParam);
      RunPendingExit();
      break;
    case WM_TEMPLATEDONE:
      engine_.OnTemplateDone(wParam, lParam);
      RunPendingExit();
      break;
    case WM_CYCLELOGS:
      CycleLogFile();
      break;
    default:
      break;
  }
}

void Console::TimerTick() {
  engine_.SeeChanges();
  if (engine_.Listening()) {
    engine_.CheckTimeouts();
    engine_.Interface().ExpireRealms();
  }
  // A copy of the resources is updated and stored back; minimum and maximum follow the allocated
  // memory across ticks.
  Resources r = state_.Resource();
  r.allocated = mem::GetAllocatedMemory();
  if (r.allocated < r.minimum) r.minimum = r.allocated;
  if (r.allocated > r.maximum) r.maximum = r.allocated;
  // Copies the engine's resource counters 0 to 7.
  for (int i = 0; i < 8; ++i) r.counters[static_cast<size_t>(i)] = server::ResourceCount(i);
  state_.SetResources(r);
  RunPendingExit();
}

void Console::StatTimerTick() {
  // No samples are taken while stopping or after Exit.
  if (!stopping_) {
    const std::vector<int32_t> realms = engine_.Interface().RealmUserCounts();
    stats_->Sample(engine_.Sockets().ActiveConnections(), realms);
  }
  RunPendingExit();
}

void Console::SaveStatTimerTick() {
  WriteStats(false);
  RunPendingExit();
}

void Console::WriteStats(bool atExit) {
  // While stopping, nothing is written and no error is shown.
  if (stopping_) return;
  std::string why;
  if (stats_->Write(why)) return;
  // As for any error in monitored mode, a failed save ends the program; at
  // Exit it is reported and the exit goes on.
  if (monitored_ && !atExit) {
    // The reason is logged before MonitoredFatal, which does not return, so the error box below is
    // reached only outside that case.
    ScreenLog(why);
    MonitoredFatal(why);
  }
  ErrorNotice(why);
}

void Console::UpdateCaptionCount() {
  // A stopped server keeps its "Stopped" caption while connections that
  // were under way finish.
  if (!engine_.Listening() || !view_.ShowsWindow()) return;
  int count = engine_.Sockets().ActiveConnections();
  // The caption is redrawn only when the count changed since the last one shown.
  if (count == lastShownCount_) return;
  std::string caption = "Larkspire (" + std::to_string(count) + ")";
  if (caption.size() > 24) caption.resize(24);
  state_.SetCaption(caption);
  lastShownCount_ = count;
}

void Console::LogLine(int cid, std::string_view text) {
  // With the screen log off, connection lines are dropped before any formatting.
  if (!screenLogOn_) return;
  std::string_view address;
  // An address is shown only for a connected slot in 1..kMaxSlots, cut to 16 characters. Otherwise
  // the field is empty, as in "[0,,10:00:00] text".
  if (cid >= 1 && cid <= server::kMaxSlots) {
    const server::Sock& s = engine_.Sockets().Slot(cid);
    if (s.connected) address = std::string_view(s.peerAddress).substr(0, 16);
  }
  const std::string time = TimeOfDay();
  text = DropTrailingNul(text);
  std::string line;
  line.reserve(8 + address.size() + time.size() + text.size());
  line += '[';
  line += std::to_string(cid);
  line += ',';
  line += address;
  line += ',';
  line += time;
  line += "] ";
  line += text;
  state_.AddLog(std::move(line));
}

void Console::ScreenLog(std::string_view text) { state_.AddLog(std::string(DropTrailingNul(text))); }

void Console::ErrorNotice(std::string_view text) {
  // The error goes to the on-screen log as well as to the view's notice.
  ScreenLog(text);
  view_.Notice(text);
}

void Console::ConnectionAccepted(int cid) {
  // The accepted count is kept even without a window; the rows are not.
  state_.CountAccepted();
  if (!view_.ShowsWindow()) return;
  state_.MutableRow(cid).from = engine_.Sockets().Slot(cid).peerAddress;
  state_.RowChanged(cid);
}

void Console::ShowConnectionRow(int cid, std::string_view from, int method, std::string_view url) {
  if (!view_.ShowsWindow()) return;
  ConnectionRow& row = state_.MutableRow(cid);
  row.from = from;
  // Only methods 1 to 3 have a text. Any other method leaves the previous command shown.
  if (method >= 1 && method <= 3) row.command = server::MethodText(method);
  row.request = url;
  state_.RowChanged(cid);
  ShowSentPercent(cid);
}

void Console::ClearConnectionRow(int cid) {
  // Id 0 has no connection row to clear.
  if (cid == 0 || !view_.ShowsWindow()) return;
  state_.MutableRow(cid) = ConnectionRow();
  state_.RowChanged(cid);
}

void Console::ShowSentPercent(int cid) {
  if (cid < 1 || cid > server::kMaxSlots || !view_.ShowsWindow()) return;
  ConnectionRow& row = state_.MutableRow(cid);
  int old = -1;
  // The old percent is read back from the shown " NN%" text: " 42%" gives 42, all spaces give 0,
  // and an empty field gives -1, so the first value is always drawn.
  if (!row.completed.empty()) {
    std::string digits = row.completed.substr(0, row.completed.size() - 1);
    size_t i = digits.find_first_not_of(' ');
    old = i == std::string::npos ? 0 : std::atoi(digits.c_str() + i);
  }
  int percent = engine_.Sockets().Slot(cid).percent;
  if (percent == old) return;
  // Padded to three characters: 5 becomes "  5%".
  row.completed = PadLeft(std::to_string(percent), ' ', 3) + "%";
  state_.RowChanged(cid);
}

void Console::ShowDLLRow(int entry) { view_.DLLRowChanged(entry); }

void Console::CountHit(int result, bool withUser) { stats_->CountHit(result, withUser); }

void Console::PumpMessages() {
  // No pump while stopping. The depth counts nesting so that ExitCommand can defer while any pump
  // is active.
  if (stopping_) return;
  ++pumpDepth_;
  view_.Pump();
  --pumpDepth_;
}

void Console::AfterSocketEvent() { RunPendingExit(); }

}  // namespace lark::console
