// The console window (App): tool bar, Server menu, the five pages (Log,
// Connection List, Applications, Stats, Resources) with a tab set at the
// bottom, over the GUI-free Console and its ConsoleState. It is the
// console's view and prompter, owns the dialogs, and runs the server's
// loop on the Qt main thread through a LoopDriver.
//
// No console command runs inside an engine event: while a handler pumps
// (PumpDepth above 0), Start, Stop, Settings, About and Unload wait and run
// when the event returns; Exit is deferred by the console itself.
// Closing the window runs the Exit command.
//
// What the engine changes (log lines, connection rows, the caption and the
// count of connections) is gathered and shown at most every 100 ms, in
// order, and at once after a command and at Stop and Exit (Flush()).
#pragma once

#include <QMainWindow>
#include <chrono>
#include <deque>
#include <set>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/console.h"
#include "control/console_view.h"
#include "control/statistics_store.h"
#include "console/model/placement.h"
#include "console/model/settings_model.h"
#include "console/qt/qt_message_boxes.h"
#include "platform/event_loop.h"
#include "platform/ini_file.h"

class QAction;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QTabBar;
class QTableWidget;
class QTimer;

namespace lark::console {

class AboutForm;
class IncludeForm;
class LoopDriver;
class SettingsForm;
class Splash;
class StatGraph;
class StopServerForm;

class ConsoleWindow : public QMainWindow, public ConsoleView, public CommandPrompter {
  Q_OBJECT
 public:
  static constexpr int kDllRows = 24;

  ConsoleWindow(platform::IniFile& httpServ, platform::IniFile& mime, QWidget* parent = nullptr);
  ~ConsoleWindow() override;

  // Joins the window to its console and loop, once both exist.
  void Attach(Console& console, platform::EventLoop& loop);
  // After Console::Create: the page shown and the window's placement.
  void Created();
  // Shows the window in the state [General] WindowState asks for.
  void ShowAsPlaced();
  // The size the window takes when none is stored: every heading of both
  // grids and a full log line visible in this platform's fonts, and never
  // below 435 x 300.
  QSize ContentSize() const;
  // A log line as long as the server writes them, which the log page shows
  // whole at ContentSize.
  static constexpr const char* kLongLogLine =
      "[64,255.255.255.255,23:59:59] GET /$LARKDB.query.list.CITIES HTTP/1.1";
  // The statistics whose records the Stats page draws (may be null: the
  // graph then shows an empty plot). Set before Created.
  void SetStatistics(StatisticsStore* store);
  // The record chosen in StatBox (kind) and TimeBox (bucket length) into
  // the graph, with its colours and labels; nothing while a list has no
  // entry selected.
  void StatBoxChange();
  // The splash to close at the first showing (may be null).
  void SetSplash(Splash* splash) { splash_ = splash; }
  // What an exception that escaped a handler does (monitored mode ends
  // the program; otherwise a log line).
  void HandleException(const std::exception& e);

  // Commands of the tool bar and the menus.
  void StartCommand();
  void StopCommand();
  void ServerMenuCommand();
  void SettingsCommand();
  void AboutCommand();
  void ExitCommand();
  void ClearLogCommand();
  void CycleLogCommand();
  void UnloadCommand();
  // A double-click on a row of the connection list (row 0 is slot 1).
  void OpenHeaderViewer(int row);

  // ConsoleView
  void LogAdded(std::string_view line) override;
  void LogCleared() override;
  void CaptionChanged(std::string_view caption) override;
  void ServerMenuChanged(std::string_view caption) override;
  void ConnectionRowChanged(int cid) override;
  void ConnectionRowsResized(int rows) override;
  void AcceptedCountChanged(int count) override;
  void ResourcesChanged() override;
  void DLLRowChanged(int entry) override;
  void MonitoredModeChanged(std::string_view text) override;
  void Notice(std::string_view text) override;
  void Pump() override;
  void Flush() override;
  void SavePlacement() override;
  void Terminate() override;

  // CommandPrompter
  bool AskForAddress() override;
  int AskStopMode() override;

  // Parts, for tests and pictures.
  QPlainTextEdit* memo() const { return memo_; }
  QTableWidget* connectionList() const { return connectionList_; }
  QTableWidget* dllList() const { return dllList_; }
  QComboBox* statBox() const { return statBox_; }
  QComboBox* timeBox() const { return timeBox_; }
  StatGraph* statGraph() const { return statGraph_; }
  QStackedWidget* notebook() const { return notebook_; }
  QTabBar* tabSet() const { return tabSet_; }
  QLabel* acceptedLabel() const { return label1_; }
  QAction* serverStatusAction() const { return serverStatus_; }
  SettingsForm* settingsForm() const { return settingsForm_; }
  StopServerForm* stopForm() const { return stopForm_; }
  AboutForm* aboutForm() const { return aboutForm_; }
  IncludeForm* includeForm() const { return includeForm_; }
  QtMessageBoxes& messageBoxes() { return boxes_; }
  LoopDriver* driver() const { return driver_; }
  const std::vector<std::string>& realmNames() const { return realmNames_; }
  // Sets the hook that unloads a plug-in slot (the plug-in host's).

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenusAndToolBar();
  QWidget* LogPage();
  QWidget* ConnectionPage();
  QWidget* ApplicationsPage();
  QWidget* StatsPage();
  QWidget* ResourcesPage();
  void ShowPage(int page);
  // Runs a command now, or after the engine event that is pumping.
  void RunOrQueue(std::function<void()> command);
  void RunQueued();
  void AssertGuiThread() const;
  // A flush within 100 ms of the last one.
  void FlushSoon();
  void ShowRow(int cid);

  platform::IniFile& httpServ_;
  Console* console_ = nullptr;
  platform::EventLoop* loop_ = nullptr;
  LoopDriver* driver_ = nullptr;
  Splash* splash_ = nullptr;
  bool firstShow_ = true;
  bool terminated_ = false;
  std::deque<std::function<void()>> queued_;
  std::vector<std::string> realmNames_;
  // Gathered until the next flush.
  std::deque<std::string> pendingLog_;
  std::set<int> pendingRows_;
  std::optional<std::string> pendingCaption_;
  std::optional<int> pendingAccepted_;
  std::chrono::steady_clock::time_point lastFlush_{};
  QTimer* flushTimer_ = nullptr;

  QtMessageBoxes boxes_;
  SettingsModel settingsModel_;
  IncludeForm* includeForm_;
  SettingsForm* settingsForm_;
  StopServerForm* stopForm_;
  AboutForm* aboutForm_;

  QAction* serverStatus_ = nullptr;
  QLabel* label1_ = nullptr;
  QStackedWidget* notebook_ = nullptr;
  QTabBar* tabSet_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  QTableWidget* connectionList_ = nullptr;
  QTableWidget* dllList_ = nullptr;
  QComboBox* statBox_ = nullptr;
  QComboBox* timeBox_ = nullptr;
  StatGraph* statGraph_ = nullptr;
  StatisticsStore* stats_ = nullptr;
  QLabel* memoryValues_[3] = {};
  QLabel* counterValues_[8] = {};
  QLabel* label12_ = nullptr;
};

}  // namespace lark::console
