// The console's commands and engine handlers without any window: creation
// (switches, ResetCount, monitored mode, the MessageHandle control socket),
// the engine with its plug-in host and server interface library,
// the Start, Stop and Exit commands, the three timers, the log-cycling
// message 2024, LogLine and ScreenLog, the handlers that join the socket
// server's events to the request engine, and the bounded pump with its
// Stopping, PumpDepth and ExitPending flags.
//
// The window (or, without a display, HeadlessView) implements ConsoleView
// and CommandPrompter; the console keeps its state in ConsoleState. Everything
// runs on the server thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "control/console_state.h"
#include "control/console_view.h"
#include "control/statistics.h"
#include "engine/engine_events.h"
#include "engine/request_engine.h"
#include "hostlink/host_link.h"
#include "platform/clock.h"
#include "pluginhost/plugin_runner.h"
#include "platform/control_socket.h"
#include "platform/event_loop.h"
#include "platform/ini_file.h"

namespace lark::console {

inline constexpr uint32_t kTimerPeriodMs = 60000;
inline constexpr uint32_t kStatTimerPeriodMs = 500;
inline constexpr uint32_t kSaveStatTimerPeriodMs = 300000;

class Console final : public server::EngineEvents {
 public:
  struct Options {
    // The program folder, with its trailing "/" (Data/ and LarkDB/ lie there).
    std::string programDir;
    // The socket layer did not start (tests of "WinSock not loaded.").
    bool socketLayerFailed = false;
    // The time of day in LogLine (default: strftime "%X").
    std::function<std::string()> timeOfDay;
    // Publish the control socket in the per-user MessageHandle value.
    bool publishMessageHandle = true;
  };

  Console(platform::EventLoop& loop, const platform::Clock& clock, platform::IniFile& httpServ,
          platform::IniFile& mime, ConsoleView& view, CommandPrompter& prompter, Options options);
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Creation: switches, ResetCount, monitored-mode text, MessageHandle,
  // captions, rows, the socket layer's lines, the statistics.
  void Create(std::span<const std::string> args);
  // The first showing: the Start command when [General] StartServer is on.
  void FirstShow();

  // Commands. Start logs a line for each setting it cannot use as written
  // (control/start_notes.h) before it reads the address.
  void StartCommand();
  // Asks the stop dialog, then stops in the chosen mode.
  void StopCommand();
  // Stops in the given mode, as the stop dialog's two choices do.
  void Stop(bool abort);
  void ServerMenuCommand();
  void ExitCommand();
  void CycleLogFile();
  void ClearLog() { state_.ClearLog(); }
  // The applications list: row 1..24 (false when the entry is free), and
  // the unload of an entry once the operator confirmed it (an entry with a
  // call in progress goes when its last call ends). Both show in
  // ConsoleView::DLLRowChanged.
  bool DLLRow(int entry, server::PluginRow* row) { return engine_.Plugins().DLLInfo(entry, row); }
  void UnloadDLL(int entry) { engine_.Plugins().UnloadDLL(entry); }

  // Posted messages of the loop: 1027, 1028 and 2024.
  void HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);

  // The timers' handlers.
  void TimerTick();
  void StatTimerTick();
  void SaveStatTimerTick();
  // Writes STATS.DAT unless Stopping; a failure is an error notice (in
  // monitored mode, outside Exit, the end of the program).
  void WriteStats(bool atExit);
  int TimerId() const noexcept { return timer_; }
  int StatTimerId() const noexcept { return statTimer_; }
  int SaveStatTimerId() const noexcept { return saveStatTimer_; }

  // Log lines. LogLine writes only while [Log] Local is on.
  void LogLine(int cid, std::string_view text) override;
  bool LogsLines() const override { return screenLogOn_; }
  void ScreenLog(std::string_view text);

  // State.
  bool Stopping() const noexcept { return stopping_; }
  bool ExitPending() const noexcept { return exitPending_; }
  int PumpDepth() const noexcept { return pumpDepth_; }
  bool Monitored() const noexcept { return monitored_; }
  bool ScreenLogOn() const noexcept { return screenLogOn_; }
  int32_t ResetCount() const noexcept { return resetCount_; }
  bool Terminated() const noexcept { return terminated_; }
  // 0, or 1 after a headless Start found no address.
  int ExitCode() const noexcept { return exitCode_; }
  void SetExitCode(int code) { exitCode_ = code; }
  const std::string& MessageHandlePath() const noexcept { return control_.path(); }
  ConsoleState& State() noexcept { return state_; }
  server::RequestEngine& Engine() noexcept { return engine_; }
  void SetStatistics(Statistics* stats) { stats_ = stats ? stats : &noStats_; }

  // EngineEvents
  void ErrorNotice(std::string_view text) override;
  void ConnectionAccepted(int cid) override;
  void ShowConnectionRow(int cid, std::string_view from, int method, std::string_view url) override;
  void ClearConnectionRow(int cid) override;
  void ShowSentPercent(int cid) override;
  void ShowDLLRow(int entry) override;
  void CountHit(int result, bool withUser) override;
  void PumpMessages() override;
  void AfterSocketEvent() override;
  // The caption follows the active connection count once per pass.
  void PassEnded() override { UpdateCaptionCount(); }

 private:
  void EnableTimers(bool on);
  void UpdateCaptionCount();
  void ShowRunning(bool running);
  void RunPendingExit();
  std::string TimeOfDay() const;

  platform::EventLoop& loop_;
  platform::IniFile& httpServ_;
  const platform::IniFile& mime_;
  ConsoleView& view_;
  CommandPrompter& prompter_;
  Options options_;
  ConsoleState state_;
  server::RequestEngine engine_;
  server::HostLink hostLink_;
  server::PluginRunner plugins_;
  NoStatistics noStats_;
  Statistics* stats_ = &noStats_;
  platform::ControlSocket control_;
  int timer_ = 0;
  int statTimer_ = 0;
  int saveStatTimer_ = 0;
  bool stopping_ = false;
  bool exitPending_ = false;
  int pumpDepth_ = 0;
  bool monitored_ = false;
  bool screenLogOn_ = true;
  int32_t resetCount_ = 0;
  int lastShownCount_ = -1;
  bool terminated_ = false;
  int exitCode_ = 0;
};

}  // namespace lark::console
